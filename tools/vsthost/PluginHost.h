// Loads one VST 2 plug-in through the host's own loader and drives it the way a host does: identity
// questions, set-up in a chosen order, MIDI notes and block rendering.
#pragma once

#include "host/audio/TVstHost.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tools/vsthost/NoteList.h"
#include "tools/wavfile/WavFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vsthost {

struct PluginInfo {
    std::string file;
    std::string entry;
    int32_t uniqueId = 0;
    int32_t version = 0;
    int32_t vstVersion = 0;
    int32_t vendorVersion = 0;
    int32_t category = 0;
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t flags = 0;
    int32_t initialDelay = 0;
    std::string effectName;
    std::string vendor;
    std::string product;
    std::string programName;
};

struct RenderStats {
    int64_t frames = 0;
    double audioSeconds = 0.0;
    double elapsedSeconds = 0.0;
    std::vector<float> peak; // per written channel
    std::vector<float> rms;
    // Output samples the plug-in left as they were (the buffers hold NaN before each call) or
    // wrote as NaN; they are stored as 0.
    int64_t unwritten = 0;
};

// The order of the set-up calls: hosts differ, and a plug-in must take any of them.
enum class SetupOrder {
    OpenFirst, // effOpen, then sample rate and block size
    RateFirst, // sample rate and block size, then effOpen
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library and creates the plug-in through "main", else "VSTPluginMain".
    bool load(const std::string& path, std::string& error);
    vst::AEffect* effect() const { return plugin().Effect(); }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    PluginInfo info();
    std::string parameterText(int32_t opcode, int32_t index);
    bool pinProperties(bool output, int32_t index, vst::VstPinProperties& properties);

    void setup(double sampleRate, int32_t blockSize, SetupOrder order);
    // Plays the notes for the given length and collects the first `channels` outputs.
    bool render(const std::vector<Note>& notes, double seconds, int channels, WavData& audio,
                RenderStats& stats, std::string& error);
    // Switches the plug-in off and closes it; the library is unloaded afterwards.
    void shutdown();

    // For a render loop of the caller's own (a benchmark's lean host): the process level the
    // plug-in is told, and the time record it reads, whose position the loop moves on.
    void setProcessLevel(int32_t level);
    vst::VstTimeInfo* timeInfo();

    // What the plug-in asked of the host, for the can-do questions a test wants to see.
    std::vector<std::string> canDoQuestions() const;

private:
    dv::TVstPlugin& plugin() const { return host_->VstPlugins(0); }

    std::unique_ptr<dv::TVstHost> host_;
    double sampleRate_ = 44100.0;
    int32_t blockSize_ = 512;
    bool resumed_ = false;
    mutable std::mutex questionsLock_; // plug-ins may ask from threads of their own
    std::vector<std::string> canDoQuestions_;
};

} // namespace vsthost
