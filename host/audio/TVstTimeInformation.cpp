/*
 * Turns a running sample count plus tempo, rate and time signature into the musical position a
 * plug-in reads. The setters check a value and park it in an atomic; UpdateVstTimeInfo copies the
 * parked values into the record, derives the position fields from position_ and then moves
 * position_ on. The checks matter because tempo, rate and numerator are divisors there.
 * SetTempoScale and ResetPosition write plain members, so they must not overlap with an update.
 */
#include "host/audio/TVstTimeInformation.h"

#include <cmath>
#include <cstddef>

namespace dv {

namespace {
// flags has to end at byte 88 with no padding behind it, so that tempoScale lands exactly at
// offset 88 of Block.
static_assert(offsetof(vst::VstTimeInfo, flags) + sizeof(int32_t) == 88);

bool positive(double v) {
    return std::isfinite(v) && v > 0.0;
}
} // namespace

TVstTimeInformation::TVstTimeInformation() {
    block_.info.sampleRate = 44100.0;
    block_.info.tempo = 120.0;
    block_.info.timeSigNumerator = 4;
    block_.info.timeSigDenominator = 4;
    block_.info.smpteFrameRate = 1;
    block_.info.flags = 0xFF00;
    block_.tempoScale = 1.0;
    // flags_ is declared as 0 and UpdateVstTimeInfo overwrites the record's flags from it, so the
    // starting mask is needed in both places.
    flags_.store(0xFF00);
}

bool TVstTimeInformation::SetTempo(double tempo) {
    if (!positive(tempo)) return false;
    tempo_.store(tempo, std::memory_order_relaxed);
    return true;
}

bool TVstTimeInformation::SetSampleRate(double rate) {
    if (!positive(rate)) return false;
    sampleRate_.store(rate, std::memory_order_relaxed);
    return true;
}

void TVstTimeInformation::SetTempoScale(double scale) {
    block_.tempoScale = positive(scale) ? scale : 1.0;
}

// Each change is one atomic step, so two threads switching different bits cannot undo each other's
// change.
void TVstTimeInformation::SetFlags(int32_t bits, bool on) {
    if (on)
        flags_.fetch_or(bits, std::memory_order_relaxed);
    else
        flags_.fetch_and(~bits, std::memory_order_relaxed);
}

double TVstTimeInformation::FramesPerSecond(int32_t code) {
    switch (code) {
    case 0:
        return 24.0;
    case 1:
        return 25.0;
    case 2:
    case 4:
        return 29.97;
    case 3:
    case 5:
        return 30.0;
    // Known codes without a rate: 0.0 passes the test in SetVstTimeInfo and gives an smpteOffset
    // of 0, while -1 is refused there.
    case 6:
    case 7:
    case 8:
    case 9:
        return 0.0;
    case 10:
        return 23.976;
    case 11:
        return 24.976;
    case 12:
        return 59.94;
    case 13:
        return 60.0;
    default:
        return -1.0;
    }
}

bool TVstTimeInformation::SetVstTimeInfo(const vst::VstTimeInfo* record, int32_t flags) {
    if (record == nullptr) return false;
    if ((flags & vst::kVstNanosValid) && std::isfinite(record->nanoSeconds))
        nanoSeconds_.store(record->nanoSeconds, std::memory_order_relaxed);
    if (flags & vst::kVstTempoValid) SetTempo(record->tempo);
    // Both ends are taken or neither, so one bad value leaves the old cycle whole.
    if ((flags & vst::kVstCyclePosValid) && std::isfinite(record->cycleStartPos) &&
        std::isfinite(record->cycleEndPos)) {
        cycleStart_.store(record->cycleStartPos, std::memory_order_relaxed);
        cycleEnd_.store(record->cycleEndPos, std::memory_order_relaxed);
    }
    if ((flags & vst::kVstTimeSigValid) && record->timeSigNumerator > 0 && record->timeSigDenominator > 0) {
        timeSigNumerator_.store(record->timeSigNumerator, std::memory_order_relaxed);
        timeSigDenominator_.store(record->timeSigDenominator, std::memory_order_relaxed);
    }
    if ((flags & vst::kVstSmpteValid) && FramesPerSecond(record->smpteFrameRate) >= 0.0)
        smpteFrameRate_.store(record->smpteFrameRate, std::memory_order_relaxed);
    // The position fields (ppq, bars, clock) follow the host's own count each frame.
    return true;
}

void TVstTimeInformation::ResetPosition() {
    position_ = 0.0;
    // Cleared here too, so SamplePos() reads 0 at once; ppqPos and the other derived fields wait
    // for the next update.
    block_.info.samplePos = 0.0;
}

void TVstTimeInformation::UpdateVstTimeInfo(int32_t samples) {
    vst::VstTimeInfo& t = block_.info;
    t.tempo = tempo_.load(std::memory_order_relaxed);
    t.sampleRate = sampleRate_.load(std::memory_order_relaxed);
    t.nanoSeconds = nanoSeconds_.load(std::memory_order_relaxed);
    t.cycleStartPos = cycleStart_.load(std::memory_order_relaxed);
    t.cycleEndPos = cycleEnd_.load(std::memory_order_relaxed);
    t.timeSigNumerator = timeSigNumerator_.load(std::memory_order_relaxed);
    t.timeSigDenominator = timeSigDenominator_.load(std::memory_order_relaxed);
    t.smpteFrameRate = smpteFrameRate_.load(std::memory_order_relaxed);
    int32_t flags = flags_.load(std::memory_order_relaxed);

    t.samplePos = position_;
    const double seconds = position_ / t.sampleRate;
    t.ppqPos = t.tempo / 60.0 * seconds;
    flags |= vst::kVstPpqPosValid;
    // At tempo 120 and rate 44100, position 114660 is 2.6 seconds and ppqPos 5.2; that rounds to
    // beat 5, and in 4/4 the bar starts at 4.
    const double beat = std::nearbyint(t.ppqPos);
    t.barStartPos = t.timeSigNumerator * std::floor(beat / t.timeSigNumerator);
    flags |= vst::kVstBarsValid;
    // 24 clocks per quarter: 44100 * 60 / (120 * 24) = 918.75 samples. At position 1000 the last
    // clock was 81.25 samples ago, so the next is 837.5 away, stored as 838. The cap keeps a very
    // slow tempo within int32_t.
    const double clockSpacing = t.sampleRate * 60.0 / (t.tempo * 24.0);
    const double sinceClock = std::fmod(position_, clockSpacing);
    const double toNext = sinceClock == 0.0 ? 0.0 : clockSpacing - sinceClock;
    t.samplesToNextClock = static_cast<int32_t>(std::lround(std::fmin(toNext, 2147483647.0)));
    flags |= vst::kVstClockValid;
    const double fps = FramesPerSecond(t.smpteFrameRate);
    t.smpteOffset = static_cast<int32_t>(std::lround(fps * (seconds - std::floor(seconds)) * 80.0));
    flags |= vst::kVstSmpteValid | vst::kVstTransportChanged;
    t.flags = flags;
    // The transport-changed bit goes into the record only; it is not kept in flags_.
    flags_.fetch_or(vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstClockValid | vst::kVstSmpteValid,
                    std::memory_order_relaxed);
    // Moved on last, because the fields above describe the first sample of the frame.
    if (samples > 0) position_ += samples;
}

} // namespace dv
