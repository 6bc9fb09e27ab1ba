#pragma once
// The GUI events a part posts to its editor window from the audio thread. The GUI toolkit
// installs the poster, which copies the payload into the window's event ring (and drops the
// event when the ring is full); until then nothing is posted.
#include <cstdint>

namespace mv {

enum PartGuiEventKind : int32_t {
    kGuiProgramChange = 9,     // value: bank LSB x 128 + program
    kGuiParameterMessage = 10, // value: the part slot; payload: the part's system-exclusive body
};

// (window, kind, value, payload, length, sender). Must not allocate, lock or block.
using GuiEventPoster = void (*)(void* window, int32_t kind, int32_t value, const void* payload,
                                int32_t length, void* sender);

// Installs the poster (null: none); returns the previous one. Install before engines run.
GuiEventPoster SetGuiEventPoster(GuiEventPoster poster);
void PostPartGuiEvent(void* window, int32_t kind, int32_t value, const void* payload, int32_t length,
                      void* sender);

} // namespace mv
