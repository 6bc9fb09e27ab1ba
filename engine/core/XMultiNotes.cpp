// The note path of a part: channel filter, step sequencers, chord memory and arpeggiator, voice
// choice with unison, priorities and stealing, held-note memory, and the overflow chain.
#include <cstdlib>

#include "common/RelaxedCells.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "platform/simd/Lanes.h"

namespace mv {
namespace {

constexpr int32_t kMaxUnison = 15; // the unison rows hold positions 0..15

// Ages are note counters that wrap: a is older than b.
inline bool OlderAge(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b)) < 0;
}

inline int32_t Clamp(int32_t x, int32_t lo, int32_t hi) {
    return x < lo ? lo : x > hi ? hi : x;
}

// The start routine that the Declicker setting, the voice state before the start and the legato
// flag choose; sets the voice's declick source where the choice asks for it.
VoiceStart ChooseStart(XVoice& v, int32_t declicker, int32_t state, bool legato) {
    bool declick = false;
    switch (declicker) {
    case 1:
        declick = state < kStageFree;
        break; // Voice-On/Release
    case 2:
        declick = state < kStageReleased;
        break; // Voice-On Only
    case 3:
        declick = state >= kStageReleased && state < kStageFree;
        break; // Voice-Release Only
    case 4:
        declick = true;
        break; // Always
    case 5:    // TrueMono
        if (state >= kStageFree && !legato) return VoiceStart::Plain;
        v.VoiceDeclick = legato ? 1.0f : 0.0f;
        return legato ? VoiceStart::TrueMono : VoiceStart::Declick;
    default:
        return VoiceStart::Plain;
    }
    if (!declick) return VoiceStart::Plain;
    v.VoiceDeclick = legato ? 1.0f : 0.0f;
    return VoiceStart::Declick;
}

// The notes a key becomes through the chord memory, in order (the key itself when the memory's
// first entry adds nothing).
template <typename Each>
void ForEachChordNote(const XPatch& p, int32_t played, Each&& each) {
    const bool inChordRange =
        played >= LoadRelaxed(p.ChordMemNoteLow) && played <= LoadRelaxed(p.ChordMemNoteHigh);
    for (int k = 0; k < 8; ++k) {
        if (k >= 1 && !inChordRange) continue;
        const int32_t b = LoadRelaxed(p.ChordMemNote[k]);
        if (b == 127) break;
        const int64_t offset = (b >= 128 && b <= 255) ? b - 256 : b;
        const int64_t t = played + offset;
        if (t < 0 || t > 127) continue;
        each(int32_t(t));
    }
}

// The key ranges that send a key to the step sequencers or the arpeggiator.
bool InStepSeqRange(const XPatch& p, int32_t note) {
    return note >= LoadRelaxed(p.StepSeqNoteLow) && note <= LoadRelaxed(p.StepSeqNoteHigh);
}
bool InArpRange(const XPatch& p, int32_t note) {
    return note >= LoadRelaxed(p.ArpNoteLow) && note <= LoadRelaxed(p.ArpNoteHigh);
}

int32_t UnisonPositions(const XPatch& p) {
    return Clamp(std::abs(Clamp(LoadRelaxed(p.UnisonoVoices), -kMaxUnison, kMaxUnison)), 0, kMaxUnison);
}

} // namespace

bool XMulti::ListensTo(const uint8_t m[4]) const {
    if (m[0] >= 0xF0) return true;
    // Under the own host the port nibble of the message must match the part's port too; other
    // hosts have one port, so there the channel alone decides.
    const int32_t portMask = Settings().OwnHostPortMask & 0xF0;
    const int32_t channel = m[0] & 15;
    for (int32_t c : Channels)
        if ((c & 15) == channel && ((c ^ m[3]) & portMask) == 0) return true;
    return false;
}

void XMulti::HandlePartMidi(uint8_t m[4]) {
    XPatch& p = *Patch;
    if (p.LastVoice < 0) return;
    // The part works on its own copy: later parts see the message as it came.
    uint8_t msg[4] = {m[0], m[1], m[2], m[3]};
    if (msg[0] < 0xF0) {
        msg[1] &= 127;
        msg[2] &= 127;
        if (!ListensTo(msg)) return;
    }
    const int32_t kind = msg[0] >> 4;
    if (kind != 0x8 && kind != 0x9) {
        RunStatusHandler(msg);
        return;
    }
    // A part the last guard silenced plays again from this note.
    if (kind == 0x9 && msg[2] != 0) RecoverSilencedPartAtNote(*this);
    const int32_t note = msg[1];
    Arpeggiator.Sync(); // staged settings decide where this key goes
    if (Arpeggiator.StepSequencerCount() >= 1 && InStepSeqRange(p, note)) {
        Arpeggiator.StepSeqNoteInput(msg);
        return;
    }
    RouteNote(msg);
}

void XMulti::RouteNote(uint8_t m[4]) {
    const XPatch& p = *Patch;
    ForEachChordNote(p, m[1] & 127, [&](int32_t t) {
        m[1] = uint8_t(t);
        if (Arpeggiator.ArpOn() && InArpRange(p, t))
            Arpeggiator.ArpNoteIn(m);
        else
            RunStatusHandler(m);
    });
}

bool XMulti::TakesNoteOn(int32_t note, int32_t velocity) const {
    const XPatch& p = *Patch;
    return note >= LoadRelaxed(p.PartNoteLow) && note <= LoadRelaxed(p.PartNoteHigh) &&
           State.load(std::memory_order_relaxed) != 1 && velocity >= LoadRelaxed(p.PartVelLow) &&
           velocity <= LoadRelaxed(p.PartVelHigh) && p.LastVoice >= 0;
}

bool XMulti::ReserveOverflowVoices(const uint8_t m[4], int32_t& reserved) {
    reserved = 0;
    const XPatch& p = *Patch;
    const uint8_t msg[4] = {m[0], uint8_t(m[1] & 127), uint8_t(m[2] & 127), m[3]};
    if (p.LastVoice < 0 || (msg[0] & 0xF0) != 0x90 || msg[2] == 0 || !ListensTo(msg)) return false;
    if (Arpeggiator.StepSequencerCount() >= 1 && InStepSeqRange(p, msg[1])) return false;
    int32_t notes = 0;
    ForEachChordNote(p, msg[1], [&](int32_t t) {
        if (Arpeggiator.ArpOn() && InArpRange(p, t)) return;
        if (TakesNoteOn(t, msg[2])) ++notes;
    });
    return ReserveVoicesFor(notes, reserved);
}

bool XMulti::ReserveChainVoices(const uint8_t m[4], int32_t& reserved) {
    reserved = 0;
    const uint8_t msg[4] = {m[0], uint8_t(m[1] & 127), uint8_t(m[2] & 127), m[3]};
    if (Patch->LastVoice < 0 || (msg[0] & 0xF0) != 0x90 || msg[2] == 0 || !ListensTo(msg)) return false;
    return TakesNoteOn(msg[1], msg[2]) && ReserveVoicesFor(1, reserved);
}

bool XMulti::ReserveVoicesFor(int32_t notes, int32_t& reserved) {
    if (notes == 0) return false;
    const XPatch& p = *Patch;
    // Voices only become free while the message waits (no other message takes them unseen), so
    // a count that suffices now still suffices when the renderer places the note.
    int32_t free = 0;
    for (int32_t k = 0; k <= LastVoiceIndex(); ++k)
        if (const XVoice* v = p.BoundVoices[k]; v && VoiceIsFree(*v)) ++free;
    const int32_t perNote = UnisonPositions(p) + 1;
    reserved = notes * perNote;
    // Several threads may reserve for one part: the count before this reservation decides.
    const int32_t before = ReservedVoices.fetch_add(reserved);
    return free - before >= perNote;
}

void XMulti::PartNoteOn(uint8_t m[4]) {
    XPatch& p = *Patch;
    const int32_t note = m[1] & 127;
    const int32_t velocity = m[2] & 127;
    const int32_t channel = (PartId & 0xF0) | (m[0] & 15);
    if (note < LoadRelaxed(p.PartNoteLow) || note > LoadRelaxed(p.PartNoteHigh)) return;
    if (velocity == 0) {
        ReleaseNote(note, 0, channel);
        return;
    }
    if (!TakesNoteOn(note, velocity)) return;
    // Patch files may hold any count; the unison rows have 16 positions.
    const int32_t n = UnisonPositions(p);
    for (int32_t i = 0; i <= n; ++i) {
        bool ended = false;
        StartPosition(i, n, note, velocity, channel, ended);
        if (ended) return;
    }
}

void XMulti::StartPosition(int32_t i, int32_t n, int32_t note, int32_t velocity, int32_t channel,
                           bool& ended) {
    XPatch& p = *Patch;
    const int32_t count = LastVoiceIndex() + 1;
    auto onOtherChannel = [&](const XVoice* v) { return ChannelMono && v->Channel != channel; };

    // A free voice, searched from the rotary position or from the start.
    int32_t index = -1;
    bool wasFree = false;
    int32_t k = LoadRelaxed(p.Rotary) ? (LastVoice + 1) % count : 0;
    if (k < 0) k = 0;
    for (int32_t j = 0; j < count; ++j, k = k + 1 < count ? k + 1 : 0) {
        const XVoice* v = p.BoundVoices[k];
        if (!v || onOtherChannel(v)) continue;
        if (VoiceIsFree(*v)) {
            index = k;
            wasFree = true;
            break;
        }
    }

    if (index < 0) {
        // In overflow mode the note is left to the following parts; a negative unison count
        // never steals for its further voices.
        if ((Overflow && !ChannelMono) || (LoadRelaxed(p.UnisonoVoices) < 0 && i >= 1)) {
            ended = true;
            return;
        }
        const int32_t chosen = LoadRelaxed(p.Priority);
        const int32_t priority = chosen >= 0 && chosen <= 3 ? chosen : 0;
        const bool byNote = priority == 1 || priority == 3;
        auto better = [&](const XVoice* v, const XVoice* best) {
            return !best || (byNote ? v->Note > best->Note : OlderAge(v->Age, best->Age));
        };
        const XVoice* best = nullptr;
        if (priority <= 1) { // first choice: a released voice
            for (int32_t q = 0; q < count; ++q) {
                const XVoice* v = p.BoundVoices[q];
                if (!v || onOtherChannel(v)) continue;
                const int32_t s = VoiceState(*v);
                if (s < kStageReleased || s >= kStageFree) continue;
                if (better(v, best)) {
                    best = v;
                    index = q;
                }
            }
        }
        if (!best) {
            int32_t same = -1;
            for (int32_t q = 0; q < count; ++q) {
                const XVoice* v = p.BoundVoices[q];
                if (!v || onOtherChannel(v)) continue;
                if (better(v, best)) {
                    best = v;
                    index = q;
                }
                // The oldest voice that already plays this note on this channel is reused.
                if (i == 0 && v->Note == note && v->Channel == channel && !VoiceIsFree(*v) &&
                    (same < 0 || OlderAge(v->Age, p.BoundVoices[same]->Age)))
                    same = q;
            }
            if (same >= 0) {
                index = same;
                p.BoundVoices[same]->HeldNote = kNoHeldNote;
            }
        }
        if (index < 0) { // no voice on this channel at all
            ended = true;
            return;
        }
    }

    XVoice& v = *p.BoundVoices[index];
    VoiceLockGuard lock(v, VoiceLockNoteOn);
    const int32_t state = VoiceState(v);
    if (wasFree || !ChannelMono) {
        v.HeldNote = kNoHeldNote;
    } else if (v.HeldNote == kNoHeldNote && state < kStageReleased) {
        v.HeldNote = v.Note;
        v.HeldVelocity = v.Velocity;
    }
    const bool legato = ChannelMono && v.HeldNote != kNoHeldNote;
    v.Legato = legato ? -1 : 0;
    v.VoiceRetrigger = legato ? 1.0f : 0.0f;

    SetupUnisonVoice(i, n, index, channel);
    LastVoice = index;
    v.Age = NoteCounter;
    const int32_t slot = index & (kVoiceSlots - 1);
    v.Slot[v.LastSlot & (kVoiceSlots - 1)] = 0.0f;
    v.Slot[slot] = 1.0f;
    v.LastSlot = slot;
    if (!ChannelMono) v.Channel = channel;

    StartVoiceLocked(v, ChooseStart(v, LoadRelaxed(p.Declicker), state, legato), note, velocity);

    NoteCounter = int32_t(uint32_t(NoteCounter) + 1);
    if (Overflow && !ChannelMono && i == n) Claimed = true;
}

void XMulti::SetupUnisonVoice(int32_t i, int32_t n, int32_t voiceIndex, int32_t channel) {
    XPatch& p = *Patch;
    XVoice* v = voiceIndex >= 0 && voiceIndex < kMaxPartVoices ? p.BoundVoices[voiceIndex] : nullptr;
    if (!v) return;
    i = Clamp(i, 0, kMaxUnison);
    float r = float(n > 1 ? n : 1);
    const int32_t modType = LoadRelaxed(p.UnisonoModType) == 0 ? 0 : 1;
    float scale;
    if (modType == 0) {
        r += 1.0f;
        scale = 2.0f * RcpFast(r);
    } else {
        scale = RcpFast(r);
    }
    v->UnisonoVoice = UnisonSpreadValue(modType, i) * scale;
    v->UnisonDetune =
        UnisonSpreadValue(Clamp(LoadRelaxed(p.UnisonoDetuneType), 0, 3), i) * LoadRelaxed(p.UnisonoDetune);
    for (int l = 0; l < 4; ++l)
        v->UnisonMask[l] =
            (channel == p.Voicing.LaneChannel[l] && LoadRelaxed(p.AmplifierMute[l]) == -1) ? -1 : 0;
    v->UnisonRemaining = n - i;
    v->UnisonVoiceNumber = i;
}

void XMulti::PartNoteOff(uint8_t m[4]) {
    ReleaseNote(m[1] & 127, m[2] & 127, (PartId & 0xF0) | (m[0] & 15));
}

// Every held voice of the channel that plays the note is released or goes back to the note it
// remembers; a voice that only remembers the note forgets it.
void XMulti::ReleaseNote(int32_t note, int32_t releaseVelocity, int32_t channel) {
    XPatch& p = *Patch;
    for (int32_t k = 0; k <= p.LastVoice; ++k) {
        XVoice* v = Voice(k);
        if (!v || !VoiceIsHeld(*v) || v->Channel != channel) continue;
        if (v->Note == note) {
            if (v->HeldNote == kNoHeldNote || v->HeldNote == v->Note)
                VoiceNoteOff(*v, releaseVelocity);
            else
                ReturnToHeldNote(*v);
            v->HeldNote = kNoHeldNote;
        } else if (v->HeldNote == note) {
            v->HeldNote = v->Note;
        }
    }
}

void XMulti::ReturnToHeldNote(XVoice& v) {
    const int32_t declicker = LoadRelaxed(Patch->Declicker);
    VoiceLockGuard lock(v, VoiceLockNoteOn);
    v.VoiceRetrigger = 0.0f;
    VoiceStart kind = VoiceStart::Plain;
    if (declicker != 0) {
        v.VoiceDeclick = 1.0f;
        kind = declicker == 5 ? VoiceStart::TrueMono : VoiceStart::Declick;
    }
    StartVoiceLocked(v, kind, v.HeldNote, v.HeldVelocity);
}

void XMulti::ForwardToPartChain(XArpeggiator& arpeggiator, uint8_t m[4]) {
    XMulti& own = static_cast<XMultiArpeggiator&>(arpeggiator).Part;
    auto offer = [&](XMulti& part) {
        const XPatch& p = *part.Patch;
        if (p.EditLock.load() > 0 || p.LastVoice < 0 || !part.ListensTo(m)) return false;
        part.Claimed = false;
        part.RunStatusHandler(m);
        if (!part.Claimed) return false;
        part.Claimed = false;
        return true;
    };
    if (!own.PartTable) {
        offer(own);
        return;
    }
    const int32_t engine = EngineOfPart(own.PartNumber);
    for (int32_t q = own.PartNumber; q <= own.PartTableCount; ++q) {
        XMulti* part = own.PartTable[q - 1];
        if (!part) continue;
        // Another engine's renderer owns that part: the message goes through its queue.
        const bool here = !own.Synthesizer || EngineOfPart(q) == engine;
        if (here ? offer(*part) : own.Synthesizer->ForwardToEngine(own, *part, m)) return;
    }
}

void XMultiArpeggiator::StepOut(uint8_t m[4]) {
    if (Part.Patch->LastVoice < 0) return;
    uint8_t msg[4] = {m[0], uint8_t(m[1] & 127), uint8_t(m[2] & 127), m[3]};
    Part.RouteNote(msg);
}

} // namespace mv
