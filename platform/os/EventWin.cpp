/*
 * Forwards the event operations to a Win32 event object, created in the constructor and closed in
 * the destructor.
 */
#include <windows.h>

#include <new>

#include "platform/os/Event.h"

namespace os {

Event::Event(bool manualReset, bool signalled)
    : handle_(CreateEventW(nullptr, manualReset ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr)) {
    if (handle_ == nullptr) throw std::bad_alloc();
}

Event::~Event() {
    CloseHandle(handle_);
}

void Event::set() {
    SetEvent(handle_);
}

void Event::reset() {
    ResetEvent(handle_);
}

bool Event::wait(int timeoutMs) {
    DWORD ms = timeoutMs < 0 ? INFINITE : DWORD(timeoutMs);
    // A timeout and a failed wait both give false.
    return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0;
}

} // namespace os
