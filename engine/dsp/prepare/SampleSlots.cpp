/*
 * Turns a part's cached samples into what the voices play. Loading stores the cached buffer as the
 * lane's source, preparation publishes either that source or a grain buffer, and the guards, rate
 * factor and routines are then derived from what was published. Slots are numbered from 1 at the
 * interface and lanes from 0 inside. The play pointer and length are atomics, written length first
 * and last, while the cached pointer, source pointer and grain block track ownership and must
 * change together with them.
 */
#include "engine/dsp/prepare/SampleSlots.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/GrainSample.h"
#include "engine/dsp/samples/XSampleCache.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/PatchServices.h"

namespace mv {
namespace {

bool ValidSlot(int slot) {
    return slot >= 1 && slot <= kLanes;
}

// Positions of the lane in every voice bound to the part at or beyond limit go back to 0.
void ClearPositionsBeyond(XPatch& p, int lane, double limit) {
    // LastVoice is inclusive and may exceed the array, hence the second bound; unbound entries are
    // skipped.
    for (int32_t k = 0; k <= p.LastVoice && k < kMaxPartVoices; ++k)
        if (XVoice* v = p.BoundVoices[k]) {
            double& x = v->SampleOsc.Position[lane];
            // The negated test also resets a NaN position, which a plain x >= limit would let
            // through.
            if (!(x < limit)) x = 0.0;
        }
}

// The publish order the lock-free render relies on.
void Publish(XPatch& p, int lane, float* data, double length) {
    XSampleSlots& s = p.SampleSlots;
    // Length 0 withdraws the old pair before the pointer changes. The new length goes last, so a
    // reader that acquires it also sees the matching pointer and the corrected positions; swapping
    // the steps could pair a long length with a short buffer.
    s.PlayLength[lane].store(0.0, std::memory_order_release);
    s.PlayData[lane].store(data, std::memory_order_release);
    ClearPositionsBeyond(p, lane, length);
    s.PlayLength[lane].store(length, std::memory_order_release);
}

// Frees storage only, so playback must already point elsewhere. The block must come from the array
// operator new with 16-byte alignment; null is allowed.
void FreeGrainBlock(XPatch& p, int lane) {
    XSampleSlots& s = p.SampleSlots;
    ::operator delete[](s.GrainBlock[lane], std::align_val_t(16));
    s.GrainBlock[lane] = nullptr;
}

// Part wavetables whose source is this slot's sample or grain buffer, alone or added to waves.
// The lanes that play a flagged table prepare their wave again, which rebuilds it; the others
// are built when a lane or the editor next needs them.
void FlagWavetablesOf(XPatch& p, int slot) {
    XPartWavetables& w = p.PartWavetables;
    bool flagged[kPartWavetableCount] = {};
    for (int t = 0; t < kPartWavetableCount; ++t) {
        const int32_t source = w.Source[t];
        // Sources 10 and up fold onto the lower ones by subtracting 9. Slot 1 therefore matches
        // sources 2 and 6 directly, and 11 and 15 after folding.
        const int32_t own = source >= 10 ? source - 9 : source;
        if (own == slot + 1 || own == slot + 5) {
            w.Rebuild[t] = 1;
            flagged[t] = true;
        }
    }
    // The table the lane's voices play (its prepared id) as well as the one its cell names now.
    auto plays = [&](int32_t id) {
        const int32_t table = id - kPartWavetableFirstId;
        return table >= 0 && table < kPartWavetableCount && flagged[table];
    };
    for (int lane = 0; lane < 4; ++lane)
        if (plays(p.Derived.OscWaveId[lane]) || plays(LoadRelaxed(p.OscWaveform[lane])))
            PrepareOscillatorWave(p, lane);
}

void ReleaseFromPatch(XPatch& p, int lane) {
    ReleaseSlotSample(p, lane + 1);
    XSampleSlots& s = p.SampleSlots;
    s.PlayLength[lane].store(0.0, std::memory_order_release);
    s.PlayData[lane].store(EmptySampleBuffer(), std::memory_order_release);
    s.SourceData[lane] = EmptySampleBuffer();
    s.SourceLength[lane] = 0;
    FreeGrainBlock(p, lane);
}

} // namespace

// Drops the cache's claim alone: PlayData and SourceData keep their values, so the caller has to
// replace them. The pointer is cleared, which makes a second call harmless.
void ReleaseSlotSample(XPatch& p, int slot) {
    if (!ValidSlot(slot)) return;
    XSampleSlots& s = p.SampleSlots;
    float*& cached = s.Cached[slot - 1];
    if (cached && p.Cells.Samples) p.Cells.Samples->Release(cached);
    cached = nullptr;
}

void ResetSampleSlot(XPatch& p, int slot) {
    if (!ValidSlot(slot)) return;
    const int lane = slot - 1;
    Publish(p, lane, EmptySampleBuffer(), 0.0);
    FreeGrainBlock(p, lane);
}

void UpdateSampleOscLoop(XPatch& p, int slot) {
    if (!ValidSlot(slot)) return;
    const int lane = slot - 1;
    XSampleSlots& s = p.SampleSlots;
    const double length = s.PlayLength[lane].load(std::memory_order_acquire);
    float* data = s.PlayData[lane].load(std::memory_order_acquire);
    const int64_t n = int64_t(length);
    if (n > 0 && data && data != EmptySampleBuffer()) {
        // Whole-buffer wrap modulo the length, so one- and two-frame samples stay cyclic too.
        const bool loops = p.SampleOscLoop[lane] != 0;
        // The double modulo keeps negative indexes valid: with n = 1, at(-1) gives ((-1 % 1) + 1)
        // % 1 = 0, the only frame.
        auto at = [&](int64_t i) { return loops ? data[((i % n) + n) % n] : 0.0f; };
        data[-2] = at(n - 2);
        data[-1] = at(n - 1);
        for (int k = 0; k < kSampleTrailGuards; ++k) data[n + k] = at(k);
    }
    // A sample rate of 44100 with ratio 1, generator rate 44100 and Upsample 2 gives 44100 / 88200
    // = 0.5. A zero or non-finite result becomes 0. The derived ratio and rate must be current
    // before this runs.
    const double x = double(p.Derived.OscTunedRatio[lane]) * double(p.Derived.GeneratorRate[lane]) *
                     double(std::clamp(p.Upsample, 1, kMaxUpsample));
    const double factor = double(s.SampleRate[lane]) / x;
    s.RateFactor[lane] = x != 0.0 && std::isfinite(factor) ? factor : 0.0;
}

int PrepareSampleSlot(XPatch& p, int slot) {
    if (!ValidSlot(slot)) return 2;
    const int lane = slot - 1;
    XSampleSlots& s = p.SampleSlots;
    if (!s.Cached[lane]) {
        ResetSampleSlot(p, slot);
        UpdateSampleOscLoop(p, slot);
        return 2;
    }
    if (p.GrainOscMode[lane] == -1) {
        BuildGrainSample(p, slot);
    } else {
        Publish(p, lane, s.SourceData[lane], double(s.SourceLength[lane]));
        FlagWavetablesOf(p, slot);
        // Freed last, once playback and the wavetables have moved to the source data.
        FreeGrainBlock(p, lane);
    }
    UpdateSampleOscLoop(p, slot);
    return 0;
}

// Takes ownership of block, which must be a fresh allocation: the previous one is deleted at the
// end, after the new data is published and the dependent wavetables are flagged.
void PublishGrainBuffer(XPatch& p, int slot, float* data, double length, void* block) {
    if (!ValidSlot(slot)) return;
    const int lane = slot - 1;
    XSampleSlots& s = p.SampleSlots;
    void* previous = s.GrainBlock[lane];
    Publish(p, lane, data, length);
    s.GrainBlock[lane] = block;
    FlagWavetablesOf(p, slot);
    ::operator delete[](previous, std::align_val_t(16));
}

void SelectSampleOscRoutines(XPatch& p) {
    XDspSlots& d = p.DspSlots;
    d.SampleOscRender = EmptyVoiceRoutine;
    d.SampleOscControl = EmptyVoiceRoutine;
    bool any = false, mod = false;
    for (int l = 0; l < kLanes; ++l) {
        any = any || p.SampleSlots.Cached[l] != nullptr;
        // One routine serves all lanes, so modulation on any lane selects the modulated render,
        // even if that lane holds no sample.
        mod = mod || p.SampleOscMod[l] != 0;
    }
    if (!any) return;
    d.SampleOscControl = Routine(XRoutine::SampleOscControl);
    d.SampleOscRender = Routine(mod ? XRoutine::SampleOscModRender : XRoutine::SampleOscRender);
}

void LoadSampleOsc(XPatch& p, int slot) {
    if (!ValidSlot(slot)) return;
    const int lane = slot - 1;
    XSampleSlots& s = p.SampleSlots;
    ReleaseSlotSample(p, slot);
    FreeGrainBlock(p, lane);
    s.PlayLength[lane].store(0.0, std::memory_order_release);
    s.PlayData[lane].store(EmptySampleBuffer(), std::memory_order_release);
    s.SourceData[lane] = EmptySampleBuffer();
    s.SourceLength[lane] = 0;
    ClearPositionsBeyond(p, lane, 0.0);
    int32_t rate = 0, frames = 0;
    float* data =
        p.Cells.Samples ? p.Cells.Samples->Load(p.SampleOscFile[lane].View(), slot, rate, frames) : nullptr;
    if (data) {
        // Cached keeps the address the cache returned, since Release needs it; the source starts
        // after the lead guards, which leaves room for the writes at data[-2] and data[-1].
        s.Cached[lane] = data;
        // Must precede PrepareSampleSlot, which divides this rate into the playback factor.
        s.SampleRate[lane] = float(rate);
        s.SourceData[lane] = data + kSampleLeadGuards;
        s.SourceLength[lane] = frames;
        PrepareSampleSlot(p, slot);
    }
    SelectSampleOscRoutines(p);
    BuildVoicePlan(p); // the voices call what the slots hold now
}

// Fourth-order Butterworth low-pass by the bilinear transform, split into two biquads; fs must be
// positive. At 44100 the cut-off is 19845, at 88200 it is 20000. Staying below fs / 2 keeps the
// tangent finite and positive.
XSampleSection DesignSampleSection(double fs) {
    const double fc = std::min(double(kSampleSectionCutoff), 0.45 * fs);
    const double w = 2.0 * fs * std::tan(std::numbers::pi * fc / fs);
    const double f2 = 4.0 * fs * fs / (w * w);
    // Damping terms of the two pole pairs, 2cos(3π/8) and 2cos(π/8).
    const double k[2] = {0.765367, 1.847759};
    XSampleSection d{};
    double gain = 1.0;
    for (int i = 0; i < 2; ++i) {
        const double b = 2.0 * fs * k[i] / w;
        const double n = 1.0 + f2 + b;
        d.A1[i] = float((2.0 - 2.0 * f2) / n);
        d.A2[i] = float((1.0 + f2 - b) / n);
        // Each section has 1 + A1 + A2 = 4 / n, so the product of 1 / n gives unity gain at DC
        // when each section's numerator is (1 + z^-1) squared.
        gain /= n;
    }
    d.Gain = float(gain);
    return d;
}

void PrepareSampleOscillators(XPatch& p) {
    XSampleSlots& s = p.SampleSlots;
    s.Upsample = std::clamp(p.Upsample, 1, kMaxUpsample);
    s.SixPoint = p.SampleFilter & 1;
    // Bits 4 and 5 give 1 to 4 sections: a SampleFilter of 33 means SixPoint 1 and 3 sections.
    s.Sections = ((p.SampleFilter >> 4) & 3) + 1;
    double fs = double(s.Upsample) * double(p.Derived.RenderRate[0]);
    if (!(fs > 0.0) || !std::isfinite(fs)) fs = 44100.0 * double(s.Upsample);
    const XSampleSection d = DesignSampleSection(fs);
    s.SectionGain = d.Gain;
    for (int i = 0; i < 2; ++i) {
        s.SectionA1[i] = d.A1[i];
        s.SectionA2[i] = d.A2[i];
    }
    for (int l = 0; l < kLanes; ++l) {
        // A slot never loaded gets the shared empty buffer here, so the play pointer is not left
        // null.
        if (!s.PlayData[l].load(std::memory_order_relaxed)) {
            s.PlayData[l].store(EmptySampleBuffer(), std::memory_order_release);
            s.SourceData[l] = EmptySampleBuffer();
        }
        UpdateSampleOscLoop(p, l + 1);
    }
    SelectSampleOscRoutines(p);
}

// Copies the current hooks and services and replaces one entry in each, so entries installed by
// others survive.
void InstallSampleSlots() {
    XPatchLoadHooks hooks = PatchLoadHooks();
    hooks.LoadSampleOsc = LoadSampleOsc;
    InstallPatchLoadHooks(hooks);
    XPatchServices services = PatchServices();
    services.ReleaseSample = ReleaseFromPatch;
    InstallPatchServices(services);
}

} // namespace mv
