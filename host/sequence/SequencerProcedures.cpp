// The player's procedures (ramps, host parameters, the arpeggiator setting, clock, colours, song
// sync, cues and jumps) and the per-track arpeggiator. Everything here runs inside the tick.
#include "host/sequence/SeqTime.h"
#include "host/sequence/Sequencer.h"

#include <algorithm>

namespace dv {

namespace {

bool isRamp(ProcedureClass c) {
    return c == ProcedureClass::TFunctionCC || c == ProcedureClass::TFunctionNRPN ||
           c == ProcedureClass::TFunctionCAT || c == ProcedureClass::TFunctionPAT;
}

bool isCue(ProcedureClass c) {
    return c == ProcedureClass::THitProc || c == ProcedureClass::TKeyProc || c == ProcedureClass::TKickProc;
}

CueDisplay::Slot cueSlot(ProcedureClass c) {
    return c == ProcedureClass::THitProc   ? CueDisplay::Hit
           : c == ProcedureClass::TKeyProc ? CueDisplay::Key
                                           : CueDisplay::Kick;
}

} // namespace

// Puts a procedure back to the state it has before its first procedureTick. Fresh makes an NRPN
// ramp select its parameter again, and a cue's Period of 0 tells cueTick that the cue has not been
// shown yet.
void Sequencer::procedureReset(TProcedure& p) {
    p.Fresh = true;
    if (isCue(p.Class)) {
        // A cue's counter is its due time: kept, so that a cue played again (after a backward
        // jump) shows the same time; only its countdown starts again.
        p.Period = 0;
        return;
    }
    p.Counter = p.Period;
    if (isRamp(p.Class)) p.CurrentValue = p.StartValue;
    if (p.Class == ProcedureClass::TAutoProc) p.AutoValue = p.AutoInitial;
}

// Counter and Period are scaled together, so that the wait already under way stays in proportion
// to the ones after it. A procedure whose StretchClass shares no bit with mask keeps its times.
void Sequencer::procedureStretch(TProcedure& p, int32_t mask, double factor) {
    if ((mask & p.StretchClass) == 0) return;
    p.Counter = ScaleSamples(p.Counter, factor);
    p.Period = ScaleSamples(p.Period, factor);
}

// Returns true while the procedure has to be called again and false once it is finished. Ramps and
// TAutoProc repeat at their Period, cues count down in cueTick, and the rest act once and end.
bool Sequencer::procedureTick(int32_t track, TProcedure& p) {
    if (isRamp(p.Class) || p.Class == ProcedureClass::TAutoProc) {
        // With Counter and Period at 3, two calls only count down and the third acts. A Period of
        // 1 or less acts on every call.
        if (--p.Counter > 0) return true;
        p.Counter = p.Period;
        procedureExecute(track, p);
        p.Fresh = false;
        if (p.Class == ProcedureClass::TAutoProc) {
            p.AutoValue += p.AutoStep;
            return (p.AutoStep > 0 && p.AutoValue <= p.AutoEnd) ||
                   (p.AutoStep < 0 && p.AutoValue >= p.AutoEnd);
        }
        // The value goes out before it is stepped, so an end value that a step lands on is still
        // sent: from 10 by 5 to 20 sends 10, 15 and 20, then 25 ends the ramp. A step of 0 ends it
        // after one message.
        p.CurrentValue += p.StepValue;
        return (p.StepValue > 0 && p.CurrentValue <= p.EndValue) ||
               (p.StepValue < 0 && p.CurrentValue >= p.EndValue);
    }
    if (isCue(p.Class)) return cueTick(p);
    switch (p.Class) {
    case ProcedureClass::TColorProc:
        cues_.SetPositionColour(static_cast<uint32_t>(p.Param));
        return false;
    case ProcedureClass::TInstanceProc:
        host_.SendSyncCommand(p.Param);
        return false;
    case ProcedureClass::TJumpProc: {
        // For a jump, Counter is the target position and not a countdown; procedureReset refills
        // it from Period.
        const int32_t target = std::max(p.Counter, 0);
        moveSong(target, target >= songPosition_);
        // The section follows the song, so that the measure keys and section ends read the table
        // where the song now is.
        if (song_.SectionLength > 0) sectionIndex_ = songPosition_ / song_.SectionLength;
        return false;
    }
    default:
        procedureExecute(track, p);
        p.Fresh = false;
        return false;
    }
}

// The first call finds Period at 0, shows the cue with its due time and starts the countdown: a
// bar for a slot that shows text, otherwise 1, which the next call uses up. When the countdown
// ends the cue is marked as reached and the procedure finishes.
bool Sequencer::cueTick(TProcedure& p) {
    const CueDisplay::Slot slot = cueSlot(p.Class);
    if (p.Period == 0) {
        p.Period = cues_.SlotShowsText(slot) ? song_.BarLength : 1;
        cues_.SetCue(slot, &p.CueText, p.Counter);
        cues_.UpdateCueColors(CueMode());
        return true;
    }
    if (--p.Period > 0) return true;
    cues_.ReachCue(slot, p.Counter, song_.QuarterLength);
    cues_.UpdateCueColors(CueMode());
    return false;
}

// Ramps follow the channel of the track's last message, held in its low four bits; 0 means nothing
// was sent yet, and the track's own channel is used.
int32_t Sequencer::procedureChannel(int32_t track) const {
    const int32_t last = trackStates_[static_cast<size_t>(track)].LastChannelMessage;
    return last != 0 ? last & 0x0F : tracks_[static_cast<size_t>(track)].Channel;
}

void Sequencer::procedureExecute(int32_t track, TProcedure& p) {
    const int32_t channel = procedureChannel(track);
    const int32_t value = p.CurrentValue;
    switch (p.Class) {
    case ProcedureClass::TFunctionCC:
        trackOutput(track, PackMessage(0xB0 | channel, p.Param & 0x7F, value & 0x7F));
        break;
    case ProcedureClass::TFunctionNRPN:
        // Controllers 99 and 98 select the NRPN by the high and low seven bits of its number: 300
        // goes out as 2 and 44. Once per run is enough, as the receiver keeps the selection for
        // the data entries that follow.
        if (p.Fresh) {
            trackOutput(track, PackMessage(0xB0 | channel, 99, p.Param >> 7 & 0x7F));
            trackOutput(track, PackMessage(0xB0 | channel, 98, p.Param & 0x7F));
        }
        // Data entry takes the 14-bit value in two halves, high first: 1000 goes out as 7 and 104.
        trackOutput(track, PackMessage(0xB0 | channel, 6, value >> 7 & 0x7F));
        trackOutput(track, PackMessage(0xB0 | channel, 38, value & 0x7F));
        break;
    case ProcedureClass::TFunctionCAT:
        trackOutput(track, PackMessage(0xD0 | channel, value & 0x7F));
        break;
    case ProcedureClass::TFunctionPAT:
        trackOutput(track, PackMessage(0xA0 | channel, p.Param & 0x7F, value & 0x7F));
        break;
    case ProcedureClass::TAutoProc:
        host_.SetSynthParameter(p.Param, p.AutoValue);
        break;
    case ProcedureClass::TArpeggiator: {
        TrackState& ts = trackStates_[static_cast<size_t>(track)];
        ts.ArpPeriod = p.Period;
        // Position 0 means that no held note is selected, so the next arpTick starts the pattern
        // from its beginning.
        ts.ArpPosition = 0;
        ts.ArpDirection = 1;
        ts.ArpMode = static_cast<uint8_t>(std::clamp(p.Param, 0, int32_t(ArpRandom)));
        // Held notes are removed from the last to the first, so that no removal shifts an entry
        // still to be visited; arpRemove also ends those that sound.
        if (ts.ArpMode == ArpOff)
            for (int32_t k = ts.HeldCount; k >= 1; --k) arpRemove(track, k);
        break;
    }
    case ProcedureClass::TClockProc: {
        const int32_t device = tracks_[static_cast<size_t>(track)].Device;
        if (device >= 0 && device < static_cast<int32_t>(deviceStates_.size()))
            deviceStates_[static_cast<size_t>(device)].Clock = p.Param != 0;
        break;
    }
    default:
        break;
    }
}

// Sends a track's message to its device and keeps the count of sounding notes in step. Notes
// should go out through here, since the arpeggiator reads that count to decide whether a note-off
// is due.
void Sequencer::trackOutput(int32_t track, int32_t message) {
    const int32_t s = MessageStatus(message);
    if (s < 0xF0) trackStates_[static_cast<size_t>(track)].LastChannelMessage = message;
    const int32_t device = tracks_[static_cast<size_t>(track)].Device;
    // Status bytes F0 and F1 are not passed on as short messages.
    if ((s >= 0x80 && s <= 0xEF) || s >= 0xF2) deviceSend(device, message);
    if (s < 0x80 || s > 0x9F) return;
    int32_t& count = sounding(device, message);
    if (IsNoteOff(message)) {
        // The count stops at 0, so a surplus note-off cannot cancel a later note-on.
        if (count > 0) --count;
    } else if (MessageData2(message) > 0) {
        ++count;
    }
}

// ---- arpeggiator ----

void Sequencer::arpNoteOn(int32_t track, int32_t message) {
    // The note is only stored here; arpTick makes it sound when its turn comes. Notes beyond
    // kMaxHeld are ignored.
    TrackState& ts = trackStates_[static_cast<size_t>(track)];
    if (ts.HeldCount >= kMaxHeld) return;
    ts.Held[static_cast<size_t>(ts.HeldCount)] = HeldNote{0, message};
    ++ts.HeldCount;
}

void Sequencer::arpRemoveAt(TrackState& ts, int32_t k) {
    // k counts from 1; the entries behind move down one place.
    for (int32_t i = k; i < ts.HeldCount; ++i)
        ts.Held[static_cast<size_t>(i - 1)] = ts.Held[static_cast<size_t>(i)];
    --ts.HeldCount;
    // Keeps the position on the same note when an earlier entry goes: at position 3, removing
    // entry 1 gives position 2. The limit below covers removal of the last entry and gives 0 when
    // none is left.
    if (ts.ArpPosition > k) --ts.ArpPosition;
    ts.ArpPosition = std::min(ts.ArpPosition, ts.HeldCount);
}

void Sequencer::arpNoteOff(int32_t track, int32_t message) {
    TrackState& ts = trackStates_[static_cast<size_t>(track)];
    const TTrack& t = tracks_[static_cast<size_t>(track)];
    const TDevice* device = &song_.Devices[static_cast<size_t>(t.Device)];
    if (sounding(t.Device, message) > 0) trackOutput(track, NoteOffOf(device, message));
    // Entries are matched by note number alone, since velocity and channel may differ between
    // note-on and note-off.
    const int32_t note = MessageData1(message);
    // One pass: the entry that moves into a removed place is not looked at again.
    for (int32_t k = 1; k <= ts.HeldCount; ++k)
        if (MessageData1(ts.Held[static_cast<size_t>(k - 1)].Message) == note) arpRemoveAt(ts, k);
}

void Sequencer::arpRemove(int32_t track, int32_t k) {
    TrackState& ts = trackStates_[static_cast<size_t>(track)];
    if (k < 1 || k > ts.HeldCount) return;
    const TTrack& t = tracks_[static_cast<size_t>(track)];
    const int32_t m = ts.Held[static_cast<size_t>(k - 1)].Message;
    if (sounding(t.Device, m) > 0)
        trackOutput(track, NoteOffOf(&song_.Devices[static_cast<size_t>(t.Device)], m));
    arpRemoveAt(ts, k);
}

// Plays the held notes one at a time: counts the current note down, ends it, picks the next
// position by the mode and starts that note in the same call.
void Sequencer::arpTick(int32_t track) {
    TrackState& ts = trackStates_[static_cast<size_t>(track)];
    const int32_t n = ts.HeldCount;
    if (n == 0) {
        ts.ArpPosition = 0;
        return;
    }
    const TTrack& t = tracks_[static_cast<size_t>(track)];
    int32_t& pos = ts.ArpPosition;
    if (pos >= 1 && pos <= n) {
        HeldNote& h = ts.Held[static_cast<size_t>(pos - 1)];
        // A note started with a Remaining of 100 ends on the hundredth call after it.
        if (--h.Remaining > 0) return;
        trackOutput(track, NoteOffOf(&song_.Devices[static_cast<size_t>(t.Device)], h.Message));
    }
    int32_t& dir = ts.ArpDirection;
    const bool repeatEnds = ts.ArpMode == ArpUpDown2 || ts.ArpMode == ArpDownUp2;
    switch (ts.ArpMode) {
    case ArpUp:
        if (++pos > n) pos = 1;
        break;
    case ArpDown:
        // From the start, one past the end lets the decrement below begin with the last note.
        if (pos == 0) pos = n + 1;
        if (--pos < 1) pos = n;
        break;
    case ArpDownUp:
    case ArpDownUp2:
    case ArpUpDown:
    case ArpUpDown2:
        // With three held notes ArpUpDown plays 1 2 3 2 1 2, and ArpUpDown2 repeats the ends: 1 2
        // 3 3 2 1 1. The DownUp modes begin at the top, turning dir downwards first: 3 2 1 2 3.
        if (pos == 0 && (ts.ArpMode == ArpDownUp || ts.ArpMode == ArpDownUp2)) {
            pos = n + 1;
            dir = -1;
        }
        if (dir > 0) {
            if (++pos > n) {
                dir = -1;
                pos = repeatEnds ? n : n - 1;
            }
        } else if (--pos < 1) {
            dir = 1;
            pos = repeatEnds ? 1 : 2;
        }
        break;
    case ArpRandom:
        // A xorshift step: cheap, free of allocation, and a nonzero state never becomes 0. The
        // same note may be picked twice running.
        arpRandom_ ^= arpRandom_ << 13;
        arpRandom_ ^= arpRandom_ >> 17;
        arpRandom_ ^= arpRandom_ << 5;
        pos = 1 + static_cast<int32_t>(arpRandom_ % static_cast<uint32_t>(n));
        break;
    default:
        return;
    }
    // Needed for a single held note, where turning round without repeated ends gives position 0 or
    // 2.
    pos = std::clamp(pos, 1, n);
    HeldNote& h = ts.Held[static_cast<size_t>(pos - 1)];
    trackOutput(track, h.Message);
    h.Remaining = ts.ArpPeriod;
}

} // namespace dv
