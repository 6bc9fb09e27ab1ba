/*
 * Drives a single VST 2 plug-in from loading to unloading and renders notes through it into
 * interleaved samples. The calls go in the order load, setup, render: setup switches the plug-in
 * on and sets resumed_, which render demands and shutdown uses to decide whether there is anything
 * to switch off. Notes become a frame-sorted event list that render deals out block by block. The
 * sample rate and block size given to setup hold for the renders that follow.
 */
#include "tools/vsthost/PluginHost.h"

#include "host/audio/VstHostError.h"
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

constexpr size_t kTextBuffer = 256; // more than any plug-in text the interface names

// frame counts from the start of the render. The offset inside a block, deltaFrames, is filled in
// by render once the block is known.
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

// At 48000 Hz a note at 0.5 s starts on frame 24000. A start at or past the end is dropped with
// its release; a release past the end is left out, so that note sounds until the render stops.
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
        // The mask removes the channel, so 0x81 counts as a release just as 0x80 does.
        return (a.midi.midiData[0] & 0xF0) == 0x80 && (b.midi.midiData[0] & 0xF0) != 0x80;
    });
    return events;
}

} // namespace

PluginHost::PluginHost() {
    host_ = std::make_unique<dv::TVstHost>(1);
    host_->ProductString = "vsthost";
    host_->VendorString = "Mervalunda project";
    // The observer captures this, so the object must stay at its address; the deleted copy
    // operations see to that.
    host_->CanDoObserver = [this](std::string_view question) {
        std::lock_guard<std::mutex> hold(questionsLock_);
        canDoQuestions_.emplace_back(question);
    };
}

// The plug-in has to go before the members do. They are destroyed in reverse order, the lock and
// the question list ahead of host_, and the observer writes to both.
PluginHost::~PluginHost() {
    shutdown();
}

// Unloads the current plug-in first, so after a failed load the earlier one is gone too. A failure
// shows itself in two ways, as an exception or as a slot that is not loaded afterwards, and both
// end in an error text that begins with the path.
bool PluginHost::load(const std::string& path, std::string& error) {
    shutdown();
    try {
        plugin().LoadPluginDll(path);
    } catch (const dv::VstHostError& e) {
        // Matches the loader's message word for word. If that wording changes, the error falls
        // back to the general form.
        error = e.what() == std::string("DLL entry point not found")
                    ? path + ": no VSTPluginMain or main export"
                    : path + ": " + e.what();
        return false;
    }
    if (!plugin().Loaded()) {
        error = path + ": cannot be loaded or gives no VST 2 effect";
        return false;
    }
    return true;
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return plugin().VstDispatch(opcode, index, value, ptr, opt);
}

std::string PluginHost::parameterText(int32_t opcode, int32_t index) {
    // The plug-in gets only the pointer, not the size, so the buffer must be roomy. It starts
    // zeroed so that a plug-in that writes nothing leaves no stray text.
    std::array<char, kTextBuffer> text{};
    dispatch(opcode, index, 0, text.data());
    return std::string(vst::readText(text.data(), text.size()));
}

bool PluginHost::pinProperties(bool output, int32_t index, vst::VstPinProperties& properties) {
    // Cleared first, so that nothing from an earlier pin lingers if the plug-in leaves fields
    // unset.
    properties = vst::VstPinProperties{};
    return dispatch(output ? vst::effGetOutputProperties : vst::effGetInputProperties, index, 0,
                    &properties) != 0;
}

PluginInfo PluginHost::info() {
    PluginInfo info;
    vst::AEffect* e = effect();
    if (e == nullptr) return info;
    dv::TVstPlugin& p = plugin();
    info.file = p.DLLFileName();
    info.entry = p.EntryName();
    info.uniqueId = e->uniqueID;
    info.version = e->version;
    info.numPrograms = e->numPrograms;
    info.numParams = e->numParams;
    info.numInputs = e->numInputs;
    info.numOutputs = e->numOutputs;
    info.flags = e->flags;
    info.initialDelay = e->initialDelay;
    info.vstVersion = static_cast<int32_t>(dispatch(vst::effGetVstVersion));
    info.vendorVersion = p.GetVendorVersion();
    info.category = static_cast<int32_t>(dispatch(vst::effGetPlugCategory));
    info.effectName = p.GetEffectName();
    info.vendor = p.GetVendorString();
    info.product = p.GetProductString();
    info.programName = p.GetProgramName();
    return info;
}

// Needs a loaded plug-in. The host's tempo and time record are filled in before the plug-in is
// switched on, so they are ready if it asks for them while starting.
void PluginHost::setup(double sampleRate, int32_t blockSize, SetupOrder order) {
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    host_->SetBlockSize(blockSize);
    host_->SetTempo(120.0);
    host_->VstTimeInfo.SetSampleRate(sampleRate);
    host_->VstTimeInfo.ResetPosition();
    host_->VstTimeInfo.SetFlags(vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstTimeSigValid,
                                true);
    host_->VstTimeInfo.UpdateVstTimeInfo(0);
    if (order == SetupOrder::RateFirst) {
        plugin().SetSampleRate(static_cast<float>(sampleRate));
        plugin().SetBlockSize(blockSize);
    }
    plugin().SetActive(true); // effOpen, block size, sample rate, effMainsChanged 1
    // Sent after the plug-in is switched on; shutdown undoes the two steps in the opposite order.
    dispatch(vst::effStartProcess);
    resumed_ = true;
}

bool PluginHost::render(const std::vector<Note>& notes, double seconds, int channels, WavData& audio,
                        RenderStats& stats, std::string& error) {
    vst::AEffect* e = effect();
    if (e == nullptr || !resumed_) {
        error = "no plug-in is set up";
        return false;
    }
    // Both the function pointer and the flag are required, since the render loop has no other way
    // to process.
    if (e->processReplacing == nullptr || (e->flags & vst::effFlagsCanReplacing) == 0) {
        error = "the plug-in cannot process with replacing";
        return false;
    }
    const int64_t totalFrames = std::llround(seconds * sampleRate_);
    const int numOutputs = std::max(e->numOutputs, 0);
    const int numInputs = std::max(e->numInputs, 0);
    // The upper bound is at least 1 because clamp needs an ordered range. Asking for 4 channels of
    // a stereo plug-in gives 2; a plug-in without outputs gives one silent channel.
    channels = std::clamp(channels, 1, std::max(numOutputs, 1));

    // Each input and output the plug-in declares gets a buffer, also the outputs beyond channels,
    // because the plug-in may touch them all. The inputs stay silent.
    std::vector<std::vector<float>> inputs(numInputs, std::vector<float>(blockSize_, 0.0f));
    std::vector<std::vector<float>> outputs(numOutputs, std::vector<float>(blockSize_, 0.0f));
    std::vector<float*> inputPtrs, outputPtrs;
    for (auto& b : inputs) inputPtrs.push_back(b.data());
    for (auto& b : outputs) outputPtrs.push_back(b.data());

    std::vector<TimedEvent> events = scheduleNotes(notes, sampleRate_, totalFrames);
    // The event list: the record's head, then one pointer per event of the busiest block.
    std::vector<intptr_t> listStorage(2 + events.size() + 1, 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(listStorage.data());
    // The pointers start after numEvents and reserved, which take two pointer-sized words with
    // padding. There is room for all events at once, so the storage never grows inside the loop.
    auto** slots = reinterpret_cast<vst::VstEvent**>(listStorage.data() + 2);

    audio = WavData{};
    audio.channels = channels;
    audio.sampleRate = static_cast<int>(std::lround(sampleRate_));
    audio.samples.assign(static_cast<size_t>(totalFrames) * channels, 0.0f);
    stats = RenderStats{};
    stats.peak.assign(channels, 0.0f);
    std::vector<double> sumSquares(channels, 0.0);

    size_t next = 0;
    // Rendered unpaced into a file: an offline render, which a plug-in may take its time over.
    plugin().CurrentProcessLevel = vst::kVstProcessLevelOffline;
    // The measured time covers the whole loop, with the buffer filling and the statistics, not the
    // plug-in's work alone.
    auto started = std::chrono::steady_clock::now();
    for (int64_t pos = 0; pos < totalFrames; pos += blockSize_) {
        // The last block may be shorter: 1000 frames in blocks of 512 are rendered as 512 and 488.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(blockSize_, totalFrames - pos));
        int32_t count = 0;
        while (next < events.size() && events[next].frame < pos + frames) {
            // An event at frame 700 in the block that starts at 512 gets offset 188. Earlier
            // blocks have taken everything before pos, so the offset is never negative.
            events[next].midi.deltaFrames = static_cast<int32_t>(events[next].frame - pos);
            slots[count++] = reinterpret_cast<vst::VstEvent*>(&events[next].midi);
            ++next;
        }
        host_->VstTimeInfo.UpdateVstTimeInfo(frames);
        if (count > 0) {
            list->numEvents = count;
            list->reserved = 0;
            // Must precede ProcessReplacing, since the offsets count from the start of the block
            // about to be rendered. The list points into events, which must not be resized while
            // it is in use.
            dispatch(vst::effProcessEvents, 0, 0, list);
        }
        // A plug-in must write every output, so whatever it leaves shows.
        for (auto& b : outputs) std::fill(b.begin(), b.end(), std::numeric_limits<float>::quiet_NaN());
        plugin().ProcessReplacing(inputPtrs.data(), outputPtrs.data(), frames);
        for (int c = 0; c < channels && c < numOutputs; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                float s = outputs[c][i];
                // Replaced before the sums, as a single NaN would spoil the RMS of the whole
                // channel.
                if (std::isnan(s)) {
                    ++stats.unwritten;
                    s = 0.0f;
                }
                // Interleaved: in stereo, the right sample of frame 3 lands at index 3 * 2 + 1 =
                // 7.
                audio.samples[static_cast<size_t>(pos + i) * channels + c] = s;
                stats.peak[c] = std::max(stats.peak[c], std::fabs(s));
                sumSquares[c] += double(s) * s;
            }
        }
    }
    stats.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    plugin().CurrentProcessLevel = vst::kVstProcessLevelUnknown;
    stats.frames = totalFrames;
    stats.audioSeconds = totalFrames / sampleRate_;
    for (int c = 0; c < channels; ++c)
        stats.rms.push_back(totalFrames > 0 ? static_cast<float>(std::sqrt(sumSquares[c] / totalFrames))
                                            : 0.0f);
    return true;
}

// Can be called repeatedly and without a plug-in. The stop messages go out only after a setup, and
// resumed_ is cleared so they are not sent twice.
void PluginHost::shutdown() {
    if (effect() != nullptr && resumed_) {
        dispatch(vst::effStopProcess);
        dispatch(vst::effMainsChanged, 0, 0);
    }
    resumed_ = false;
    plugin().UnloadPluginDll();
}

void PluginHost::setProcessLevel(int32_t level) {
    plugin().CurrentProcessLevel = static_cast<uint8_t>(level);
}

vst::VstTimeInfo* PluginHost::timeInfo() {
    return host_->VstTimeInfo.Record();
}

std::vector<std::string> PluginHost::canDoQuestions() const {
    // Returns a copy made under the lock, so the caller can read it while plug-in threads add
    // more. The list is not cleared by load and grows over successive plug-ins.
    std::lock_guard<std::mutex> hold(questionsLock_);
    return canDoQuestions_;
}

} // namespace vsthost
