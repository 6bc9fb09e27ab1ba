// The patch utility commands: the block copies on a real part record (routes follow the block,
// modes translate), then in the window, where each runs in ApplyPatchEdit's locked edit step.
#include "engine/core/PartNumbers.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorUtilities.h"
#include "engine/patch/PatchOptimizer.h"
#include "gui/XButton.h"
#include "gui/XParamSlider.h"
#include "gui/XSlider.h"

#include "tests/engine/editor/support/EditorTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

// Pins the sizes of the pair lists that the block copies use to renumber routes. Adding or
// dropping a pair changes a count here, so a table can't change length unnoticed; what the pairs
// do is tested in the cases below.
TEST(EditorUtilities, TheRemapTablesHaveTheirPairs) {
    EXPECT_EQ(OscillatorDestinationPairs().size(), 80u);
    EXPECT_EQ(OscillatorSourcePairs().size(), 12u);
    EXPECT_EQ(FilterDestinationPairs().size(), 22u);
    EXPECT_EQ(FilterSourcePairs().size(), 4u);
}

// Calls the copy functions directly on part 1's record, with no window and no edit lock. Each case
// fills a few fields, copies once and reads the same record back, so it shows both what arrived in
// the target block and what was left in the source block.
TEST(EditorUtilities, CopiesMoveTheBlockWithItsRoutesAndModes) {
    mvtest::EngineKit kit(edtest::kMultiEngine);
    XPatch& p = *kit.synth->Parts[0]->Patch;
    const struct {
        const char* what;
        std::function<void(XPatch&)> setup;
        // A plain function pointer is enough, as the copies are free functions; setup and check
        // take lambdas.
        void (*copy)(XPatch&);
        std::function<void(const XPatch&)> check;
    } cases[] = {
        {"Triangle has no aux mode", [](XPatch& x) { x.OscMode = 15; }, &CopyOscillatorsToAux,
         [](const XPatch& x) {
             // A mode with no counterpart in the target block arrives as 0. The copy also resets
             // the source mode, so 15 is gone from the main block too.
             EXPECT_EQ(x.AuxOscMode, 0);
             EXPECT_EQ(x.OscMode, 0);
         }},
        {"Wave becomes Saw/Wave", [](XPatch& x) { x.OscMode = 1; }, &CopyOscillatorsToAux,
         [](const XPatch& x) { EXPECT_EQ(x.AuxOscMode, 2); }},
        {"Sine/Wave back", [](XPatch& x) { x.AuxOscMode = 1; }, &CopyAuxToOscillators,
         [](const XPatch& x) {
             // The mode numbers of the two blocks are translated, not carried over: aux mode 1 is
             // main mode 10. The aux mode falls to 0 afterwards, as the source of the copy.
             EXPECT_EQ(x.OscMode, 10);
             EXPECT_EQ(x.AuxOscMode, 0);
         }},
        {"sync master and sync destination follow",
         [](XPatch& x) {
             // Oscillator ids and sync destinations both move up by 4 from the main to the aux
             // block: master 3 becomes 7, destination 10 becomes 14 and destination 2 becomes 6.
             x.OscSyncMaster[1] = 3;
             x.SyncModDest[1] = 10;
             x.SyncModDest[2] = 2;
         },
         &CopyOscillatorsToAux,
         [](const XPatch& x) {
             EXPECT_EQ(x.AuxOscSyncMaster[1], 7);
             EXPECT_EQ(x.SyncModDest[1], 14);
             EXPECT_EQ(x.SyncModDest[2], 6);
         }},
        {"and back",
         [](XPatch& x) {
             // The same numbers as above run the other way, down by 4, so a copy there and back
             // restores them.
             x.AuxOscSyncMaster[1] = 7;
             x.SyncModDest[1] = 14;
         },
         &CopyAuxToOscillators,
         [](const XPatch& x) {
             EXPECT_EQ(x.OscSyncMaster[1], 3);
             EXPECT_EQ(x.SyncModDest[1], 10);
         }},
        {"sources: a signal as modulation source (+512) and a mixer input",
         [](XPatch& x) {
             // The offset depends on the kind of field. A source moves by 4, also under the 512
             // flag: 513 is 512 + 1 and becomes 512 + 5 = 517. Modulation destination 2 becomes
             // 18, while note destination 121 becomes 129, so destinations need the pair table and
             // not one constant.
             x.ModSource[0][0] = 513;
             x.MixerInput1[0] = 1;
             x.OscFMInput1[0] = 2;
             x.ModDest[3][2] = 2;
             x.NoteModDest2[1][1] = 121;
         },
         &CopyOscillatorsToAux,
         [](const XPatch& x) {
             EXPECT_EQ(x.ModSource[0][0], 517);
             EXPECT_EQ(x.MixerInput1[0], 5);
             EXPECT_EQ(x.AuxOscFMInput1[0], 6) << "copied, then remapped as the aux block's input";
             EXPECT_EQ(x.ModDest[3][2], 18);
             EXPECT_EQ(x.NoteModDest2[1][1], 129);
         }},
        {"back: id 5 is oscillator 1 again, not 86",
         [](XPatch& x) {
             // Input 5 must resolve to 1 on the way back, and so must the signal inside 517, which
             // gives 513. The fields lie in other rows and slots than in the forward case, so the
             // remap has to walk the whole arrays.
             x.MixerInput2[3] = 5;
             x.ModSource[7][3] = 517;
         },
         &CopyAuxToOscillators,
         [](const XPatch& x) {
             EXPECT_EQ(x.MixerInput2[3], 1);
             EXPECT_EQ(x.ModSource[7][3], 513);
         }},
        {"A>B: low and high at 12 dB give type 11",
         [](XPatch& x) {
             // Filter A is described by separate low, high and band amounts, filter B by one type
             // number. Low 1 with high 0.5, no 24 dB level and bypass at -1 must come out as type
             // 11, with the 12 dB level of 0.75 as filter B's level.
             x.AuxFilterLow[0] = 1, x.AuxFilterHigh[0] = 0.5f, x.AuxFilter24Level[0] = 0;
             x.AuxFilter12Level[0] = 0.75f, x.AuxFilterBypass[0] = -1, x.AuxFilterCutoff[0] = 0.3f;
             x.AuxFilterTune[0] = 2.5f;
             x.AuxFilterMode = 1;
             x.ModDest[0][0] = 25;
             x.CombFMInput[1] = 29;
         },
         &CopyFilterAToB,
         [](const XPatch& x) {
             EXPECT_EQ(x.FilterType[0], 11);
             EXPECT_EQ(x.FilterPostFeed[0], 0);
             EXPECT_FLOAT_EQ(x.FilterLevel[0], 0.75f);
             EXPECT_FLOAT_EQ(x.FilterCutoff[0], 0.3f);
             EXPECT_FLOAT_EQ(x.FilterTune[0], 2.5f);
             EXPECT_EQ(x.AuxFilterMode, 0);
             // Routes to the filter follow it: destination 25 becomes 45, and the comb's FM input
             // 29 becomes 33.
             EXPECT_EQ(x.ModDest[0][0], 45);
             EXPECT_EQ(x.CombFMInput[1], 33);
         }},
        {"A>B: a bypassed filter A gives 256 and post feed -1",
         [](XPatch& x) { x.AuxFilterLow[2] = 1, x.AuxFilterBypass[2] = 0; }, &CopyFilterAToB,
         [](const XPatch& x) {
             // Bypass 0 means bypassed and -1 means not bypassed. It wins over the amounts: low is
             // 1 here, yet the type is 256.
             EXPECT_EQ(x.FilterType[2], 256);
             EXPECT_EQ(x.FilterPostFeed[2], -1);
         }},
        {"B>A: type 12 is low 1, high -1 at 12 dB",
         [](XPatch& x) {
             // The reverse translation splits one type into amounts: type 12 gives low 1, high -1
             // and band 0. Its level of 0.6 goes to the 12 dB side, and the 24 dB level stays 0.
             x.FilterType[3] = 12, x.FilterLevel[3] = 0.6f, x.FilterMode = 1;
             x.FilterTune[3] = 0.5f;
             x.ModDest2[2][1] = 45;
         },
         &CopyFilterBToA,
         [](const XPatch& x) {
             EXPECT_FLOAT_EQ(x.AuxFilterLow[3], 1);
             EXPECT_FLOAT_EQ(x.AuxFilterHigh[3], -1);
             EXPECT_FLOAT_EQ(x.AuxFilterBand[3], 0);
             EXPECT_FLOAT_EQ(x.AuxFilter12Level[3], 0.6f);
             EXPECT_FLOAT_EQ(x.AuxFilter24Level[3], 0);
             EXPECT_FLOAT_EQ(x.AuxFilterTune[3], 0.5f);
             EXPECT_EQ(x.AuxFilterBypass[3], -1);
             EXPECT_EQ(x.AuxFilterMode, 1);
             EXPECT_EQ(x.FilterMode, 0);
             EXPECT_EQ(x.ModDest2[2][1], 25);
         }},
        {"B>A: type 256 bypasses filter A", [](XPatch& x) { x.FilterType[0] = 256; }, &CopyFilterBToA,
         [](const XPatch& x) {
             // Type 256 comes back as bypass 0, with low, high and band adding up to 0.
             EXPECT_EQ(x.AuxFilterBypass[0], 0);
             EXPECT_FLOAT_EQ(x.AuxFilterLow[0] + x.AuxFilterHigh[0] + x.AuxFilterBand[0], 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A clean record for each case: the sound fields as a fresh patch has them, zeroed.
        std::memset(static_cast<void*>(&p), 0, offsetof(XPatch, Category));
        // Setup names only the fields its case is about; the rest of the sound fields are zero
        // from the clearing above. The clearing has to come first and run for each case, or routes
        // and modes left by the previous case would be remapped again.
        c.setup(p);
        c.copy(p);
        c.check(p);
    }
    // The mode translation by itself, for numbers the cases leave out: 36 and 37 map to a
    // different number, 9 has no counterpart and gives 0, and 34 is the same in both blocks.
    EXPECT_EQ(AuxOscModeForOscMode(36), 3);
    EXPECT_EQ(OscModeForAuxOscMode(37), 1);
    EXPECT_EQ(OscModeForAuxOscMode(9), 0);
    EXPECT_EQ(AuxOscModeForOscMode(34), 34);
}

// ---- The window ---------------------------------------------------------------------------------

int32_t lockOf(XSynthCore& s, int part) {
    // Part numbers start at 1 and the Parts array at 0, so part must be at least 1.
    return s.Parts[size_t(part - 1)]->Patch->EditLock.load();
}

// A clock that moves 100 ms at every reading, so the lock gives up after a few rounds.
struct HundredMsClock {
    int64_t now = 0;
    // The returned wait keeps a pointer to this clock, so the clock must stay alive and in place
    // for as long as a form may use the wait.
    PartLockWait wait() {
        PartLockWait w;
        // Time moves only by being read: the first reading gives 100 ms, the second 200 ms. Pause
        // returns at once, so a lock attempt runs into its time limit without the test really
        // sleeping.
        w.NowNs = [this] { return now += 100'000'000; };
        w.Pause = [](int64_t) {};
        return w;
    }
};

// Runs each command twice: first with the renderer's flag held, where it must give up, leave the
// lock as it was and be made good by the next idle call; then with the flag free, where it must
// finish before returning.
TEST(EditorUtilitiesWindow, TheCopiesRunLockedAndWaitForABusyRenderer) {
    const struct {
        const char* what;
        void (*command)(TEditorForm&);
        std::function<void(XPatch&)> setup;
        // Checked for false as well as true, so setup has to leave the record in a state where
        // done doesn't hold. For Main>Aux, modes 1 and 0 become 0 and 2.
        std::function<bool(const XPatch&)> done;
    } cases[] = {
        {"Main>Aux", &Osc2AuxOscClick, [](XPatch& p) { p.OscMode = 1, p.AuxOscMode = 0; },
         [](const XPatch& p) { return p.AuxOscMode == 2 && p.OscMode == 0; }},
        {"Aux>Main", &AuxOsc2OscClick, [](XPatch& p) { p.AuxOscMode = 3, p.OscMode = 0; },
         [](const XPatch& p) { return p.OscMode == 3 && p.AuxOscMode == 0; }},
        {"A>B", &FilterA2BClick,
         [](XPatch& p) {
             // Low alone at 1 must arrive as type 2. The two tunes start out different, 1.5 and 1,
             // so an equal pair afterwards can only come from the copy.
             p.AuxFilterMode = 1, p.FilterMode = 0, p.AuxFilterLow[0] = 1, p.AuxFilterHigh[0] = 0;
             p.AuxFilterBand[0] = 0, p.AuxFilter24Level[0] = 0, p.AuxFilterBypass[0] = -1;
             p.AuxFilterTune[0] = 1.5f, p.FilterTune[0] = 1;
         },
         // The copied tune reaches filter B's derived step, as the preparation makes it.
         [](const XPatch& p) {
             return p.AuxFilterMode == 0 && p.FilterMode != 0 && p.FilterType[0] == 2 &&
                    p.FilterTune[0] == 1.5f &&
                    p.Derived.FilterTuneScale[0] == p.Derived.AuxFilterTuneScale[0];
         }},
        {"B>A", &FilterB2AClick, [](XPatch& p) { p.AuxFilterMode = 0, p.FilterMode = 1; },
         [](const XPatch& p) { return p.AuxFilterMode == 1 && p.FilterMode == 0; }},
    };
    for (const bool multi : {false, true}) {
        edtest::EditorEnv env(multi ? edtest::kMultiEngine : "");
        // The multi run works on part 2, so the lock and the busy flag must be those of the shown
        // part and its engine, not simply the first ones. The assertion below stops the test if
        // the page click did not switch parts.
        const int part = multi ? 2 : 1;
        if (multi) env.clickButton(Part2Page);
        ASSERT_EQ(env.form->ShownPart, part);
        XPatch& p = *env.form->CurrentPatch();
        // The renderer's claim, taken as a renderer takes it: engine 2's worker claims and lets go
        // of the same flag when it wakes, and a plain store would let it take the claim away.
        auto& busy = env.synth().Engine(EngineOfPart(part)).busy;
        // A failed exchange writes the value it saw into free. It must be set back to 0 before the
        // next try; with 1 left in it, the exchange would replace 1 by 1, succeed and share a
        // claim that the worker still holds.
        auto claim = [&busy] {
            for (int32_t free = 0; !busy.compare_exchange_weak(free, 1); free = 0) std::this_thread::yield();
        };
        HundredMsClock clock;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (multi ? " multi" : " single"));
            c.setup(p);
            // Cleared so that the true found after the idle call comes from this command and not
            // from the case before.
            env.form->CurrentPart()->Modified = false;
            const int32_t before = lockOf(env.synth(), part);
            // The fast clock goes in before the command meets the held flag, so that the wait for
            // the renderer ends after a few readings.
            env.form->LockWait = clock.wait();
            claim();
            c.command(*env.form);
            EXPECT_FALSE(c.done(p)) << "nothing copied while the renderer may read the part";
            EXPECT_EQ(lockOf(env.synth(), part), before);
            // A plain store is enough to let go: the claim above succeeded, so the flag is this
            // thread's own and no other claim is overwritten.
            busy.store(0);
            // The real wait from here: the worker's own short claims are waited out.
            env.form->LockWait = PartLockWait{};
            // Idle carries out the command that was put off; the test doesn't call it a second
            // time.
            env.editor->idle();
            EXPECT_TRUE(c.done(p)) << "copied at the next idle";
            EXPECT_TRUE(env.form->CurrentPart()->Modified);
            EXPECT_EQ(lockOf(env.synth(), part), before);
            // Without a busy renderer the copy is done at once.
            c.setup(p);
            // Setup has just undone the copy, so done is false again. No idle call follows: the
            // result must be there when the command returns.
            c.command(*env.form);
            EXPECT_TRUE(c.done(p));
        }
    }
}

// Uses part 2 as the reference. Both parts get the same routes, the optimizer runs directly on
// part 2 and through the command on the shown part, and the route tables must then be equal byte
// for byte.
TEST(EditorUtilitiesWindow, OptimizeRunsThePatchModelsOptimizerOnTheShownPart) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    XPatch& shown = *env.form->CurrentPatch();
    XPatch& other = *env.synth().Parts[1]->Patch;
    // A route with a source and no destination, and one with a destination and no amount, in a
    // later row: nothing they can do.
    for (XPatch* p : {&shown, &other}) {
        // Route 0 of row 0 has a source and an amount but destination 0, which the optimizer has
        // to clear. The route in row 1 has source 2, destination 17 and amount 0.5, so the
        // comparison also covers a later row.
        p->ModSource[0][0] = 1, p->ModDest[0][0] = 0, p->ModAmount[0][0] = 0.5f;
        p->ModSource[1][2] = 2, p->ModDest[1][2] = 17, p->ModAmount[1][2] = 0.5f;
    }
    OptimizePatch(other);
    // Without this, two tables that nobody had touched would also compare equal below.
    ASSERT_NE(other.ModSource[0][0], 1) << "the optimizer clears the route without a destination";
    env.form->CurrentPart()->Modified = false;
    OptimizePatchClick(*env.form);
    EXPECT_EQ(std::memcmp(shown.ModSource, other.ModSource, sizeof shown.ModSource), 0);
    EXPECT_EQ(std::memcmp(shown.ModDest, other.ModDest, sizeof shown.ModDest), 0);
    EXPECT_TRUE(env.form->CurrentPart()->Modified);
}

TEST(EditorUtilitiesWindow, RandomizeDrawsInTheRowsRangesAndOnlyStoreNeitherLocksNorMarksAnInit) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Randomizer=1\r\n");
    TEditorForm& f = *env.form;
    auto& busy = env.synth().Engine(EngineOfPart(1)).busy;
    HundredMsClock clock;
    // Lets the call made under the busy flag give up after a few clock readings.
    f.LockWait = clock.wait();
    f.CurrentPart()->Modified = false;
    busy.store(1);
    // Only storing the rows works while the renderer is busy. It marks the part as modified, but
    // not as edited after an init; only drawing values does that.
    f.RandomizePatch(true); // only store: no lock needed
    EXPECT_TRUE(f.CurrentPart()->Modified);
    EXPECT_FALSE(f.Commands.EditedAfterInit(1));
    f.RandomizePatch(false); // the renderer is busy: nothing drawn
    EXPECT_FALSE(f.Commands.EditedAfterInit(1));
    busy.store(0);

    // The sliders whose randomizer row the user filled draw within that row; the others keep
    // their values.
    struct Row {
        // The slider's value before the draw and the limits typed into its row. The untouched
        // sliders use only the first value, so their limits are 0.
        XParamSlider* slider;
        float before, lo, hi;
    };
    std::vector<Row> rows, untouched;
    for (const auto& page : f.PageControls)
        for (const TInterfaceForm::ViewMember& m : page) {
            auto* s = dynamic_cast<XParamSlider*>(m.View);
            // Skips views that aren't parameter sliders, sliders without a randomizer row and
            // those with a range under 4. Written as a negated comparison, the test also skips a
            // range that is not a number.
            if (s == nullptr || !s->RandomMin || !s->Slider || !(s->Slider->Max - s->Slider->Min >= 4))
                continue;
            if (rows.size() < 40 && s->Kind == TParamKind::SingleSingle) {
                // The row covers the second quarter of the slider's range: for 0 to 100 it allows
                // 25 to 50. That is much narrower than the range itself, so a draw that ignored
                // the row would show up among 40 sliders.
                const float span = s->Slider->Max - s->Slider->Min;
                const float lo = s->Slider->Min + 0.25f * span, hi = s->Slider->Min + 0.5f * span;
                s->RandomMin->setText(std::to_string(lo));
                s->RandomMax->setText(std::to_string(hi));
                rows.push_back({s, s->Value, lo, hi});
            } else if (untouched.size() < 40 && s->RandomMin->text().empty() &&
                       s->RandomMax->text().empty()) {
                untouched.push_back({s, s->Value, 0, 0});
            }
        }
    ASSERT_EQ(rows.size(), 40u);
    f.RandomizePatch(false);
    EXPECT_TRUE(f.Commands.EditedAfterInit(1));
    size_t changed = 0;
    for (const Row& r : rows) {
        // Adds 1 for each slider that moved. A draw may hit the old value by chance, so more than
        // half, at least 21 of 40, is asked for and not all of them.
        changed += r.slider->Value != r.before;
        // The limits went through text with six decimals and back, hence the small tolerance.
        EXPECT_GE(r.slider->Value, r.lo - 1e-3f) << r.slider->Name;
        EXPECT_LE(r.slider->Value, r.hi + 1e-3f) << r.slider->Name;
    }
    EXPECT_GT(changed, rows.size() / 2) << "values drawn anew";
    for (const Row& r : untouched) EXPECT_EQ(r.slider->Value, r.before) << r.slider->Name;
    EXPECT_EQ(lockOf(env.synth(), 1), 0);
}

} // namespace

namespace {

// "Init" with its modifiers: Ctrl randomizes without a question, Alt enters the randomize mode and
// the next click leaves it storing the rows; with the Randomizer setting off neither does anything.
TEST(EditorUtilitiesWindow, InitWithCtrlRandomizesAndWithAltSwitchesTheRandomizeMode) {
    for (const bool randomizer : {true, false}) {
        SCOPED_TRACE(randomizer ? "Randomizer on" : "Randomizer off");
        edtest::EditorEnv env(edtest::kMultiEngine, randomizer ? "Randomizer=1\r\n" : "Randomizer=0\r\n");
        TEditorForm& f = *env.form;
        // A copy of the text, not a view into the record, so that it still holds the old name if
        // the click changes the record.
        const std::string name(f.CurrentPatch()->PatchFileName.View());
        f.CurrentPart()->Modified = false;
        env.backend->keyDown(ui::vk::Control);
        env.pump();
        // Makes sure the key has reached the application's shift state before the click that
        // depends on it.
        ASSERT_NE(f.application().shiftState() & ui::shift::Ctrl, 0);
        f.InitClick(); // no question is asked: an offscreen dialog without an answer would fail
        // Released before the Alt step, which would otherwise run with Ctrl still down.
        env.backend->keyUp(ui::vk::Control);
        env.pump();
        EXPECT_EQ(f.Commands.EditedAfterInit(1), randomizer);
        EXPECT_EQ(f.CurrentPart()->Modified, randomizer);
        EXPECT_EQ(std::string(f.CurrentPatch()->PatchFileName.View()), name) << "not initialised";

        // With the randomizer on, the Ctrl click has set both marks. They are cleared so that the
        // checks below speak for the Alt click alone.
        f.Commands.SetEditedAfterInit(1, false);
        f.CurrentPart()->Modified = false;
        f.AltKey = true;
        f.InitClick();
        f.AltKey = false;
        EXPECT_EQ(f.RandomView, randomizer ? 1 : 0);
        EXPECT_FALSE(f.CurrentPart()->Modified) << "entering the mode changes nothing";
        // With the setting off the mode was never entered, so there is no "Back" to click.
        if (!randomizer) continue;
        f.InitClick(); // "Back"
        EXPECT_EQ(f.RandomView, 0);
        EXPECT_TRUE(f.CurrentPart()->Modified) << "the rows were stored";
        EXPECT_FALSE(f.Commands.EditedAfterInit(1)) << "without drawing values";
        EXPECT_EQ(env.backend->answersLeft(), 0u);
    }
}

} // namespace

namespace {

bool shownOnScreen(const ui::Control& c) {
    // A control's own flag isn't enough: a button on a hidden page may still be marked visible.
    // The walk goes up to the topmost parent, and one hidden ancestor makes the answer false.
    for (const ui::Control* at = &c; at; at = at->parent())
        if (!at->visible()) return false;
    return true;
}

// The randomize mode, entered with the right button on "Init": the patch name and the six command
// buttons move to the same places on Patch/FX's randomizer page as "Randomize" and "Back", which
// works there, and leaving brings them back.
TEST(EditorUtilitiesWindow, TheRandomizeModeCarriesThePatchCommandsToTheRandomizerPageAndBack) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Randomizer=1\r\n");
    TEditorForm& f = *env.form;
    ASSERT_EQ(f.ShownPage, PatchPage);
    ui::Control* page = f.PageContainers[PatchPage];
    ui::Control* randomPage = f.PageContainers[PatchPage]->CompanionPage;
    ASSERT_NE(randomPage, nullptr);
    ASSERT_EQ(f.PatchCommandButtons.size(), 7u);
    ASSERT_NE(f.InitButton, nullptr);
    ASSERT_NE(f.BrowserCommandButton, nullptr);
    // Taken before the mode changes. The places are what the buttons are compared with on both
    // pages; the captions also label failures, as two of them read differently in the mode.
    std::vector<std::string> captions;
    std::vector<ui::Rect> places;
    for (XButton* b : f.PatchCommandButtons) {
        captions.push_back(b->Caption);
        places.push_back(b->bounds());
    }
    EXPECT_EQ(captions, (std::vector<std::string>{f.PatchNameHeader->Caption, "Load", "Save", "Browser",
                                                  "Init", "Prior", "Next"}));
    // The point is worked out anew at each click, since the button may have moved to the other
    // page. The 600 ms afterwards keep the next click from counting as the second half of a double
    // click.
    auto click = [&](XButton& b, ui::MouseButton button) {
        env.backend->click(*env.form, b.toForm({4, 4}), button);
        env.pump();
        env.advance(600);
    };
    // Checks one page as the buttons' home: each must have it as parent, keep its old bounds and
    // be visible through all its ancestors. Only the browser and init buttons change their
    // captions.
    auto expectOn = [&](ui::Control* parent, const char* browser, const char* init) {
        for (size_t i = 0; i < f.PatchCommandButtons.size(); ++i) {
            XButton* b = f.PatchCommandButtons[i];
            EXPECT_EQ(b->parent(), parent) << captions[i];
            EXPECT_EQ(b->bounds(), places[i]) << captions[i];
            EXPECT_TRUE(shownOnScreen(*b)) << captions[i];
        }
        EXPECT_EQ(f.BrowserCommandButton->Caption, browser);
        EXPECT_EQ(f.InitButton->Caption, init);
    };

    click(*f.InitButton, ui::MouseButton::Right);
    ASSERT_EQ(f.RandomView, 1);
    EXPECT_FALSE(page->visible());
    expectOn(randomPage, "Randomize", "Back");

    // "Randomize" on the randomizer page draws new values.
    f.Commands.SetEditedAfterInit(1, false);
    // The mark was cleared just above, so finding it set proves that this click drew values. The
    // mode must stay on, ready for another draw.
    click(*f.BrowserCommandButton, ui::MouseButton::Left);
    EXPECT_TRUE(f.Commands.EditedAfterInit(1)) << "randomized";
    EXPECT_EQ(f.RandomView, 1);

    click(*f.InitButton, ui::MouseButton::Left); // "Back"
    EXPECT_EQ(f.RandomView, 0);
    EXPECT_FALSE(randomPage->visible());
    // The way back is held to the same bounds as the way in, so a round trip must not shift a
    // button or leave one behind on the randomizer page.
    expectOn(page, "Browser", "Init");
    EXPECT_TRUE(env.exceptions.empty());
}

} // namespace
