// Parameters before any editor window: the registry from the page tables, host automation and the
// embedding calls through the cells, and the drain that runs whether or not a window shows.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/editor/form/EditorPageParams.h"
#include "engine/patch/ControlEventQueue.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/XWaveMemory.h"
#include "engine/plugin/MultiChunk.h"
#include "gui/ParamRegistry.h"
#include "gui/XCombo.h"
#include "gui/XParamCombo.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kRegistryFirstParameter = XSynthCore::kBaseParameters; // VST 2 parameter of index 0

struct Mode {
    const char* Name;
    std::string Engine;     // engine settings text
    std::string EditorKeys; // [Editor] keys
};

const Mode kModes[] = {
    {"single", "", ""},
    {"multi", edtest::kMultiEngine, ""},
    {"single, ModMatrix 0", "", "ModMatrix=0\r\n"},
    {"multi, ModMatrix 0", edtest::kMultiEngine, "ModMatrix=0\r\n"},
};

// An engine with the sound editor installed whose window is never made (no window-layer
// application runs on the test's thread).
struct Headless {
    explicit Headless(const Mode& m) {
        guitest::UseSettings(m.EditorKeys);
        kit = std::make_unique<mvtest::EngineKit>(m.Engine);
        editor = dynamic_cast<XEditor*>(kit->synth->Interface);
        // What the editor setting "Automation" declares (the process reads its settings once).
        kit->synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    }
    ~Headless() {
        kit.reset();
        guitest::UseSettings();
    }
    XPatch& patch() { return *kit->synth->Parts[0]->Patch; }
    // The first entry with a cell of the kind.
    int32_t first(ParamCell::Kind kind) const {
        const ParamTable list = editor->Registry.Entries();
        for (size_t i = 1; i < list.size(); ++i)
            if (const ParamCell* c = list[i].Binding.Cell; c && c->CellKind == kind) {
                const bool spans = kind == ParamCell::Kind::Combo    ? c->Codes.size() > 1
                                   : kind == ParamCell::Kind::Button ? c->OnValue != c->OffValue
                                                                     : c->Min != c->Max;
                if (spans) return int32_t(i);
            }
        return -1;
    }
    const ParamCell& cell(int32_t index) const {
        return *editor->Registry.Entries()[size_t(index)].Binding.Cell;
    }
    // Waits until the queue is empty and no drain runs nor waits to run the hooks' work (taking an
    // effect's lines may outlast many periods on a loaded machine; the bound is against a hang only).
    bool drained() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            if (PendingControlEvents(patch()) == 0 && editor->DrainIdle()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    edtest::SoundEditorInstalled installed;
    std::unique_ptr<mvtest::EngineKit> kit;
    XEditor* editor = nullptr;
};

// The stored word a normalised 0 gives each kind of cell (its range's bottom).
int32_t bottomWord(const ParamCell& c) {
    switch (c.CellKind) {
    case ParamCell::Kind::Float:
    case ParamCell::Kind::Whole:
        return std::bit_cast<int32_t>(float(c.Min) / c.ValueScale);
    case ParamCell::Kind::Integer:
        return ((int32_t(c.Min) * c.StoredScale + c.StoredBias) & ~c.KeepBits);
    case ParamCell::Kind::Combo:
        return c.Codes.front() * c.StoredScale + c.StoredBias;
    case ParamCell::Kind::Button:
        return c.OffValue;
    }
    return 0;
}

TEST(EditorHeadless, HostsNameListAndAutomateParametersBeforeAnyWindow) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.Name);
        Headless h(m);
        ASSERT_NE(h.editor, nullptr);
        ASSERT_EQ(h.editor->Form(), nullptr);
        EXPECT_GT(h.editor->Registry.Count(), 100) << "the page tables' names are registered";
        XSynthCore& s = *h.kit->synth;
        for (const ParamCell::Kind kind :
             {ParamCell::Kind::Float, ParamCell::Kind::Integer, ParamCell::Kind::Combo,
              ParamCell::Kind::Button, ParamCell::Kind::Whole}) {
            const int32_t index = h.first(kind);
            ASSERT_GT(index, 0) << int(kind);
            const ParamCell& c = h.cell(index);
            const std::string name = h.editor->Registry.Entries()[size_t(index)].Name;
            EXPECT_EQ(s.getParameterName(kRegistryFirstParameter + index), name);
            EXPECT_EQ(h.editor->GetParamIndex(name), index);
            EXPECT_NE(("\r" + h.editor->GetParamList() + "\r").find("\r" + name + "\r"), std::string::npos);
            // The field starts away from the bottom, so the change shows.
            StoreCell<int32_t>(&h.patch(), c.Offset,
                               c.CellKind == ParamCell::Kind::Button ? c.OnValue : 0x3F000001);
            s.setParameter(kRegistryFirstParameter + index, 0.0f);
            ASSERT_TRUE(h.drained());
            EXPECT_EQ(LoadCell<int32_t>(&h.patch(), c.Offset), bottomWord(c)) << name;
            EXPECT_FLOAT_EQ(s.getParameter(kRegistryFirstParameter + index), 0.0f) << name;
        }
        // A float in the middle of its range, through the embedding interface's queue call.
        const int32_t index = h.editor->GetParamIndex("Osc1.Detune");
        ASSERT_GT(index, 0);
        const ParamCell& c = h.cell(index);
        h.editor->QueFloatParamByIndex(index, float(c.Min + (c.Max - c.Min) * 0.25));
        ASSERT_TRUE(h.drained());
        EXPECT_NEAR(LoadCell<float>(&h.patch(), c.Offset) * c.ValueScale, c.Min + (c.Max - c.Min) * 0.25,
                    1e-4);
        EXPECT_NEAR(s.getParameter(kRegistryFirstParameter + index), 0.25f, 1e-4);
        EXPECT_EQ(DroppedControlEvents(h.patch()), 0u);
    }
}

// The drain thread sleeps until something is queued: an entry a host queues into an engine where
// nothing else happens wakes it, each time, after the drain has gone back to sleep.
TEST(EditorHeadless, AnEntryQueuedIntoAQuietEngineWakesTheDrain) {
    for (const Mode& m : {kModes[0], kModes[1]}) {
        SCOPED_TRACE(m.Name);
        Headless h(m);
        XSynthCore& s = *h.kit->synth;
        const int32_t index = h.first(ParamCell::Kind::Float);
        ASSERT_GT(index, 0);
        const ParamCell& c = h.cell(index);
        ASSERT_TRUE(h.drained()); // what the start queued
        for (int round = 0; round < 3; ++round) {
            StoreCell<int32_t>(&h.patch(), c.Offset, 0x3F000001);
            std::this_thread::sleep_for(std::chrono::milliseconds(4 * XEditor::kDrainPeriodMs));
            s.setParameter(kRegistryFirstParameter + index, 0.0f);
            ASSERT_TRUE(h.drained()) << "round " << round;
            EXPECT_EQ(LoadCell<int32_t>(&h.patch(), c.Offset), bottomWord(c));
        }
    }
}

// The codes a window's combo shows, in list order.
std::vector<int32_t> windowCodes(const XParamCombo& combo) {
    std::vector<int32_t> codes;
    if (combo.Combo)
        for (const XComboItem& item : combo.Combo->Items) codes.push_back(item.Value);
    return codes;
}

// Each combo cell of the tables carries the codes of the window's combo in the window's order, also
// with sorted lists and with the lists whose tilde lines some combos hide.
TEST(EditorHeadless, TheWindowBuildsTheNamesTheTablesRegisteredAtTheSameIndexes) {
    std::vector<Mode> modes(std::begin(kModes), std::end(kModes));
    modes.push_back({"single, ComboSort", "", "ComboSort=1\r\n"});
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.Name);
        guitest::UseSettings(m.EditorKeys);
        uitest::OffscreenApp ui;
        edtest::SoundEditorInstalled installed;
        mvtest::EngineKit kit(m.Engine);
        auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
        ASSERT_NE(editor, nullptr);
        const ParamList before = editor->Registry.Entries().Copy();
        ASSERT_GT(before.size(), 100u);
        editor->open(nullptr);
        // Every page built, as the window builds each when it first shows it.
        ASSERT_NE(editor->EditorForm(), nullptr);
        editor->EditorForm()->BuildAllPages();
        while (ui.app->pump()) {}
        const ParamTable after = editor->Registry.Entries();
        ASSERT_GE(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(after[i].Name, before[i].Name) << "entry " << i;
            EXPECT_EQ(after[i].Binding.Cell, before[i].Binding.Cell) << after[i].Name;
            EXPECT_EQ(after[i].Binding.HasControl(), before[i].Binding.Cell != nullptr) << after[i].Name;
            const ParamCell* cell = before[i].Binding.Cell;
            if (cell == nullptr || cell->CellKind != ParamCell::Kind::Combo) continue;
            ASSERT_NE(after[i].Binding.Combo, nullptr) << after[i].Name;
            EXPECT_EQ(windowCodes(*after[i].Binding.Combo),
                      std::vector<int32_t>(cell->Codes.begin(), cell->Codes.end()))
                << after[i].Name;
        }
        editor->close();
        guitest::UseSettings();
    }
}

// With ModMatrix 0 no timer exists: the editor's idle drains while the window shows (the
// drain thread leaves a showing window to the GUI thread).
TEST(EditorHeadless, WithoutTheTimerTheQueueDrainsOnTheEditorsIdle) {
    edtest::EditorEnv env(edtest::kMultiEngine, "ModMatrix=0\r\n");
    edtest::SliderPage page(env);
    ASSERT_GT(page.index, 0);
    XPatch& p = *env.form->CurrentPatch();
    env.editor->QueFloatParamByIndex(page.index, 40.0f);
    env.advance(50); // timers run: there is none to drain
    EXPECT_EQ(PendingControlEvents(p), 1);
    env.editor->idle();
    EXPECT_EQ(PendingControlEvents(p), 0);
    EXPECT_FLOAT_EQ(page.slider->Value, 40.0f);
    EXPECT_FLOAT_EQ(p.Volume, 40.0f);
}

} // namespace

namespace {

using namespace mv;

// The entries whose names equal another's (any case), as "name (index, index, ...)".
std::vector<std::string> repeatedNames(const ParamList& list) {
    std::map<std::string, std::vector<size_t>> seen;
    for (size_t i = 0; i < list.size(); ++i) {
        std::string key = list[i].Name;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        seen[key].push_back(i);
    }
    std::vector<std::string> repeated;
    for (const auto& [name, at] : seen)
        if (at.size() > 1) {
            std::string s = name + " (";
            for (size_t i : at) s += std::to_string(i) + " ";
            repeated.push_back(s + ")");
        }
    return repeated;
}

// The morph bank's slot sliders, one caption per slot column: each slot's twin is a name of its
// own that the by-name calls reach.
const char* const kRepeatedFamilies[] = {"MorphBank1.Chain", "MorphBank2.Frequency", "MorphBank4.Output"};

TEST(EditorHeadless, EveryParameterHasANameOfItsOwnThatTheByNameCallsReach) {
    std::vector<Mode> modes(std::begin(kModes), kModes + 2);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.Name);
        guitest::UseSettings(m.EditorKeys);
        uitest::OffscreenApp ui;
        edtest::SoundEditorInstalled installed;
        mvtest::EngineKit kit(m.Engine);
        kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
        auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
        ASSERT_NE(editor, nullptr);
        const std::vector<std::string> none;
        EXPECT_EQ(repeatedNames(editor->Registry.Entries().List()), none) << "before any window";
        editor->open(nullptr);
        while (ui.app->pump()) {}
        const ParamList list = editor->Registry.Entries().Copy();
        EXPECT_EQ(repeatedNames(list), none) << "with the window";
        for (const char* family : kRepeatedFamilies) {
            SCOPED_TRACE(family);
            // The first keeps the caption's name; the twins stand under names of their own.
            std::vector<std::string> names;
            for (const ParamEntry& e : list)
                if (e.Name == family || e.Name.rfind(std::string(family) + "_", 0) == 0)
                    names.push_back(e.Name);
            ASSERT_GE(names.size(), 8u);
            EXPECT_EQ(names.front(), family);
            std::set<int32_t> offsets;
            for (const std::string& name : names) {
                const int32_t index = editor->GetParamIndex(name);
                ASSERT_GT(index, 0) << name;
                EXPECT_EQ(list[size_t(index)].Name, name);
                const ParamCell* cell = list[size_t(index)].Binding.Cell;
                ASSERT_NE(cell, nullptr) << name;
                EXPECT_TRUE(offsets.insert(cell->Offset).second) << name << " writes another's field";
            }
            // Each one set by name changes its own field alone.
            XPatch& patch = *kit.synth->Parts[0]->Patch;
            for (const std::string& name : names) {
                const int32_t index = editor->GetParamIndex(name);
                const ParamCell& cell = *list[size_t(index)].Binding.Cell;
                float value = float(cell.LimitMin + (cell.LimitMax - cell.LimitMin) * 0.5);
                if (std::fabs(editor->GetFloatParamByName(name) - value) < 1e-3f)
                    value = float(cell.LimitMin + (cell.LimitMax - cell.LimitMin) * 0.25);
                std::vector<int32_t> before;
                for (int32_t o : offsets) before.push_back(LoadCell<int32_t>(&patch, o));
                editor->SetFloatParamByName(name, value);
                EXPECT_NEAR(editor->GetFloatParamByName(name), value, 1e-3 * (1.0 + std::fabs(value)))
                    << name;
                size_t k = 0, changed = 0;
                for (int32_t o : offsets) {
                    if (LoadCell<int32_t>(&patch, o) != before[k++]) {
                        ++changed;
                        EXPECT_EQ(o, cell.Offset) << name << " changed another's field";
                    }
                }
                EXPECT_EQ(changed, 1u) << name;
            }
        }
        editor->close();
        guitest::UseSettings();
    }
}

} // namespace

namespace {

using namespace mv;

// Instances of one set of inputs hold the process's one copy of the page tables' registry and
// still write each its own patch through it; other inputs get a copy of their own, and the last
// instance that holds a copy gives it back.
TEST(EditorHeadless, InstancesOfTheSameInputsShareOneRegistryTillTheLastGoes) {
    std::weak_ptr<const PageParams> held;
    {
        Headless a(kModes[0]);
        Headless b(kModes[0]);
        const PageParams* shared = a.editor->SharedParams();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(b.editor->SharedParams(), shared);
        for (const Headless* h : {&a, &b}) {
            EXPECT_EQ(&h->editor->Registry.Entries().List(), &shared->Names->Entries());
            EXPECT_EQ(&h->editor->Registry.Snapshot()->List(), &shared->Names->Entries());
            EXPECT_EQ(h->editor->PagePlan(), &shared->Plan);
        }
        held = SharedPageParams(CurrentPageParamsKey(double(a.kit->synth->Values.MaxWindow)));
        EXPECT_EQ(held.lock().get(), shared);

        const int32_t index = a.first(ParamCell::Kind::Float);
        ASSERT_GT(index, 0);
        const ParamCell& c = a.cell(index);
        StoreCell<int32_t>(&a.patch(), c.Offset, 0x3F000001);
        StoreCell<int32_t>(&b.patch(), c.Offset, 0x3F000001);
        a.kit->synth->setParameter(kRegistryFirstParameter + index, 0.0f);
        ASSERT_TRUE(a.drained());
        ASSERT_TRUE(b.drained());
        EXPECT_EQ(LoadCell<int32_t>(&a.patch(), c.Offset), bottomWord(c));
        EXPECT_EQ(LoadCell<int32_t>(&b.patch(), c.Offset), 0x3F000001) << "b's patch is b's";

        // Without the editor modulation page: no destination list in the plan. Another MaxWindow:
        // the rows held to it take the other limit, every other cell is alike.
        Headless noEditMod(kModes[2]);
        ASSERT_NE(noEditMod.editor->SharedParams(), shared);
        EXPECT_FALSE(shared->Plan.DestinationText.empty());
        EXPECT_TRUE(noEditMod.editor->SharedParams()->Plan.DestinationText.empty());
        Headless window({"MaxWindow 77", "[Engine]\r\nMaxWindow=77\r\n", ""});
        ASSERT_EQ(window.kit->synth->Values.MaxWindow, 77);
        ASSERT_NE(window.editor->SharedParams(), shared);
        const ParamTable theirs = window.editor->Registry.Entries();
        const ParamTable ours = a.editor->Registry.Entries();
        ASSERT_EQ(theirs.size(), ours.size());
        const double maxWindow = a.kit->synth->Values.MaxWindow;
        ASSERT_NE(maxWindow, 77.0);
        int32_t limited = 0;
        for (size_t i = 1; i < ours.size(); ++i) {
            const ParamCell *mine = ours[i].Binding.Cell, *other = theirs[i].Binding.Cell;
            if (mine == nullptr) continue;
            ASSERT_NE(other, nullptr) << theirs[i].Name;
            if (mine->LimitMax == maxWindow && other->LimitMax == 77.0)
                ++limited;
            else
                EXPECT_EQ(other->LimitMax, mine->LimitMax) << theirs[i].Name;
        }
        EXPECT_GT(limited, 0) << "rows held to MaxWindow";
    }
    EXPECT_TRUE(held.expired()) << "the last instance gave the shared registry back";
}

// A window binds its controls beside the shared list, which it never copies: hosts read the
// shared names and cells with the window's controls, the other instances see none, and once the
// window goes its controls go with it.
TEST(EditorHeadless, AWindowBindsItsControlsBesideTheSharedListAndDropsThemWhenItGoes) {
    uitest::OffscreenApp ui;
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit first(""), second("");
    auto* a = dynamic_cast<XEditor*>(first.synth->Interface);
    auto* b = dynamic_cast<XEditor*>(second.synth->Interface);
    ASSERT_TRUE(a && b);
    const PageParams* shared = a->SharedParams();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(b->SharedParams(), shared);
    const ParamRegistry::Frozen& names = *shared->Names;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        a->open(nullptr);
        ASSERT_NE(a->EditorForm(), nullptr);
        a->EditorForm()->BuildAllPages();
        while (ui.app->pump()) {}
        EXPECT_TRUE(a->Registry.Shares(names));
        EXPECT_EQ(&a->Registry.Entries().List(), &names.Entries()) << "the window copied the list";
        {
            const ParamRegistry::Reader host = a->Registry.Snapshot();
            EXPECT_EQ(&host->List(), &names.Entries()) << "hosts read a copy of the list";
            ASSERT_EQ(host->size(), names.Entries().size());
            size_t controls = 0;
            for (size_t i = 0; i < host->size(); ++i) {
                const ParamBinding bound = (*host)[i].Binding;
                EXPECT_EQ(bound.Cell, names.Entries()[i].Binding.Cell) << names.Entries()[i].Name;
                controls += bound.HasControl() ? 1 : 0;
            }
            EXPECT_GT(controls, size_t(1000)) << "the pages' controls reach the hosts";
            const ParamBinding detune = a->FindParam("Osc1.Detune");
            ASSERT_NE(detune.Slider, nullptr);
            EXPECT_EQ(detune.Cell, names.Entries()[size_t(a->GetParamIndex("Osc1.Detune"))].Binding.Cell);
        }
        EXPECT_TRUE(std::none_of(names.Entries().begin(), names.Entries().end(),
                                 [](const ParamEntry& e) { return e.Binding.HasControl(); }));
        EXPECT_TRUE(b->Registry.Shares(names));
        EXPECT_FALSE(b->FindParam("Osc1.Detune").HasControl()) << "b sees a's control";
        a->close();
        while (ui.app->pump()) {}
        EXPECT_TRUE(a->Registry.Shares(names)) << "the closed window left the tables' list";
        EXPECT_EQ(&a->Registry.Snapshot()->List(), &names.Entries());
        const ParamRegistry::Reader closed = a->Registry.Snapshot();
        EXPECT_TRUE(std::none_of(closed->begin(), closed->end(), [](const ParamItem& e) {
            return e.Binding.HasControl() || e.Binding.View != nullptr;
        })) << "the window's controls went with it";
    }
    // Automation with the window gone reaches a's patch alone.
    const int32_t index = a->GetParamIndex("Osc1.Detune");
    ASSERT_GT(index, 0);
    const ParamCell& c = *names.Entries()[size_t(index)].Binding.Cell;
    XPatch& pa = *first.synth->Parts[0]->Patch;
    XPatch& pb = *second.synth->Parts[0]->Patch;
    StoreCell<int32_t>(&pb, c.Offset, 0x3F000001);
    a->SetFloatParamByIndex(index, float(c.Min + (c.Max - c.Min) * 0.25));
    EXPECT_NEAR(LoadCell<float>(&pa, c.Offset) * c.ValueScale, c.Min + (c.Max - c.Min) * 0.25, 1e-4);
    EXPECT_EQ(LoadCell<int32_t>(&pb, c.Offset), 0x3F000001);
}

// A window's page build publishes after every few bindings beside the shared list. A publish may
// allocate its record, not a copy of the whole table (that made a build quadratic in its controls);
// a table a reader still holds is never written, and every binding reaches the table published.
TEST(EditorHeadless, BindingsBetweenPublishesCopyNoWholeTable) {
    constexpr int32_t kNames = 2048, kRounds = 200;
    ParamRegistry maker;
    for (int32_t i = 1; i < kNames; ++i) maker.Add("P" + std::to_string(i));
    const std::shared_ptr<const ParamRegistry::Frozen> frozen = maker.Freeze();
    // The registry stores a control's address and never follows it.
    alignas(XParamSlider*) static char control;
    const ParamBinding bound{.Slider = reinterpret_cast<XParamSlider*>(&control)};
    ParamRegistry r;
    r.Share(frozen);
    auto at = [](int32_t k, int32_t step) { return 1 + k * step % (kNames - 1); };
    auto round = [&](int32_t k) {
        r.BindControl(at(k, 7), bound);
        r.BindControl(at(k, 11), bound);
        r.Publish();
    };
    // Two rounds first: they make the table and the one beside it.
    round(0);
    round(1);
    const long before = mvtest::ThreadAllocations();
    for (int32_t k = 2; k < kRounds; ++k) round(k);
    EXPECT_LE(mvtest::ThreadAllocations() - before, kRounds) << "a publish copied the whole table";

    // A reader holds a table while the window binds on, through several publishes.
    {
        const ParamRegistry::Reader read = r.Snapshot();
        std::vector<bool> held;
        for (const ParamItem item : *read) held.push_back(item.Binding.HasControl());
        for (int32_t k = kRounds; k < kRounds + 4; ++k) round(k);
        for (size_t i = 0; i < held.size(); ++i)
            ASSERT_EQ((*read)[i].Binding.HasControl(), held[i]) << "a held table changed at " << i;
    }
    round(kRounds + 4);
    std::vector<bool> want(size_t(kNames), false);
    for (int32_t k = 0; k <= kRounds + 4; ++k) want[size_t(at(k, 7))] = want[size_t(at(k, 11))] = true;
    const ParamRegistry::Reader read = r.Snapshot();
    ASSERT_EQ(read->size(), size_t(kNames));
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ((*read)[i].Binding.HasControl(), want[i]) << "entry " << i;
}

} // namespace

namespace {

// The ways a host switches effects on with no editor window: a patch file, a chunk that names it,
// and automation of each effect's wet level.
enum class SwitchOn { PatchFile, Chunk, Automation };

const char* const kEveryEffect = "[Chorus]\r\nChorusWet=0.5\r\n[Phaser]\r\nPhaserWet=0.5\r\n[Delay]\r\n"
                                 "DelayWet=0.5\r\nDelayTimeL=0.001\r\nDelayTimeR=0.001\r\n"
                                 "[Reverb]\r\nReverbWet=0.5\r\n";

} // namespace

// Whichever way a host switches every effect on with no editor window, the next block runs each of
// them: every stage is in the chain, with its lines.
TEST(EditorHeadless, EffectsSwitchedOnWithoutAWindowPlayAtOnce) {
    mvtest::TempDir dir;
    const std::string file = dir.write("Effects.zq", std::string(DefaultPatchText()) + kEveryEffect);
    const struct {
        const char* name;
        SwitchOn way;
    } cases[] = {{"patch file", SwitchOn::PatchFile},
                 {"chunk", SwitchOn::Chunk},
                 {"automation", SwitchOn::Automation}};
    std::vector<float> reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Headless h(kModes[0]);
        XSynthesizer& s = *h.kit->synth;
        ASSERT_TRUE(h.drained());
        // The default patch switches no effect on: an idle instance holds no lines.
        EXPECT_EQ(s.Memory()->OwnedBytes(MemoryOwner::EffectLines), 0);
        switch (c.way) {
        case SwitchOn::PatchFile: {
            std::string error;
            s.LockEngine();
            const bool loaded = LoadPartPatchFile(s, 1, file, false, error);
            s.UnlockEngine();
            ASSERT_TRUE(loaded) << error;
            break;
        }
        case SwitchOn::Chunk: {
            MultiChunkData chunk;
            ChunkPart part;
            part.PartId = 0;
            part.LastVoice = 15;
            part.Path = file;
            chunk.Parts.push_back(part);
            std::vector<uint8_t> bytes;
            EncodeMultiChunk(chunk, 8, true, bytes);
            h.kit->dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data());
            break;
        }
        case SwitchOn::Automation:
            for (const size_t wet : {offsetof(XPatch, ChorusWet), offsetof(XPatch, PhaserWet),
                                     offsetof(XPatch, DelayWet), offsetof(XPatch, ReverbWet)}) {
                const ParamTable list = h.editor->Registry.Entries();
                int32_t index = -1;
                for (size_t i = 1; i < list.size() && index < 0; ++i)
                    if (const ParamCell* cell = list[i].Binding.Cell; cell && cell->Offset == int32_t(wet))
                        index = int32_t(i);
                ASSERT_GT(index, 0) << "the wet level at " << wet;
                s.setParameter(kRegistryFirstParameter + index, 0.5f);
            }
            ASSERT_TRUE(h.drained());
            break;
        }
        const XPatch& p = h.patch();
        for (int stage = 0; stage < 4; ++stage)
            EXPECT_NE(p.DspSlots.FxChain.Quiet[stage], nullptr) << "stage " << stage << " is off";
        EXPECT_GT(s.Memory()->OwnedBytes(MemoryOwner::EffectLines), 0);
        // A note through every effect: finite, and (the delay echoing after a millisecond) the first
        // block already carries the effects; the file and the chunk load the same patch, so sound alike.
        h.kit->note(0, 60, 100, 0);
        h.kit->render();
        std::vector<float> out = h.kit->out(0);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        if (c.way == SwitchOn::PatchFile) reference = out;
        if (c.way == SwitchOn::Chunk) {
            EXPECT_EQ(out, reference);
        }
    }
}
