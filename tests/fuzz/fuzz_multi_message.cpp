// The multi editor's parameter messages as MIDI brings them: whatever the bytes, the decoder reads
// only within the payload (libFuzzer's buffer is exactly the message), refuses non-finite singles
// and names no voice outside the part's bound voices; applied to a part, a message writes nothing
// but the voices' four trims.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/auxeditors/MultiEditorModel.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"

namespace {

constexpr int32_t kVoices = 3;

// A part with three bound voices whose neighbours of the trims hold markers.
struct Part {
    Part() : patch(mv::NewPatchRecord()) {
        patch->LastVoice = kVoices - 1;
        for (int32_t i = 0; i < kVoices; ++i) {
            voices[i] = std::make_unique<mv::XVoice>();
            patch->BoundVoices[i] = voices[i].get();
        }
    }
    void mark() {
        for (auto& v : voices) {
            for (float& c : v->VoiceSpread) c = 1.5f;
            for (float& c : v->DummyDest) c = 2.5f;
        }
    }
    bool marksKept() const {
        for (const auto& v : voices) {
            for (float c : v->VoiceSpread)
                if (c != 1.5f) return false;
            for (float c : v->DummyDest)
                if (c != 2.5f) return false;
        }
        return true;
    }
    mv::XPatch* patch;
    std::unique_ptr<mv::XVoice> voices[kVoices];
};

} // namespace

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
    static Part part;
    part.mark();
    const int32_t written = mv::ApplyVoiceParameter(*part.patch, *m);
    if (written < 0 || written > kVoices || (!m->Numeric && written != 0)) std::abort();
    if (!part.marksKept()) std::abort();
    return 0;
}
