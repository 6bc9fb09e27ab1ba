#pragma once
// Lower layers call upward through tables of function pointers that higher layers fill at
// start-up. A slot used before anything was installed in it does nothing (or its placeholder
// runs), which hides a wiring fault; so the use is noted, and written to the log once per slot
// per process.
//
// Noting is safe on the audio thread: one atomic exchange and a lock-free push onto a list of
// static notes, nothing allocated, locked or written. The lines are written later by
// WriteInstallNotes, from a thread that may log (the engine does it after its first open and
// when it closes).
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

// One slot of one table; lives as long as the process (a static of the table's module).
struct XInstallNote {
    const char* Table;
    const char* Entry;
    std::atomic<bool> Noted{false};
    XInstallNote* Next = nullptr;

    constexpr XInstallNote(const char* table, const char* entry) : Table(table), Entry(entry) {}
    XInstallNote(const XInstallNote&) = delete;
    XInstallNote& operator=(const XInstallNote&) = delete;
};

// The notes of a table whose slots are named by a list, built without code at load time.
template <size_t N>
struct XInstallNotes {
    XInstallNote Slot[N];
    XInstallNote& operator[](size_t i) { return Slot[i]; }
    const XInstallNote& operator[](size_t i) const { return Slot[i]; }
};
template <size_t N, size_t... I>
constexpr XInstallNotes<N> MakeInstallNotes(const char* table, const char* const (&entries)[N],
                                            std::index_sequence<I...>) {
    return {{XInstallNote{table, entries[I]}...}};
}
template <size_t N>
constexpr XInstallNotes<N> MakeInstallNotes(const char* table, const char* const (&entries)[N]) {
    return MakeInstallNotes(table, entries, std::make_index_sequence<N>{});
}

// Notes a use of the slot while it is not installed; later uses of the same slot add nothing.
void NoteUninstalled(XInstallNote& note) noexcept;

// The entry as the caller tests it: a null entry is noted first.
template <class F>
F Installed(F entry, XInstallNote& note) noexcept {
    if (!entry) NoteUninstalled(note);
    return entry;
}

// "<Table>.<Entry> used before it was installed": each noted slot's line, once per process,
// handed to write (a line without its end). Not on the audio thread.
void WriteInstallNotes(void (*write)(std::string_view line));

// Code that runs on placeholders on purpose for a while (a test of one module) keeps its uses out
// of the log: SetAsideInstallNotes takes the notes not written yet off the list, and
// RestoreInstallNotes forgets the notes made since (their slots note again at their next use) and
// puts the ones set aside back, in their order. Not while another thread may note.
XInstallNote* SetAsideInstallNotes() noexcept;
void RestoreInstallNotes(XInstallNote* aside) noexcept;

// Adds "<Table>.<Entry>" to missing when the slot is not installed.
void ListIfMissing(bool installed, const XInstallNote& note, std::vector<std::string>& missing);

} // namespace mv
