#include "tools/vsthost/PluginHost.h"

#include "platform/vst2/VstText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace vsthost {

namespace {

// The host that is creating a plug-in: the plug-in may call back before its record is ours to mark.
std::atomic<PluginHost*> creatingHost{nullptr};

constexpr size_t kTextBuffer = 256; // more than any plug-in text the interface names

struct TimedEvent {
    int64_t frame;
    vst::VstMidiEvent midi;
};

vst::VstMidiEvent midiEvent(uint8_t status, int key, int velocity) {
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof(vst::VstMidiEvent);
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(key);
    e.midiData[2] = static_cast<char>(velocity);
    return e;
}

std::vector<TimedEvent> scheduleNotes(const std::vector<Note>& notes, double rate, int64_t totalFrames) {
    std::vector<TimedEvent> events;
    for (const Note& n : notes) {
        int64_t on = std::llround(n.start * rate);
        if (on >= totalFrames) continue;
        events.push_back({on, midiEvent(static_cast<uint8_t>(0x90 | n.channel), n.key, n.velocity)});
        if (n.end >= 0.0) {
            int64_t off = std::llround(n.end * rate);
            if (off < totalFrames)
                events.push_back({off, midiEvent(static_cast<uint8_t>(0x80 | n.channel), n.key, 0)});
        }
    }
    // Within one frame a release goes before a new start, so a repeated key sounds again.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return (a.midi.midiData[0] & 0xF0) == 0x80 && (b.midi.midiData[0] & 0xF0) != 0x80;
    });
    return events;
}

} // namespace

PluginHost::~PluginHost() {
    shutdown();
}

bool PluginHost::load(const std::string& path, std::string& error) {
    shutdown();
    if (!library_.open(path, &error)) return false;
    auto entry = reinterpret_cast<vst::PluginEntryProc>(library_.symbol("VSTPluginMain"));
    entry_ = "VSTPluginMain";
    if (entry == nullptr) {
        entry = reinterpret_cast<vst::PluginEntryProc>(library_.symbol("main"));
        entry_ = "main";
    }
    if (entry == nullptr) {
        error = path + ": no VSTPluginMain or main export";
        library_.close();
        return false;
    }
    file_ = path;
    creatingHost.store(this);
    vst::AEffect* created = entry(&PluginHost::hostCallback);
    creatingHost.store(nullptr);
    if (created == nullptr) {
        error = path + ": the plug-in refused to start";
        library_.close();
        return false;
    }
    if (created->magic != vst::kEffectMagic) {
        error = path + ": not a VST 2 effect record";
        library_.close();
        return false;
    }
    created->resvd1 = reinterpret_cast<intptr_t>(this);
    effect_ = created;
    return true;
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string PluginHost::parameterText(int32_t opcode, int32_t index) {
    std::array<char, kTextBuffer> text{};
    dispatch(opcode, index, 0, text.data());
    return std::string(vst::readText(text.data(), text.size()));
}

bool PluginHost::pinProperties(bool output, int32_t index, vst::VstPinProperties& properties) {
    properties = vst::VstPinProperties{};
    return dispatch(output ? vst::effGetOutputProperties : vst::effGetInputProperties, index, 0,
                    &properties) != 0;
}

PluginInfo PluginHost::info() {
    PluginInfo info;
    if (effect_ == nullptr) return info;
    auto text = [this](int32_t opcode) {
        std::array<char, kTextBuffer> buffer{};
        dispatch(opcode, 0, 0, buffer.data());
        return std::string(vst::readText(buffer.data(), buffer.size()));
    };
    info.file = file_;
    info.entry = entry_;
    info.uniqueId = effect_->uniqueID;
    info.version = effect_->version;
    info.numPrograms = effect_->numPrograms;
    info.numParams = effect_->numParams;
    info.numInputs = effect_->numInputs;
    info.numOutputs = effect_->numOutputs;
    info.flags = effect_->flags;
    info.initialDelay = effect_->initialDelay;
    info.vstVersion = static_cast<int32_t>(dispatch(vst::effGetVstVersion));
    info.vendorVersion = static_cast<int32_t>(dispatch(vst::effGetVendorVersion));
    info.category = static_cast<int32_t>(dispatch(vst::effGetPlugCategory));
    info.effectName = text(vst::effGetEffectName);
    info.vendor = text(vst::effGetVendorString);
    info.product = text(vst::effGetProductString);
    info.programName = text(vst::effGetProgramName);
    return info;
}

void PluginHost::setup(double sampleRate, int32_t blockSize, SetupOrder order) {
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    timeInfo_ = vst::VstTimeInfo{};
    timeInfo_.sampleRate = sampleRate;
    timeInfo_.tempo = 120.0;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    timeInfo_.flags = vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstPpqPosValid |
                      vst::kVstTimeSigValid | vst::kVstBarsValid | vst::kVstNanosValid;
    auto configure = [&] {
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
        dispatch(vst::effSetBlockSize, 0, blockSize);
    };
    if (order == SetupOrder::RateFirst) configure();
    dispatch(vst::effOpen);
    if (order == SetupOrder::OpenFirst) configure();
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    resumed_ = true;
}

bool PluginHost::render(const std::vector<Note>& notes, double seconds, int channels, WavData& audio,
                        RenderStats& stats, std::string& error) {
    if (effect_ == nullptr || !resumed_) {
        error = "no plug-in is set up";
        return false;
    }
    if (effect_->processReplacing == nullptr || (effect_->flags & vst::effFlagsCanReplacing) == 0) {
        error = "the plug-in cannot process with replacing";
        return false;
    }
    const int64_t totalFrames = std::llround(seconds * sampleRate_);
    const int numOutputs = std::max(effect_->numOutputs, 0);
    const int numInputs = std::max(effect_->numInputs, 0);
    channels = std::clamp(channels, 1, std::max(numOutputs, 1));

    std::vector<std::vector<float>> inputs(numInputs, std::vector<float>(blockSize_, 0.0f));
    std::vector<std::vector<float>> outputs(numOutputs, std::vector<float>(blockSize_, 0.0f));
    std::vector<float*> inputPtrs, outputPtrs;
    for (auto& b : inputs) inputPtrs.push_back(b.data());
    for (auto& b : outputs) outputPtrs.push_back(b.data());

    std::vector<TimedEvent> events = scheduleNotes(notes, sampleRate_, totalFrames);
    // The event list: the record's head, then one pointer per event of the busiest block.
    std::vector<intptr_t> listStorage(2 + events.size() + 1, 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(listStorage.data());
    auto** slots = reinterpret_cast<vst::VstEvent**>(listStorage.data() + 2);

    audio = WavData{};
    audio.channels = channels;
    audio.sampleRate = static_cast<int>(std::lround(sampleRate_));
    audio.samples.assign(static_cast<size_t>(totalFrames) * channels, 0.0f);
    stats = RenderStats{};
    stats.peak.assign(channels, 0.0f);
    std::vector<double> sumSquares(channels, 0.0);

    size_t next = 0;
    rendering_ = true;
    auto started = std::chrono::steady_clock::now();
    for (int64_t pos = 0; pos < totalFrames; pos += blockSize_) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(blockSize_, totalFrames - pos));
        int32_t count = 0;
        while (next < events.size() && events[next].frame < pos + frames) {
            events[next].midi.deltaFrames = static_cast<int32_t>(events[next].frame - pos);
            slots[count++] = reinterpret_cast<vst::VstEvent*>(&events[next].midi);
            ++next;
        }
        timeInfo_.samplePos = static_cast<double>(pos);
        timeInfo_.ppqPos = pos / sampleRate_ * timeInfo_.tempo / 60.0;
        timeInfo_.barStartPos = std::floor(timeInfo_.ppqPos / 4.0) * 4.0;
        timeInfo_.nanoSeconds = pos / sampleRate_ * 1e9;
        if (count > 0) {
            list->numEvents = count;
            list->reserved = 0;
            dispatch(vst::effProcessEvents, 0, 0, list);
        }
        // A plug-in must write every output, so whatever it leaves shows.
        for (auto& b : outputs) std::fill(b.begin(), b.end(), std::numeric_limits<float>::quiet_NaN());
        effect_->processReplacing(effect_, inputPtrs.data(), outputPtrs.data(), frames);
        for (int c = 0; c < channels && c < numOutputs; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                float s = outputs[c][i];
                if (std::isnan(s)) {
                    ++stats.unwritten;
                    s = 0.0f;
                }
                audio.samples[static_cast<size_t>(pos + i) * channels + c] = s;
                stats.peak[c] = std::max(stats.peak[c], std::fabs(s));
                sumSquares[c] += double(s) * s;
            }
        }
    }
    stats.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rendering_ = false;
    stats.frames = totalFrames;
    stats.audioSeconds = totalFrames / sampleRate_;
    for (int c = 0; c < channels; ++c)
        stats.rms.push_back(totalFrames > 0 ? static_cast<float>(std::sqrt(sumSquares[c] / totalFrames))
                                            : 0.0f);
    return true;
}

void PluginHost::shutdown() {
    if (effect_ != nullptr) {
        if (resumed_) {
            dispatch(vst::effStopProcess);
            dispatch(vst::effMainsChanged, 0, 0);
        }
        dispatch(vst::effClose);
        effect_ = nullptr;
    }
    resumed_ = false;
    library_.close();
}

std::vector<std::string> PluginHost::canDoQuestions() const {
    std::lock_guard<std::mutex> hold(questionsLock_);
    return canDoQuestions_;
}

intptr_t VST_CALL PluginHost::hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                           intptr_t value, void* ptr, float opt) {
    PluginHost* host = effect != nullptr && effect->resvd1 != 0
                           ? reinterpret_cast<PluginHost*>(effect->resvd1)
                           : creatingHost.load();
    if (host == nullptr) return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

intptr_t PluginHost::answer(int32_t opcode, int32_t /*index*/, intptr_t /*value*/, void* ptr, float /*opt*/) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterCurrentId:
        return effect_ != nullptr ? effect_->uniqueID : 0;
    case vst::audioMasterWantMidi:
        return 1;
    case vst::audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&timeInfo_);
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr_t>(sampleRate_);
    case vst::audioMasterGetBlockSize:
        return blockSize_;
    case vst::audioMasterGetCurrentProcessLevel:
        return rendering_ ? vst::kVstProcessLevelRealtime : vst::kVstProcessLevelUser;
    case vst::audioMasterGetAutomationState:
        return 1; // off
    case vst::audioMasterGetVendorString:
        vst::copyText(static_cast<char*>(ptr), vst::kVstMaxVendorStrLen, "Mervalunda project");
        return 1;
    case vst::audioMasterGetProductString:
        vst::copyText(static_cast<char*>(ptr), vst::kVstMaxProductStrLen, "vsthost");
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1;
    case vst::audioMasterGetLanguage:
        return 1; // English
    case vst::audioMasterCanDo: {
        if (ptr == nullptr) return 0;
        std::string question(vst::readText(static_cast<const char*>(ptr), kTextBuffer));
        {
            std::lock_guard<std::mutex> hold(questionsLock_);
            canDoQuestions_.push_back(question);
        }
        static constexpr const char* kYes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                               "receiveVstEvents", "receiveVstMidiEvent"};
        for (const char* yes : kYes)
            if (question == yes) return 1;
        return 0;
    }
    case vst::audioMasterAutomate:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterUpdateDisplay:
    case vst::audioMasterIOChanged:
        return 1;
    default:
        return 0;
    }
}

} // namespace vsthost
