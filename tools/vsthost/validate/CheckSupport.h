// What the checks share: making a started instance, the notes they play, measuring whether notes
// sound and whether they end, and texts measured against the size a host provides.
#pragma once

#include "tools/vsthost/validate/Check.h"
#include "tools/vsthost/validate/TestHost.h"

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vsthost::validate {

// Creates the instance; on failure `failure` says why.
bool createInstance(TestHost& host, const CheckContext& context, Outcome& failure);
// Creates and starts it (open, rate, block size, resume).
bool startInstance(TestHost& host, const CheckContext& context, double rate, int32_t block, Outcome& failure);

// The chord the checks hold: C4, E4, G4 at velocity 100 on channel 1.
std::vector<vst::VstMidiEvent> chordOn(int32_t deltaFrames = 0);
std::vector<vst::VstMidiEvent> chordOff(int32_t deltaFrames = 0);
inline constexpr int kChord[] = {60, 64, 67};

// Sends the chord's note-ons (or note-offs) and renders `seconds`; the outputs' scan.
OutputScan holdChord(TestHost& host, double seconds);
OutputScan releaseChord(TestHost& host, double seconds);

// Renders blocks on a thread of its own, the chord starting and ending now and then, until stopped:
// the audio thread of a host while its other threads do their work. Returns from the constructor
// once a few blocks are rendered, so that work meets a running render.
class AudioThread {
public:
    AudioThread(TestHost& host, int32_t block);
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    // Joins the thread; the scan of all it rendered.
    const OutputScan& stop();

private:
    std::atomic<bool> done_{false};
    std::atomic<int> blocks_{0};
    OutputScan scan_;
    std::thread thread_;
};

// "44100 Hz, block 512".
std::string setting(double rate, int32_t block);

// Renders in steps of 0.1 s until the output falls 60 dB below `heldPeak` (or to a small absolute
// floor); false when it still sounds after `limitSeconds`. Every step goes into `scan`.
bool rendersToSilence(TestHost& host, float heldPeak, double limitSeconds, OutputScan& scan);

// The message of a check that needs sound when the held chord made none.
Outcome silentSkip(const std::string& what);

// Measures an opcode's answer text: the buffer is filled with two different patterns in two calls,
// so the bytes the plug-in wrote are known whatever it wrote.
struct TextAnswer {
    intptr_t result = 0;
    std::string text;  // up to the first zero byte
    size_t extent = 0; // bytes written (the highest written byte + 1)
    bool terminated = false;
    bool validUtf8 = true;
    // Empty when the answer fits `capacity` bytes with its terminating zero, else why not.
    std::string problem(size_t capacity) const;
};
TextAnswer measureText(TestHost& host, int32_t opcode, int32_t index, intptr_t value = 0);

bool isValidUtf8(const std::string& text);

// Seeds a generator for a check, so a failure can be repeated with --seed.
std::mt19937 generator(const CheckContext& context, uint32_t salt);

} // namespace vsthost::validate
