// A part's channels and its share of the voices: channel assignment, growing and shrinking the
// voice range with a lending partner, resetting the voices and their per-voice spread values, and
// retuning the operators of the sounding voices after an edit.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "common/RelaxedCells.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/XVoice.h"

namespace mv {
namespace {

enum TrimColumn : int { kTrimOsc = 0, kTrimFilter = 1, kTrimMod = 2 };

// The unison rows continued to 128 positions. Positions 0..15 are the unison table; beyond it the
// linear rows go on by their rule, "Prime [+X,-X]" with +/- pairs of the primes after 17 and
// "Prime [+X,-Y]" with the primes after 47, signs alternating.
struct SpreadRows {
    float row[4][kMaxPartVoices];
    SpreadRows() {
        const UnisonTable& table = UnisonRows();
        int32_t primes[kMaxPartVoices];
        int32_t found = 0;
        for (int32_t x = 2; found < kMaxPartVoices; ++x) {
            bool prime = true;
            for (int32_t d = 2; d * d <= x; ++d)
                if (x % d == 0) prime = false;
            if (prime) primes[found++] = x;
        }
        for (int32_t k = 0; k < kMaxPartVoices; ++k) {
            if (k < 16) {
                for (int j = 0; j < 4; ++j) row[j][k] = table[j][k];
                continue;
            }
            const bool odd = k % 2 == 1;
            row[0][k] = odd ? float((k + 1) / 2) : -float(k / 2);
            row[1][k] = odd ? float(k) : -float(k);
            const float p2 = std::sqrt(float(primes[7 + (k - 16) / 2])); // 19, 19, 23, 23, ...
            row[2][k] = odd ? -p2 : p2;
            const float p3 = std::sqrt(float(primes[k])); // 53, 59, ...
            row[3][k] = odd ? p3 : -p3;
        }
    }
};

const SpreadRows& Rows() {
    static const SpreadRows rows;
    return rows;
}

// A voice cleared at a note on the audio thread reads the trims and channels the host automates:
// relaxed loads.
void ApplyTrimmers(XVoice& v, const XPatch& p, int32_t k) {
    const float(&t)[6] = p.Trimmers[k & 15];
    v.VoiceDetune1 = LoadRelaxed(t[kTrimOsc]);
    v.VoiceDetune2 = LoadRelaxed(t[kTrimFilter]);
    // The multi editor stores a voice's modulation trims by their address as well.
    for (int m = 0; m < 4; ++m) StoreRelaxed(v.TrimMod[m], LoadRelaxed(t[kTrimMod + m]));
}

// A voice joins the part afresh (init: InitVoice, or ClearVoice where nothing may be taken).
void FreshVoice(XVoice& v, XPatch& p, int32_t k, void (*init)(XVoice&, XPatch*) = InitVoice) {
    init(v, &p);
    v.Note = 0;
    v.Velocity = 0;
    v.Age = 0;
    ApplyTrimmers(v, p, k);
}

} // namespace

float UnisonSpreadValue(int32_t row, int32_t k) {
    if (row < 0 || row > 3 || k < 0 || k >= kMaxPartVoices) return 0.0f;
    return Rows().row[row][k];
}

void XMulti::AssignPartChannels() {
    XPatch& p = *Patch;
    const int32_t port = PartId & 0xF0;
    const int32_t base = PartId & 0x0F;
    uint32_t used = 0;
    for (int l = 0; l < 4; ++l) {
        const int32_t c = (base + LoadRelaxed(p.Channel[l])) & 15;
        Channels[l] = port + c;
        p.Voicing.LaneChannel[l] = port + c;
        used |= 1u << c;
    }
    const int32_t last = LastVoiceIndex();
    ChannelMono = std::llabs(int64_t(LoadRelaxed(p.UnisonoVoices))) >= last || p.MonoMode < 0;
    if (!ChannelMono || last < 0) return;

    // Voices go to the used channels in runs of equal length; with fewer voices than channels
    // each voice takes one channel and the later channels stay without voices.
    const int32_t channels = std::popcount(used);
    int32_t share = (last + 1) / channels;
    if (share < 1) share = 1;
    int32_t k = 0;
    for (int32_t c = 0; c < 16 && k <= last; ++c) {
        if (!(used & (1u << c))) continue;
        const bool lastChannel = (used >> (c + 1)) == 0;
        for (int32_t run = 0; k <= last && (run < share || lastChannel); ++run, ++k)
            if (XVoice* v = Voice(k)) v->Channel = port + c;
    }
}

void XMulti::AllocVoiceLaneBuffers() {
    for (int32_t k = 0; k <= Patch->LastVoice; ++k)
        if (XVoice* v = Voice(k)) EnsureVoiceLaneBuffers(*v, *Patch);
}

void XMulti::SetPartVoiceCount(int32_t oldLast, bool initFilters) {
    XPatch& p = *Patch;
    // The renderer's groups name the voices of the old list (XRunGroups).
    TouchVoices(p.Render);
    // The list holds 128 voices at most.
    if (p.LastVoice >= kMaxPartVoices) p.LastVoice = p.LastVoiceCopy = kMaxPartVoices - 1;
    if (oldLast >= kMaxPartVoices) oldLast = kMaxPartVoices - 1;
    const int32_t wanted = p.LastVoice;

    if (oldLast >= wanted && oldLast >= 0) {
        // Shrinking: borrowed voices go home.
        for (int32_t k = wanted + 1 > 16 ? wanted + 1 : 16; k <= oldLast; ++k) {
            XVoice* v = p.BoundVoices[k];
            if (!v) continue;
            XPatch* home = v->Home ? v->Home : &p;
            if (home != &p) {
                v->Owner = home;
                ++home->BoundVoiceCount;
                // Its bindings still name this part's ids: it binds to its home at its next frame.
                std::atomic_ref<int32_t>(v->Bind.Rebind).store(1, std::memory_order_release);
            }
            p.BoundVoices[k] = nullptr;
        }
        SetVoiceSpread();
        return;
    }

    // Growing within the own 16: a voice lent to the partner comes back from it first, so no
    // voice ever sits in two lists.
    const int32_t ownTop = wanted < 16 ? wanted : 15;
    while (p.BoundVoiceCount <= ownTop && p.BoundVoiceCount >= 0 && ReclaimLentVoice()) {}

    // Growing: voices above 16 come from the partner's spare voices while it has any.
    XPatch* partner = p.Voicing.LendingPartner;
    for (int32_t k = oldLast + 1 > 16 ? oldLast + 1 : 16; k <= wanted; ++k) {
        XVoice* lent = nullptr;
        if (partner && partner != &p && partner->BoundVoiceCount - 1 > partner->LastVoice &&
            partner->BoundVoiceCount >= 1 && partner->BoundVoiceCount <= kMaxPartVoices)
            lent = partner->BoundVoices[partner->BoundVoiceCount - 1];
        if (lent) {
            // A voice of the partner's that never played has not learnt its home yet.
            if (lent->Home == nullptr) lent->Home = partner;
            lent->Owner = &p;
            p.BoundVoices[k] = lent;
            --partner->BoundVoiceCount;
        } else {
            --p.LastVoice;
            --p.LastVoiceCopy;
        }
    }
    const int32_t last = p.LastVoice;

    AssignPartChannels();
    if (p.CombMode) AllocVoiceLaneBuffers();
    if (initFilters) {
        InitHalfbandFilters();
        for (float& x : p.Voicing.SmoothedOutput) x = 0.0f;
    }
    for (int32_t k = oldLast + 1 > 0 ? oldLast + 1 : 0; k <= last; ++k)
        if (XVoice* v = p.BoundVoices[k]) FreshVoice(*v, p, k);
    SetVoiceSpread();
}

bool XMulti::ReclaimLentVoice() {
    XPatch& p = *Patch;
    XVoice* v = p.BoundVoices[p.BoundVoiceCount];
    XPatch* borrower = v ? v->Owner : nullptr;
    if (!v || !borrower || borrower == &p) return false;
    // The borrower keeps its list without a gap: its last voice takes the returning one's place.
    int32_t at = -1;
    for (int32_t k = 16; k < kMaxPartVoices && at < 0; ++k)
        if (borrower->BoundVoices[k] == v) at = k;
    const int32_t last = borrower->LastVoice;
    if (at >= 0 && last >= 16 && last < kMaxPartVoices) {
        borrower->BoundVoices[at] = borrower->BoundVoices[last];
        borrower->BoundVoices[last] = nullptr;
        borrower->LastVoice = borrower->LastVoiceCopy = last - 1;
    }
    v->Owner = &p;
    ++p.BoundVoiceCount;
    if (PartTable && borrower->PartIndex >= 0 && borrower->PartIndex < PartTableCount)
        if (XMulti* other = PartTable[borrower->PartIndex]; other && other->Patch == borrower) {
            other->AssignPartChannels();
            other->SetVoiceSpread();
        }
    return true;
}

void XMulti::ApplyPatchPolyphony() {
    XPatch& p = *Patch;
    const XPolyphonyPlan plan = PlanPatchPolyphony(p.Polyphony, p.LastVoice);
    if (!plan.Apply) return;
    p.StagedLastVoice = plan.Previous;
    p.LastVoice = p.LastVoiceCopy = plan.Last;
    if (plan.Resize) SetPartVoiceCount(plan.Previous, false);
    AssignPartChannels();
}

void XMulti::ResetPartVoices() {
    XPatch& p = *Patch;
    PrepareVoicing(p);
    AssignPartChannels();
    if (p.CombMode) AllocVoiceLaneBuffers();
    ClearPartSignal(*this); // nothing of the last patch's signal plays into the new one
    for (float& x : p.Voicing.SmoothedOutput) x = 0.0f;
    for (int32_t k = 0; k <= p.LastVoice; ++k)
        if (XVoice* v = Voice(k)) FreshVoice(*v, p, k);
    LastVoice = -1; // a rotary search starts at the first voice, as in a fresh part
    // The alternating sign's sequence starts again too: the last patch's notes do not set it.
    p.Voicing.AltFlip = 1.0f;
    p.Voicing.AltCounter = 0;
    for (uint32_t& s : p.Voicing.SignVector) s = 0;
    SetVoiceSpread();
}

void XMulti::ClearPartVoices() {
    XPatch& p = *Patch;
    for (float& x : p.Voicing.SmoothedOutput) x = 0.0f;
    for (int32_t k = 0; k <= p.LastVoice; ++k)
        if (XVoice* v = Voice(k)) FreshVoice(*v, p, k, ClearVoice);
    AssignPartChannels();
    SetVoiceSpread();
}

void XMulti::RetuneSoundingOperators() {
    XPatch& p = *Patch;
    for (int32_t k = 0; k <= LastVoiceIndex(); ++k)
        if (XVoice* v = Voice(k); v && !VoiceIsFree(*v)) OpRetune(v, &p, nullptr);
}

void XMulti::SetVoiceSpread() {
    const int32_t last = LastVoiceIndex();
    if (last <= 0) return;
    const SpreadRows& rows = Rows();
    for (int32_t k = 1; k <= last; ++k) {
        XVoice* v = Voice(k);
        if (!v) continue;
        v->VoiceOffset = float(k) / float(last);
        for (int j = 0; j < 4; ++j) v->VoiceSpread[j] = rows.row[j][k] / std::fabs(rows.row[j][last]);
    }
}

} // namespace mv
