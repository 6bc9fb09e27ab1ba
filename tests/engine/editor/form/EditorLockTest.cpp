// The editor's part lock and edit cycle against the engine's lock counters.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PartNumbers.h"
#include "engine/core/PartRender.h"
#include "engine/core/PluginPaths.h"
#include "gui/NameValueList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using edtest::EditorEnv;

constexpr int32_t kAll = mv::TEditorForm::kAllPages; // every page

// Part numbers start at 1 while Parts is indexed from 0, hence the minus one. The value is a
// nesting count, so tests compare it with one read earlier.
int32_t lockOf(mv::XSynthCore& s, int part) {
    return s.Parts[part - 1]->Patch->EditLock.load();
}

TEST(EditorLock, LockingAPartLocksTheRecordsOfItsEngineOnly) {
    EditorEnv env(edtest::kMultiEngine);
    mv::XSynthCore& s = env.synth();
    ASSERT_EQ(s.PartCount, 8);
    // The indexes are positions in this array, not part numbers: before[1] is part 2 and before[3]
    // is part 6.
    const int32_t before[] = {lockOf(s, 1), lockOf(s, 2), lockOf(s, 3), lockOf(s, 6)};
    env.form->LockPart(6);
    EXPECT_EQ(lockOf(s, 6), before[3] + 1);
    EXPECT_EQ(lockOf(s, 2), before[1] + 1) << "parts 2 and 6 share engine 2";
    EXPECT_EQ(lockOf(s, 1), before[0]);
    EXPECT_EQ(lockOf(s, 3), before[2]);
    env.form->LockPart(2); // nests
    // Part 6 is released first although part 2 was locked last. Both calls count on the same
    // engine's records, so after this unlock part 2 still stands one above its start, and only the
    // second unlock brings both parts back.
    env.form->UnlockPart(6);
    EXPECT_EQ(lockOf(s, 2), before[1] + 1);
    env.form->UnlockPart(2);
    EXPECT_EQ(lockOf(s, 2), before[1]);
    EXPECT_EQ(lockOf(s, 6), before[3]);
}

TEST(EditorLock, AnUnlockWithoutALockLeavesTheCountersAtZero) {
    EditorEnv env(edtest::kMultiEngine);
    ASSERT_EQ(lockOf(env.synth(), 4), 0);
    // A counter taken down to -1 here would make the next lock end at 0, which reads as unlocked.
    // The lock and unlock pair below checks that the counting still balances afterwards.
    env.form->UnlockPart(4);
    EXPECT_EQ(lockOf(env.synth(), 4), 0);
    env.form->LockPart(4);
    env.form->UnlockPart(4);
    EXPECT_EQ(lockOf(env.synth(), 4), 0);
}

TEST(EditorLock, AnEditRunsLockedAndUnlocksAlsoWhenItFails) {
    EditorEnv env(edtest::kMultiEngine);
    env.clickButton(mv::Part3Page);
    ASSERT_EQ(env.form->ShownPart, 3);
    // Starting at -1 makes the check below fail as well when the edit never runs, since neither -1
    // nor an unlocked 0 is greater than 0.
    int32_t inside = -1;
    env.form->ApplyPatchEdit(
        true, [&] { inside = lockOf(env.synth(), 3); }, kAll, kAll);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(lockOf(env.synth(), 3), 0);
    // The exception has to reach the caller and the lock has to be given back on the way out; a
    // count left behind would keep part 3 locked for good.
    EXPECT_THROW(env.form->ApplyPatchEdit(
                     false, [] { throw std::runtime_error("edit failed"); }, kAll, kAll),
                 std::runtime_error);
    EXPECT_EQ(lockOf(env.synth(), 3), 0);
    // An empty edit still prepares and rebinds without leaving a lock behind.
    env.form->ApplyPatchEdit(false, {}, kAll, kAll);
    EXPECT_EQ(lockOf(env.synth(), 3), 0);
}

// A clock that moves 100 ms at every reading, so the give-up comes after a few rounds.
struct SteppingClock {
    int64_t now = 0;
    int32_t readings = 0;
    mv::PartLockWait wait() {
        mv::PartLockWait w;
        // Time advances before it is returned: the first reading gives 100 ms and the eleventh
        // 1100 ms. A limit of one second counted from the first reading is therefore reached at
        // the eleventh, without any real waiting.
        w.NowNs = [this] {
            ++readings;
            return now += 100'000'000;
        };
        // The pause returns at once, so only the readings move the time and the number of rounds
        // does not depend on the machine's speed.
        w.Pause = [](int64_t) {};
        return w;
    }
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EditorLock, ARendererHeldBusyMakesTheLockGiveUpAndTheEditWaitsForTheNextIdle) {
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi" : "single");
        EditorEnv env(multi ? edtest::kMultiEngine : "");
        mv::XSynthCore& s = env.synth();
        const int part = multi ? 2 : 1;
        // The multi editor opens on part 1, so part 2 has to be shown first: ApplyPatchEdit takes
        // no part number, and the busy flag set below belongs to the engine of this part.
        if (multi) env.clickButton(mv::Part2Page);
        ASSERT_EQ(env.form->ShownPart, part);
        EXPECT_EQ(env.form->LockWait.LimitNs, 1'000'000'000) << "the editor gives up after one second";
        SteppingClock clock;
        env.form->LockWait = clock.wait();
        const int32_t before = lockOf(s, part);
        auto& busy = s.Engine(mv::EngineOfPart(part)).busy;
        busy.store(1); // the renderer never leaves its block
        int edits = 0;
        env.form->ApplyPatchEdit(
            true, [&] { ++edits; }, kAll, kAll);
        EXPECT_EQ(edits, 0) << "no edit while the renderer may read the part";
        EXPECT_EQ(lockOf(s, part), before) << "the counters went back";
        // Ten to twelve readings are one second in steps of 100 ms, with one reading of slack
        // either way for how the wait loop counts its start and end.
        EXPECT_GE(clock.readings, 10);
        EXPECT_LE(clock.readings, 12);
        // The second edit adds 10 where the first adds 1, so the total tells which ones ran: 11 is
        // each exactly once, while 12 or 21 would mean that one of them ran twice.
        env.form->ApplyPatchEdit(
            true, [&] { edits += 10; }, kAll, kAll);
        env.editor->idle(); // still busy: the edits keep waiting
        EXPECT_EQ(edits, 0);
        const std::string log = fileText(mv::CurrentPluginPaths().LogFilePath);
        // Two edits and an idle call have met the busy renderer by now, yet the log may hold the
        // message only once. The search moves on by one character after each hit until nothing
        // more is found.
        size_t lines = 0;
        for (size_t at = log.find("stayed busy"); at != std::string::npos;
             at = log.find("stayed busy", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << "logged once:\n" << log;
        busy.store(0);
        env.editor->idle();
        EXPECT_EQ(edits, 11) << "both edits ran, once each, in one full cycle";
        EXPECT_EQ(lockOf(s, part), before);
        // A further idle call must find nothing waiting, otherwise the total would grow beyond 11.
        env.editor->idle();
        EXPECT_EQ(edits, 11);
        // Without a busy renderer the lock takes no time at all.
        clock.readings = 0;
        ASSERT_TRUE(env.form->LockPart(part));
        EXPECT_EQ(lockOf(s, part), before + 1);
        env.form->UnlockPart(part);
        // One reading is allowed for taking a start time; a second would mean that the lock
        // entered its wait although the renderer was free.
        EXPECT_LE(clock.readings, 1);
    }
}

TEST(EditorRefresh, AFullRefreshBindsTheNewPartAndAppliesItsFolds) {
    EditorEnv env(edtest::kMultiEngine);
    edtest::SliderPage page(env);
    mv::XSynthCore& s = env.synth();
    mv::XPatch& third = *s.Parts[2]->Patch;
    third.Volume = 33.0f;
    ASSERT_NE(third.SectionList, nullptr);
    // The fold is written straight into part 3's data while part 1 is shown, so the slider can
    // only learn of it through the refresh that SwitchPart makes.
    mv::SetListValue(*third.SectionList, "Test", "0");
    env.clickButton(mv::OscPage);
    ASSERT_TRUE(page.slider->GetVisible());
    env.form->SwitchPart(3);
    EXPECT_FLOAT_EQ(page.slider->Value, 33.0f);
    EXPECT_FALSE(page.slider->GetVisible()) << "part 3 keeps the section folded";
    env.form->SwitchPart(1);
    EXPECT_FLOAT_EQ(page.slider->Value, s.Parts[0]->Patch->Volume);
    EXPECT_TRUE(page.slider->GetVisible());
}

TEST(EditorRefresh, APageRangeRefreshesOnlyItsPages) {
    EditorEnv env(edtest::kMultiEngine);
    edtest::SliderPage page(env); // on Osc/Main
    mv::XPatch& fourth = *env.synth().Parts[3]->Patch;
    fourth.Volume = 44.0f;
    const struct {
        int first, last;
    } cases[] = {{mv::AuxOscPage, kAll}, {mv::WT1Page, mv::WT4Page}, {0, 1}, {mv::OscPage, kAll}};
    for (const auto& c : cases) {
        // Each round starts with part 1's values on all pages; without this a 44 left by an
        // earlier round would hide what the range under test did.
        env.form->RefreshPages(false, env.synth().Parts[0]->Patch, kAll, kAll);
        env.form->RefreshPages(false, &fourth, c.first, c.last);
        // Only the range that starts at Osc/Main may bring the 44 to the slider. The one from
        // AuxOscPage to kAll must leave it alone, so kAll as the last page does not widen a range
        // to the pages before its first.
        EXPECT_EQ(page.slider->Value == 44.0f, c.first == mv::OscPage) << c.first << ".." << c.last;
    }
}

// A window kept over a close (a detached one stays; a closed child window is built again).
TEST(EditorRefresh, AReopenRefreshesThePagesOnlyAfterTheHostSetAChunk) {
    EditorEnv env(edtest::kMultiEngine, "Detached=1\r\n");
    edtest::SliderPage page(env);
    mv::XPatch& first = *env.synth().Parts[0]->Patch;
    for (const bool chunk : {false, true}) {
        env.editor->close();
        // The two rounds use different volumes, so the slider cannot match in the second round
        // through a value left from the first.
        first.Volume = chunk ? 61.0f : 51.0f;
        env.synth().ChunkApplied = chunk;
        env.editor->open(nullptr);
        env.pump();
        EXPECT_EQ(page.slider->Value == first.Volume, chunk) << "chunk " << chunk;
    }
}

// The engine lock keeps only the renderers out, so a host thread's call that finds a part the
// renderer silenced leaves clearing it to the thread that edits: the window's while it shows,
// else the drain thread. The call logs it at once; the part is cleared by that thread.
TEST(EditorLock, ASilencedPartIsClearedByTheEditorsThreadNotByTheHostsCall) {
    for (const bool showing : {true, false}) {
        SCOPED_TRACE(showing ? "window shows" : "window closed");
        EditorEnv env;
        ASSERT_NE(env.form, nullptr);
        if (!showing) env.editor->close();
        std::atomic<int32_t>& silenced = env.synth().Parts[0]->Patch->Render.Silenced;
        silenced.store(1); // as the renderer's last guard leaves it
        // The call comes from a thread of its own, as a host's may. Joining it first means that
        // the check below sees the state the finished call left.
        std::thread host([&] { env.kit().dispatch(vst::effGetVendorVersion); });
        host.join();
        if (showing) {
            EXPECT_EQ(silenced.load(), 2) << "logged, and not cleared on the host's thread";
            env.advance(50);
        }
        // The clearing thread works in its own time, so the state is polled, up to 2000 times with
        // 1 ms between. The bound turns a part that is never cleared into a failed check instead
        // of a hang.
        for (int k = 0; k < 2000 && silenced.load() != mv::kSilenceCleared; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(silenced.load(), mv::kSilenceCleared);
    }
}

} // namespace
