// The embedding interface's audio, MIDI and state exports. Each goes through the entry a VST 2
// host would call, so the engine guards them the same way (a failure while rendering leaves
// silence, a failing call answers 0).
//
// Threads: the audio and MIDI functions belong to the embedding program's audio thread and
// allocate nothing; the rate, block size and state functions belong to its GUI thread.
#include "engine/EmbeddingHandle.h"
#include "engine/plugin/XSynthesizer.h"

#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"

#include <algorithm>
#include <cstdint>

namespace {

using mv::EngineOf;

vst::AEffect* effectOf(void* handle) {
    mv::XSynthesizer* synth = EngineOf(handle);
    return synth ? synth->getAeffect() : nullptr;
}

intptr_t dispatch(void* handle, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    vst::AEffect* effect = effectOf(handle);
    return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

// One short message as the own host sends it: a zeroed record of the size of its private
// system-exclusive events.
struct EmbeddedMidiRecord {
    vst::VstMidiEvent event;
    char rest[68];
};
static_assert(sizeof(EmbeddedMidiRecord) == 100);

// A program that asked for two outputs gets the ten mixed: each pair's left into the left, each
// right into the right, so nothing a part is routed to is lost.
void processMixed(mv::XSynthesizer& synth, float** inputs, float** outputs, int32_t frames) {
    vst::AEffect* effect = synth.getAeffect();
    const int32_t channels = synth.OutputChannels();
    float* rendered[mv::XSynthesizer::kMultiOutputs];
    for (int32_t c = 0; c < channels; ++c)
        rendered[c] = synth.EmbeddedMix.data() + size_t(c) * mv::kEmbeddedMixFrames;
    float* in[mv::XSynthesizer::kInputs];
    float* left = outputs[0];
    float* right = outputs[1];
    // A block longer than the room renders in parts (a message stamped past the room's end then
    // sounds at its last frame, as one past a block's end does).
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, mv::kEmbeddedMixFrames);
        for (int c = 0; c < mv::XSynthesizer::kInputs; ++c)
            in[c] = inputs && inputs[c] ? inputs[c] + done : nullptr;
        effect->processReplacing(effect, inputs ? in : nullptr, rendered, n);
        for (int32_t k = 0; k < n; ++k) {
            float l = rendered[0][k], r = rendered[1][k];
            for (int32_t c = 2; c + 1 < channels; c += 2) {
                l += rendered[c][k];
                r += rendered[c + 1][k];
            }
            if (left) left[done + k] = l;
            if (right) right[done + k] = r;
        }
        done += n;
    }
}

} // namespace

extern "C" {

// ---- Audio and MIDI -------------------------------------------------------------------------------

// Writes exactly the channels the engine said at its creation: ten, or two when mixed.
MV_EXPORT void ProcessAudio(void* handle, float** inputs, float** outputs, int32_t frames) {
    mv::XSynthesizer* synth = EngineOf(handle);
    if (synth == nullptr || outputs == nullptr || frames <= 0) return;
    if (synth->EmbeddedOutputs == synth->OutputChannels()) {
        vst::AEffect* effect = synth->getAeffect();
        effect->processReplacing(effect, inputs, outputs, frames);
    } else {
        processMixed(*synth, inputs, outputs, frames);
    }
}

MV_EXPORT void ProcessEvents(void* handle, vst::VstEvents* events) {
    if (events != nullptr) dispatch(handle, vst::effProcessEvents, 0, 0, events, 0.0f);
}

MV_EXPORT void ProcessEvent(void* handle, uint8_t status, uint8_t data1, uint8_t data2) {
    if (handle == nullptr) return;
    EmbeddedMidiRecord record{};
    record.event.type = vst::kVstMidiType;
    record.event.byteSize = sizeof(EmbeddedMidiRecord);
    record.event.midiData[0] = char(status);
    record.event.midiData[1] = char(data1);
    record.event.midiData[2] = char(data2);
    vst::VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&record.event);
    ProcessEvents(handle, &list);
}

MV_EXPORT void NoteOn(void* handle, uint8_t channel, uint8_t note, uint8_t velocity) {
    ProcessEvent(handle, uint8_t(channel | 0x90), note, velocity);
}

MV_EXPORT void NoteOff(void* handle, uint8_t channel, uint8_t note, uint8_t velocity) {
    ProcessEvent(handle, uint8_t(channel | 0x80), note, velocity);
}

MV_EXPORT void SetSampleRate(void* handle, int32_t rate) {
    dispatch(handle, vst::effSetSampleRate, 0, 0, nullptr, float(rate));
}

MV_EXPORT void SetBlockSize(void* handle, int32_t size) {
    dispatch(handle, vst::effSetBlockSize, 0, size, nullptr, 0.0f);
}

MV_EXPORT void SetTempo(void* handle, float beatsPerMinute) {
    if (mv::XSynthesizer* synth = EngineOf(handle)) synth->ApplyTempo(beatsPerMinute);
}

// ---- State ----------------------------------------------------------------------------------------

// The multi setup as a bank; the data stays the engine's until its next chunk or its end.
MV_EXPORT int32_t GetChunkData(void* handle, void** data) {
    if (data == nullptr) return 0;
    *data = nullptr;
    return int32_t(dispatch(handle, vst::effGetChunk, 0, 0, data, 0.0f));
}

MV_EXPORT void SetChunkData(void* handle, void* data, int32_t size) {
    dispatch(handle, vst::effSetChunk, 0, size, data, 0.0f);
}

} // extern "C"
