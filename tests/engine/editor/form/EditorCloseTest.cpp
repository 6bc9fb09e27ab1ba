// A closed editor window gives its memory back: its pages and controls go, the registry keeps its
// names bound to the cells, and the next open builds the window again where it was.
#include "tests/engine/editor/support/EditorTestKit.h"

#include <cstdlib>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace mv;

struct Mode {
    const char* Name;
    std::string Engine;
};

const Mode kModes[] = {{"single", ""}, {"multi", edtest::kMultiEngine}};

void reopen(edtest::EditorEnv& env) {
    env.editor->open(nullptr);
    env.form = env.editor->EditorForm();
    env.pump();
}

void close(edtest::EditorEnv& env) {
    env.editor->close();
    env.pump();
}

#if defined(__GLIBC__)
// The in-use heap in bytes: deterministic enough on one thread to see a window's controls stay.
int64_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

// A sanitizer's allocator reports no heap through mallinfo2: a block taken must show.
bool heapReported() {
    const int64_t was = heapInUse();
    void* volatile block = std::malloc(size_t(4) << 20);
    const int64_t now = heapInUse();
    std::free(block);
    return now - was >= int64_t(4) << 20;
}

TEST(EditorClose, EveryCloseGivesTheWindowsHeapBack) {
    if (!heapReported()) GTEST_SKIP() << "this allocator does not report its heap in use";
    // The process-wide data the first window builds when it needs it (fonts, shared lists) stays.
    constexpr int64_t kFirstNeed = 2 << 20;
    constexpr int64_t kTolerance = 256 << 10;
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.Name);
        uitest::OffscreenApp ui;
        edtest::SoundEditorInstalled installed;
        guitest::UseSettings("");
        {
            mvtest::EngineKit kit(m.Engine);
            guitest::UseSettings("");
            auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
            ASSERT_NE(editor, nullptr);
            auto pump = [&] {
                while (ui.app->pump()) {}
            };
            const int64_t before = heapInUse();
            editor->open(nullptr);
            pump();
            const int64_t open = heapInUse();
            editor->close();
            pump();
            const int64_t closed = heapInUse();
            // What the window holds: the pages it shows are built, the others when they show.
            EXPECT_GT(open - closed, int64_t(2) << 20) << "the open window holds its pages";
            EXPECT_LT(closed - before, kFirstNeed);
            for (int round = 1; round <= 3; ++round) {
                editor->open(nullptr);
                pump();
                ASSERT_NE(editor->EditorForm(), nullptr);
                EXPECT_GT(heapInUse() - closed, int64_t(2) << 20) << "round " << round;
                editor->close();
                pump();
                EXPECT_LT(std::abs(heapInUse() - closed), kTolerance) << "round " << round;
            }
        }
        guitest::UseSettings();
    }
}

#endif

TEST(EditorClose, HostsReachEveryNameAtItsIndexThroughTheCellsWhileClosed) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.Name);
        edtest::EditorEnv env(m.Engine);
        ASSERT_NE(env.form, nullptr);
        const ParamList open = env.editor->Registry.Entries().Copy();
        // A slider with a cell of a range: set while closed, the reopened window shows the value.
        int32_t index = -1;
        for (size_t i = 1; i < open.size() && index < 0; ++i)
            if (const ParamCell* c = open[i].Binding.Cell;
                c && open[i].Binding.Slider && c->CellKind == ParamCell::Kind::Float && c->Min < c->Max)
                index = int32_t(i);
        ASSERT_GT(index, 0);
        close(env);
        EXPECT_EQ(env.editor->EditorForm(), nullptr);
        const auto closed = env.editor->Registry.Snapshot();
        ASSERT_EQ(closed->size(), open.size());
        for (size_t i = 0; i < open.size(); ++i) {
            ASSERT_EQ((*closed)[i].Name, open[i].Name) << "entry " << i;
            EXPECT_FALSE((*closed)[i].Binding.HasControl()) << open[i].Name;
            EXPECT_EQ((*closed)[i].Binding.Cell, open[i].Binding.Cell) << open[i].Name;
        }
        env.editor->SetParameter(index, 0.25f);
        const float closedValue = env.editor->GetParameter(index);
        EXPECT_NEAR(closedValue, 0.25f, 1e-3f) << open[size_t(index)].Name;
        reopen(env);
        ASSERT_NE(env.form, nullptr);
        // A page the window has not shown yet reads its cell; shown, its slider.
        EXPECT_NEAR(env.editor->GetParameter(index), closedValue, 1e-3f) << open[size_t(index)].Name;
        env.form->BuildAllPages();
        const ParamBinding b = env.editor->Registry.Entries()[size_t(index)].Binding;
        ASSERT_NE(b.Slider, nullptr) << open[size_t(index)].Name;
        EXPECT_NEAR(env.editor->GetParameter(index), closedValue, 1e-3f) << open[size_t(index)].Name;
    }
}

TEST(EditorClose, AWindowBuiltAgainShowsThePartAndPageItShowed) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    env.form->SwitchPart(2);
    env.clickButton(FilterPage);
    ASSERT_EQ(env.shownContainer(), int(FilterPage));
    close(env);
    reopen(env);
    ASSERT_NE(env.form, nullptr);
    EXPECT_EQ(env.form->ShownPart, 2);
    EXPECT_EQ(env.shownContainer(), int(FilterPage));
    EXPECT_TRUE(env.button(FilterPage).Down);
}

} // namespace
