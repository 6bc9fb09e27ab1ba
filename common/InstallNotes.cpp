#include "common/InstallNotes.h"

namespace mv {
namespace {

// Noted slots not written yet; a slot joins once (its Noted flag) and leaves when written.
std::atomic<XInstallNote*> pending{nullptr};

} // namespace

void NoteUninstalled(XInstallNote& note) noexcept {
    if (note.Noted.exchange(true, std::memory_order_acq_rel)) return;
    XInstallNote* head = pending.load(std::memory_order_relaxed);
    do note.Next = head;
    while (!pending.compare_exchange_weak(head, &note, std::memory_order_release, std::memory_order_relaxed));
}

void WriteInstallNotes(void (*write)(std::string_view line)) {
    // Taking the whole list leaves concurrent notes a fresh one; each slot is on a list once.
    for (XInstallNote* n = pending.exchange(nullptr, std::memory_order_acquire); n != nullptr;) {
        XInstallNote* next = n->Next;
        write(std::string(n->Table) + "." + n->Entry + " used before it was installed");
        n = next;
    }
}

XInstallNote* SetAsideInstallNotes() noexcept {
    return pending.exchange(nullptr, std::memory_order_acq_rel);
}

void RestoreInstallNotes(XInstallNote* aside) noexcept {
    for (XInstallNote* n = pending.exchange(nullptr, std::memory_order_acq_rel); n != nullptr;) {
        XInstallNote* next = n->Next;
        n->Next = nullptr;
        n->Noted.store(false, std::memory_order_release);
        n = next;
    }
    pending.store(aside, std::memory_order_release);
}

void ListIfMissing(bool installed, const XInstallNote& note, std::vector<std::string>& missing) {
    if (!installed) missing.push_back(std::string(note.Table) + "." + note.Entry);
}

} // namespace mv
