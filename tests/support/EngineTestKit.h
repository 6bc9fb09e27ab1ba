#pragma once
// An engine under a minimal in-process host, with a test routine in the voice slots: every
// started voice of part n puts out a constant (n / 16 on the left, -n / 16 on the right), so a
// test can tell at the outputs which part sounds, where it is routed and how late it arrives.
// The host answers without allocating, so rendering through it can be counted.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/XPatch.h"
#include "engine/plugin/XSynthesizer.h"
#include "platform/os/Cpu.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/TempDir.h"

namespace mvtest {

inline float PartLevel(int part) {
    return float(part) / 16.0f;
}

inline void TestKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals*) {
    const float a = PartLevel(p->PartIndex + 1);
    v->Output[0] = a;
    v->Output[1] = -a;
    v->Output[2] = 0.0f;
    v->Output[3] = 0.0f;
}
inline void TestEnvOn(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    mv::SetVoiceState(*v, 0);
}
inline void TestEnvOff(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    mv::SetVoiceState(*v, mv::kStageFree);
}

// The host: version, no own host, a time info without tempo.
struct KitHost {
    static vst::VstTimeInfo& time() {
        static vst::VstTimeInfo info{};
        return info;
    }
    static std::atomic<int32_t>& processLevel() {
        static std::atomic<int32_t> level{0};
        return level;
    }
    // The MXCSR control bits the last time query ran in.
    static std::atomic<uint32_t>& timeMxcsr() {
        static std::atomic<uint32_t> bits{0};
        return bits;
    }
    // How often each opcode below 64 was asked (tests set them back to 0).
    static std::atomic<int64_t>& asked(int32_t opcode) {
        static std::atomic<int64_t> counts[64];
        return counts[opcode & 63];
    }
    static intptr_t VST_CALL callback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode >= 0 && opcode < 64) asked(opcode).fetch_add(1, std::memory_order_relaxed);
        switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterGetTime:
            timeMxcsr().store(os::getMxcsr() & os::MxcsrGuard::kControlBits, std::memory_order_relaxed);
            return reinterpret_cast<intptr_t>(&time());
        case vst::audioMasterGetCurrentProcessLevel:
            return processLevel().load();
        default:
            return 0;
        }
    }
};

// A settings file of its own for the engines a test creates: the process's file locations point at
// it and the process's settings start fresh; both are put back when it goes.
class EngineSettings {
public:
    explicit EngineSettings(const std::string& text)
        : values_(mv::ProcessValues()), paths_(mv::CurrentPluginPaths()) {
        mv::ProcessValues() = mv::EngineProcessValues{};
        mv::PluginPaths paths;
        paths.SettingsFilePath = dir_.write("Mervalunda.ini", text);
        paths.LogFilePath = dir_.path("Mervalunda.log");
        mv::SetCurrentPluginPaths(paths);
    }
    ~EngineSettings() {
        mv::SetCurrentPluginPaths(paths_);
        mv::ProcessValues() = values_;
    }
    EngineSettings(const EngineSettings&) = delete;
    EngineSettings& operator=(const EngineSettings&) = delete;

    // Engines created from now on read this text.
    void rewrite(const std::string& text) { dir_.write("Mervalunda.ini", text); }
    std::string logPath() const { return dir_.path("Mervalunda.log"); }

private:
    mv::EngineProcessValues values_;
    mv::PluginPaths paths_;
    TempDir dir_;
};

// Synth: the engine object as the library makes it (XSynthesizer, the plug-in surface over the
// render core) or the render core alone (XSynthCore), which links without the plug-in surface.
template <class Synth>
class EngineKitOf {
public:
    static constexpr int64_t kPatientDeadlineNs = 10'000'000'000;

    // settings: the engine settings text ("" = defaults: one engine in a foreign host).
    explicit EngineKitOf(const std::string& settings, float rate = 44100.0f, int32_t block = 256)
        : settings_(settings) {
        start(std::make_unique<Synth>(&KitHost::callback), rate, block);
    }
    // The render core alone reads no settings file: it takes its settings as values (file: the
    // text of the process's settings file meanwhile).
    explicit EngineKitOf(const mv::CoreSettings& core, const std::string& file = "", float rate = 44100.0f,
                         int32_t block = 256)
        : settings_(file) {
        start(std::make_unique<Synth>(&KitHost::callback, core), rate, block);
    }

private:
    void start(std::unique_ptr<Synth> made, float rate, int32_t block) {
        synth = std::move(made);
        // Tests compare exact outputs on a busy machine: a block waits for late workers rather
        // than leave their frames silent. Tests of the deadline itself set it back.
        synth->RenderDeadlineNs = kPatientDeadlineNs;
        effect = synth->getAeffect();
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(vst::effSetBlockSize, 0, block);
        dispatch(vst::effOpen);
        // After the first open has installed the engine's own modules.
        InstallTestEnvelopes();
        dispatch(vst::effMainsChanged, 0, 1);
        block_ = block;
        out_.assign(size_t(synth->OutputChannels()), std::vector<float>(size_t(block)));
        for (size_t c = 0; c < out_.size(); ++c) outPtr_.push_back(out_[c].data());
        in_.assign(4, std::vector<float>(size_t(block)));
        for (auto& c : in_) inPtr_.push_back(c.data());
    }

public:
    ~EngineKitOf() {
        dispatch(vst::effMainsChanged, 0, 0);
        synth.reset();
        RemoveTestEnvelopes();
    }

    // The engine's log, in the kit's own settings folder.
    std::string logPath() const { return settings_.logPath(); }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // Gives part n (1-based) `voices` voices of the test routine, routed to the main output,
    // to its engine's individual output, both or none. Silent voices keep the empty routines.
    void preparePart(int n, bool main, bool individual, int voices = 16, bool silent = false) {
        synth->LockEngine();
        mv::XMulti& part = *synth->Parts[n - 1];
        mv::XPatch& p = *part.Patch;
        if (!silent) p.DspSlots.Kernel = TestKernel;
        p.Volume = 1.0f;
        p.VolumeModAmount = 1.0f;
        p.ControllerValues[7] = 1.0f;
        p.Voicing.VolumeModCoefficient = 1.0f;
        // The level follows the constant 1.0, not the amplifier envelope the test kernel lacks;
        // the part's voices take the new source at their next frame.
        p.VolumeModSource = mv::kConstantId;
        mv::MarkPartVoicesForRebind(p);
        for (int l = 0; l < 4; ++l) {
            p.Render.DcCoefficient[l] = 0.0f; // the test kernel's constant output passes unfiltered
            p.MainMask[l] = main ? -1 : 0;
            p.SecondMask[l] = individual ? -1 : 0;
            p.LaneGain[l] = 1.0f;
        }
        const int32_t old = p.LastVoice;
        p.LastVoice = voices - 1;
        p.LastVoiceCopy = voices - 1;
        part.SetPartVoiceCount(old, true);
        synth->UnlockEngine();
    }

    // Sets the oversampling of a part (1, 2 or 4 render steps).
    void setSteps(int n, int steps) {
        synth->LockEngine();
        mv::XMulti& part = *synth->Parts[n - 1];
        part.Patch->Oversample = steps == 1 ? 0 : steps == 2 ? 1 : 2;
        part.InitHalfbandFilters();
        synth->UnlockEngine();
    }

    // Queues events for the next block.
    void note(int channel, int key, int velocity, int32_t frame) {
        send(uint8_t(0x90 | (channel & 15)), uint8_t(key), uint8_t(velocity), frame);
    }
    void send(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame) {
        events_.push_back(vst::VstMidiEvent{});
        vst::VstMidiEvent& e = events_.back();
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent) - 8;
        e.deltaFrames = frame;
        e.midiData[0] = char(status);
        e.midiData[1] = char(data1);
        e.midiData[2] = char(data2);
    }
    // Voices of part n (1-based) that sound.
    int sounding(int n) const {
        const mv::XMulti& part = *synth->Parts[n - 1];
        int count = 0;
        for (int k = 0; k <= part.Patch->LastVoice; ++k)
            if (const mv::XVoice* v = part.Voice(k); v && !mv::VoiceIsFree(*v)) ++count;
        return count;
    }

    // Sends the queued events, then renders one block; the output channels are in out(c).
    void render() {
        if (!events_.empty()) {
            std::vector<char> block(sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * events_.size());
            auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
            list->numEvents = int32_t(events_.size());
            auto** slots = reinterpret_cast<vst::VstEvent**>(block.data() + offsetof(vst::VstEvents, events));
            for (size_t i = 0; i < events_.size(); ++i)
                slots[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
            dispatch(vst::effProcessEvents, 0, 0, list);
            events_.clear();
        }
        renderOnly();
    }
    // A block without events and without any allocation.
    void renderOnly() { effect->processReplacing(effect, inPtr_.data(), outPtr_.data(), block_); }

    const std::vector<float>& out(int c) const { return out_[size_t(c)]; }
    // Every output sample set to `value`, so a check sees what the next render writes.
    void fillOutputs(float value) {
        for (auto& channel : out_) std::fill(channel.begin(), channel.end(), value);
    }
    // The host's input channel c (0..3) the next blocks read.
    std::vector<float>& in(int c) { return in_[size_t(c)]; }
    int32_t block() const { return block_; }

    std::unique_ptr<Synth> synth;
    vst::AEffect* effect = nullptr;

private:
    // The test envelopes are the process's while any kit lives (kits may overlap in any order);
    // the last one puts back the engine's own, which the process's later engines run on.
    struct Envelopes {
        std::mutex lock;
        int kits = 0;
        mv::XVoiceRoutine on = nullptr, onDeclick = nullptr, off = nullptr;
    };
    static Envelopes& envelopes() {
        static Envelopes e;
        return e;
    }
    static void InstallTestEnvelopes() {
        Envelopes& e = envelopes();
        std::lock_guard hold(e.lock);
        mv::VoiceModuleRoutines& m = mv::VoiceModules();
        if (e.kits++ == 0) {
            e.on = m.EnvNoteOn;
            e.onDeclick = m.EnvNoteOnDeclick;
            e.off = m.EnvNoteOff;
        }
        m.EnvNoteOn = TestEnvOn;
        m.EnvNoteOnDeclick = TestEnvOn;
        m.EnvNoteOff = TestEnvOff;
    }
    static void RemoveTestEnvelopes() {
        Envelopes& e = envelopes();
        std::lock_guard hold(e.lock);
        if (--e.kits > 0) return;
        mv::VoiceModuleRoutines& m = mv::VoiceModules();
        m.EnvNoteOn = e.on;
        m.EnvNoteOnDeclick = e.onDeclick;
        m.EnvNoteOff = e.off;
    }

    EngineSettings settings_;
    int32_t block_ = 0;
    std::vector<vst::VstMidiEvent> events_;
    std::vector<std::vector<float>> out_, in_;
    std::vector<float*> outPtr_, inPtr_;
};
using EngineKit = EngineKitOf<mv::XSynthesizer>;

} // namespace mvtest
