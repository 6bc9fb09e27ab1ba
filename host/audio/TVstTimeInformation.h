#pragma once
// The time information the host hands to plug-ins: a VST 2 time record followed by the speed factor
// TempoScale, which the engine reads 88 bytes behind the record's address.
//
// Only the render path writes the record (once per MIDI frame, so that it describes the frame being
// processed) and the command thread while the path is quiet. Values that other threads change (the
// tempo from a MIDI clock, what a plug-in sets) wait in atomics until the next frame copies them in.
#include "platform/vst2/VstTypes.h"

#include <atomic>
#include <cstdint>

namespace dv {

class TVstTimeInformation {
public:
    TVstTimeInformation();
    TVstTimeInformation(const TVstTimeInformation&) = delete;
    TVstTimeInformation& operator=(const TVstTimeInformation&) = delete;

    // The address plug-ins receive (audioMasterGetTime).
    vst::VstTimeInfo* Record() { return &block_.info; }

    double Tempo() const { return tempo_.load(std::memory_order_relaxed); }
    // Any thread; a tempo that is not a positive number is refused (false).
    bool SetTempo(double tempo);
    double SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    // Any thread; a rate that is not a positive number is refused (false).
    bool SetSampleRate(double rate);
    double TempoScale() const { return block_.tempoScale; }
    // Command thread, path quiet.
    void SetTempoScale(double scale);
    // Set and clear flag bits (transport playing); any thread.
    void SetFlags(int32_t bits, bool on);
    int32_t Flags() const { return flags_.load(std::memory_order_relaxed); }

    // audioMasterSetTime: the fields whose valid bits are in flags are taken from the record; a tempo
    // or time signature that is not positive and an unknown frame-rate code are refused. False for
    // a null record.
    bool SetVstTimeInfo(const vst::VstTimeInfo* record, int32_t flags);

    // Render path, before a frame of samples: the record then describes the frame's first sample,
    // and the position moves on by samples (plug-in samples, so oversampling keeps ppqPos right).
    void UpdateVstTimeInfo(int32_t samples);
    // Command thread, path quiet: the position starts again at 0.
    void ResetPosition();
    double SamplePos() const { return block_.info.samplePos; }

    // Frames per second of an SMPTE frame-rate code; -1 for an unknown code.
    static double FramesPerSecond(int32_t code);

private:
    struct Block {
        vst::VstTimeInfo info;
        double tempoScale;
    };
    static_assert(sizeof(vst::VstTimeInfo) == 88);

    Block block_{};
    std::atomic<double> tempo_{120.0};
    std::atomic<double> sampleRate_{44100.0};
    std::atomic<int32_t> flags_{0};
    std::atomic<int32_t> timeSigNumerator_{4};
    std::atomic<int32_t> timeSigDenominator_{4};
    std::atomic<int32_t> smpteFrameRate_{1};
    std::atomic<double> nanoSeconds_{0.0};
    std::atomic<double> cycleStart_{0.0};
    std::atomic<double> cycleEnd_{0.0};
    double position_ = 0.0; // render path: plug-in samples since the reset
};

static_assert(std::atomic<double>::is_always_lock_free);

} // namespace dv
