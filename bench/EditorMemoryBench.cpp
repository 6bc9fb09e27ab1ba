// What an instance's editor costs in memory: its editor opened, closed and opened again 20 times,
// then a second instance's editor beside it, offscreen (the editor test kit drives the window).
// In-use heap (mallinfo2) and resident memory (VmRSS, its anonymous part RssAnon) at each step,
// and what the first open and the second instance's window hold by owner. Run by hand:
//   build/bench/bench/editor_memory_bench
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PluginPaths.h"
#include "engine/editor/form/EditorOptionTexts.h"
#include "engine/editor/form/EditorPageParams.h"
#include "engine/editor/pages/EditorOptionLists.h"
#include "gui/EditorSettings.h"
#include "gui/XScrollBox.h"

#include <cxxabi.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// Walks two engines' editors through a fixed series of opens and closes, takes a snapshot of heap
// and resident memory at each step and prints it against the first one. The tables by owner come
// partly from walking the control tree and partly from subtracting snapshots, so they depend on
// the order of the steps. What needs a live window is gathered before that window closes, and its
// text is kept for printing at the end.
double heapMB() {
    // The second term adds blocks that malloc maps on their own, where large buffers usually land;
    // without it they would be missing. The result is in units of 1e6 bytes, whereas the resident
    // figures are in MiB.
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1e6;
}

// A line of /proc/self/status in MiB ("VmRSS:", "RssAnon:").
double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    // Reads word by word, so the key must include its colon. The number after it is in kB: "VmRSS:
    // 204800 kB" gives 200.0. A missing key or an unreadable file ends in 0.
    while (status >> word)
        if (word == key) {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
    return 0.0;
}

struct Step {
    double heap, rss, anon;
    // Braces evaluate from left to right, so the heap is read before the status file's streams
    // allocate anything.
    static Step now() { return {heapMB(), statusMiB("VmRSS:"), statusMiB("RssAnon:")}; }
};

// Anonymous memory appears only as a difference from base. A negative ms, the default, leaves the
// time cell out.
void row(const char* what, const Step& s, const Step& base, double ms = -1.0) {
    std::printf("| %-34s | %8.1f | %+8.1f | %8.1f | %+8.1f | %+8.1f |", what, s.heap, s.heap - base.heap,
                s.rss, s.rss - base.rss, s.anon - base.anon);
    if (ms >= 0.0) std::printf(" %7.1f |", ms);
    std::printf("\n");
}

size_t controlsUnder(const ui::Control& c) {
    size_t n = 1;
    for (const ui::Control* child : c.children()) n += controlsUnder(*child);
    return n;
}

// The controls of a page (its container and its randomizer companion) by kind: how many and the
// bytes of their own blocks (malloc_usable_size; what they allocate besides is not counted).
struct Tally {
    size_t count = 0, bytes = 0;
    void add(const ui::Control& c) {
        ++count;
        // The cast to void yields the address of the complete object, even if Control is not its
        // first base. That is the address malloc_usable_size needs, so a control counted here must
        // be a heap block of its own.
        bytes += malloc_usable_size(const_cast<void*>(dynamic_cast<const void*>(&c)));
    }
};

std::string kindOf(const ui::Control& c) {
    int status = 0;
    // The demangled name comes from malloc and is released with free once copied. If demangling
    // fails, the raw type name serves as the kind.
    char* name = abi::__cxa_demangle(typeid(c).name(), nullptr, nullptr, &status);
    std::string kind = status == 0 && name ? name : typeid(c).name();
    std::free(name);
    return kind;
}

void tallyUnder(const ui::Control& c, Tally& all, std::map<std::string, Tally>* kinds) {
    all.add(c);
    // A null map gives only the total; otherwise each control counts in the total and under its
    // own kind.
    if (kinds) (*kinds)[kindOf(c)].add(c);
    for (const ui::Control* child : c.children()) tallyUnder(*child, all, kinds);
}

template <class... A>
void appendf(std::string& out, const char* format, A... a) {
    // snprintf cuts a longer line at 255 characters, so a wider table row would lose its end.
    char line[256];
    std::snprintf(line, sizeof line, format, a...);
    out += line;
}

// Printed after the steps' table: the window goes at the first close.
std::string breakdown(const mv::TEditorForm& form) {
    std::string out;
    appendf(
        out,
        "| page (A's first open)  | controls | KB own | randomizer rows | KB own |\n|---|---|---|---|---|\n");
    std::map<std::string, Tally> kinds;
    Tally pages, companions;
    for (int32_t p = 0; p < mv::kEditorPages; ++p) {
        const mv::XScrollBox* box = form.PageContainers[size_t(p)];
        if (box == nullptr) continue;
        Tally own, companion;
        tallyUnder(*box, own, &kinds);
        // Companion rows have their own columns but share the kinds map, so the counts by kind add
        // up to pages and companions together.
        if (box->CompanionPage) tallyUnder(*box->CompanionPage, companion, &kinds);
        pages.count += own.count, pages.bytes += own.bytes;
        companions.count += companion.count, companions.bytes += companion.bytes;
        appendf(out, "| %-22s | %8zu | %6.0f | %15zu | %6.0f |\n", mv::EditorPageNames[size_t(p)], own.count,
                double(own.bytes) / 1e3, companion.count, double(companion.bytes) / 1e3);
    }
    appendf(out, "| all pages              | %8zu | %6.0f | %15zu | %6.0f |\n\n", pages.count,
            double(pages.bytes) / 1e3, companions.count, double(companions.bytes) / 1e3);
    appendf(out, "| control kind                    | count  | KB own |\n|---|---|---|\n");
    for (const auto& [kind, t] : kinds)
        appendf(out, "| %-31s | %6zu | %6.0f |\n", kind.c_str(), t.count, double(t.bytes) / 1e3);
    out += "\n";
    return out;
}

double msOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    uitest::OffscreenApp app;
    edtest::SoundEditorInstalled installed;
    auto pump = [&] {
        // Repeats until the app reports nothing left to do, so a snapshot is taken after the
        // pending window work.
        while (app.app->pump()) {}
    };
    guitest::UseSettings("");
    auto a = std::make_unique<mvtest::EngineKit>("");
    guitest::UseSettings("");
    auto* first = dynamic_cast<mv::XEditor*>(a->synth->Interface);
    if (first == nullptr) return 1;

    std::printf("| step (engine A, then B)            | heap MB  | d heap   | RSS MiB  | d RSS    | d anon   "
                "| open ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // Taken after the first printf, so the output buffer's allocation is already in the base and
    // not charged to the editor.
    const Step base = Step::now();
    row("engine A, no editor yet", base, base);
    // The pump is inside the timing, so an open includes the window work that follows it.
    double ms = msOf([&] {
        first->open(nullptr);
        pump();
    });
    const Step opened = Step::now();
    row("A's editor open (first)", opened, base, ms);

    // What the open window holds by owner.
    const mv::TEditorForm& form = *first->EditorForm();
    // Four bytes a pixel: a 1000 x 800 picture is 3.2 MB.
    const double bitmapMB = double(form.picture().width()) * form.picture().height() * 4 / 1e6;
    // The count and the breakdown read the live form, so both must come before the close.
    size_t controls = controlsUnder(form);
    const std::string byOwner = breakdown(form);
    first->close();
    pump();
    const Step closed = Step::now();
    row("A's editor closed", closed, base);
    // What the heap still holds after the first close, beyond the base, is taken as kept for the
    // process.
    const double shared = closed.heap - base.heap;
    const Step beforeLists = Step::now();
    double listsMB = 0.0;
    {
        mv::EditorOptionTexts texts;
        mv::BuildControllerTexts(texts);
        mv::BuildWaveTexts(texts, mv::CurrentPluginPaths().ModuleFolder);
        mv::BuildEnvelopeTexts(texts);
        mv::EditorOptionLists lists;
        const mv::XEditorSettings& s = mv::EditorSettings();
        mv::BuildOptionLists(lists, mv::EditorOptionInputs{s.ComboSort, texts.UserWaveItems,
                                                           texts.ContourItems, texts.ControllerCodeItems});
        mv::BuildEffectTexts(texts, lists);
        // Read while the texts and lists are still alive; the scope then frees them, so this extra
        // set does not weigh on the reopen figures.
        listsMB = heapMB() - beforeLists.heap;
    }

    Step last = closed;
    double worstBack = 0.0, openMs = 0.0;
    for (int i = 1; i <= 20; ++i) {
        openMs += msOf([&] {
            first->open(nullptr);
            pump();
        });
        first->close();
        pump();
        last = Step::now();
        // Starts at 0, so a heap that stays below the first close reports +0.00 and not a negative
        // value.
        worstBack = std::max(worstBack, last.heap - closed.heap);
        if (i == 1 || i == 20)
            row(i == 1 ? "A closed after reopen 1" : "A closed after reopen 20", last, base);
    }
    const double reopenMs = openMs / 20;
    auto b = std::make_unique<mvtest::EngineKit>("");
    guitest::UseSettings("");
    auto* second = dynamic_cast<mv::XEditor*>(b->synth->Interface);
    const Step engineB = Step::now();
    row("engine B made", engineB, base);
    // A's editor is opened again first, so the difference between the next two snapshots is B's
    // window alone.
    first->open(nullptr);
    pump();
    const Step aOpen = Step::now();
    row("A's editor open", aOpen, base);
    ms = msOf([&] {
        second->open(nullptr);
        pump();
    });
    const Step bOpen = Step::now();
    row("B's editor open beside A's", bOpen, base, ms);
    // B's window by owner: its bitmaps, and its controls' bindings as a registry of its own makes
    // them beside the process's list (the table and the copy readers take).
    const mv::TEditorForm& formB = *second->EditorForm();
    const double bitmapBMB = 2.0 * formB.picture().width() * formB.picture().height() * 4 / 1e6;
    // The null test comes first, as the right side dereferences the pointer.
    const bool sharesList = second->SharedParams() && second->Registry.Shares(*second->SharedParams()->Names);
    double bindingsMB = 0.0;
    size_t boundControls = 0;
    {
        // Fetched before the heap reading, so the shared list itself is not counted as bindings.
        const auto params =
            mv::SharedPageParams(mv::CurrentPageParamsKey(double(b->synth->Values.MaxWindow)));
        const double before = heapMB();
        mv::ParamRegistry beside;
        beside.Share(mv::SharedNames(params));
        const mv::ParamTable bound = second->Registry.Entries();
        for (size_t i = 0; i < bound.size(); ++i)
            if (const mv::ParamBinding binding = bound[i].Binding; binding.HasControl()) {
                beside.BindControl(int32_t(i), binding);
                ++boundControls;
            }
        beside.Publish();
        // The second registry is still alive here and holds the same bindings as B's, so the
        // growth is what one such set costs.
        bindingsMB = heapMB() - before;
    }
    second->close();
    first->close();
    pump();
    row("both closed", Step::now(), base);

    std::printf("\n%s", byOwner.c_str());
    std::printf("| owner (A's first open)             | MB      |\n|---|---|\n");
    // The remainder after the other owners: with 60 MB open, 20 closed, a 3.2 MB picture and 5 MB
    // of lists it is 60 - 20 - 6.4 - 5 = 28.6. Whatever else the close released falls in this row
    // too.
    std::printf("| controls (%6zu)                   | %7.1f |\n", controls,
                opened.heap - closed.heap - 2 * bitmapMB - listsMB);
    std::printf("| bitmaps (window picture, surface)  | %7.1f |\n", 2 * bitmapMB);
    std::printf("| option lists and texts             | %7.1f |\n", listsMB);
    std::printf("| kept once per process (fonts, shared lists) | %7.1f |\n", shared);
    std::printf("\n");
    std::printf("| owner (B's window beside A's)      | MB      |\n|---|---|\n");
    std::printf("| bitmaps (window picture, surface)  | %7.1f |\n", bitmapBMB);
    std::printf("| control bindings (%5zu, beside the list) | %7.2f |\n", boundControls, bindingsMB);
    // Also a remainder, from the snapshots before and after B's open, so an error in the bitmap or
    // binding figures shifts it by the same amount.
    std::printf("| controls and the rest              | %7.1f |\n",
                bOpen.heap - aOpen.heap - bitmapBMB - bindingsMB);
    std::printf("| parameter list (names, cells)      | %7s |\n", sharesList ? "shared" : "copied");
    std::printf("\n");
    std::printf("second editor adds %.1f MB heap, %.1f MiB RSS; reopen %.1f ms on average\n",
                bOpen.heap - aOpen.heap, bOpen.rss - aOpen.rss, reopenMs);
    std::printf("20 reopens: heap at most %+.2f MB over the first close; RSS %+.1f MiB\n", worstBack,
                last.rss - closed.rss);

    // The engines go while the app and the installed editor, declared earlier in main, still
    // exist.
    b.reset();
    a.reset();
    guitest::UseSettings();
}
