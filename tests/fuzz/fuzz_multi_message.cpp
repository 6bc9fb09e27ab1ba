// The multi editor's parameter messages as MIDI brings them: whatever the bytes, the decoder reads
// only within the payload (libFuzzer's buffer is exactly the message), refuses non-finite singles
// and names no voice outside the part's bound voices.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/auxeditors/MultiEditorModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const auto m = mv::DecodeParameterMessage(data, int32_t(size));
    if (!m) return 0;
    if (m->Type != 'I' && m->Type != 'S') std::abort();
    if (m->Type == 'S' && !std::isfinite(m->Single)) std::abort();
    for (int32_t last : {-1, 0, 7, 31}) {
        const mv::VoiceSpan s = mv::NumericMessageVoices(*m, last);
        if (s.First <= s.Last && (s.First < 0 || s.Last > last)) std::abort();
    }
    return 0;
}
