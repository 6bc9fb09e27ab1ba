// Arbitrary MIDI from a host: every 8 input bytes make one event (frame stamp, a size and type
// variant, four MIDI bytes); the events go through processEvents into a multi-mode engine whose
// eight parts all have voices, and a block is rendered. Nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/EngineTestKit.h"

namespace {

mvtest::EngineKit& engine() {
    // Closed at exit, before the process's shared tables go, so no worker outlives them.
    static mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    static const bool prepared = [] {
        for (int n = 1; n <= 8; ++n) kit.preparePart(n, true, n % 2 == 0, 16);
        return true;
    }();
    (void)prepared;
    return kit;
}

} // namespace

// The engine (and the process's tables) before the first input: it takes seconds under the
// sanitizers, which the run's time would otherwise pay.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mvtest::EngineKit& kit = engine();
    const size_t count = size / 8;
    std::vector<vst::VstMidiEvent> events(count);
    std::vector<char> block(sizeof(vst::VstEvents) + sizeof(void*) * (count + 2));
    auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
    auto** slots = reinterpret_cast<vst::VstEvent**>(block.data() + offsetof(vst::VstEvents, events));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = data + 8 * i;
        vst::VstMidiEvent& e = events[i];
        e.deltaFrames = int16_t(d[0] | d[1] << 8);
        e.type = (d[2] & 0x80) ? d[2] & 7 : vst::kVstMidiType;
        e.byteSize = (d[2] & 0x40) ? d[2] & 0x3F : int32_t(sizeof(vst::VstMidiEvent) - 8);
        for (int k = 0; k < 4; ++k) e.midiData[k] = char(d[4 + k]);
        slots[i] = reinterpret_cast<vst::VstEvent*>(&e);
    }
    list->numEvents = int32_t(count);
    kit.dispatch(vst::effProcessEvents, 0, 0, list);
    kit.renderOnly();
    return 0;
}
