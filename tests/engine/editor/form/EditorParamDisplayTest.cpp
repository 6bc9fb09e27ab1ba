// What a host reads of the editor's parameters through the VST 2 entry (name, label, display) is
// the same whether the page that shows a parameter is built or not: before the build the texts
// come from the page tables, after it from the controls, and both are what the built page shows.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "platform/vst2/AEffect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kFirst = XSynthCore::kBaseParameters; // the registry's entry 0

struct HostTexts {
    std::string Name, Label, Display;
    bool operator==(const HostTexts&) const = default;
};

void PrintTo(const HostTexts& t, std::ostream* os) {
    *os << "'" << t.Name << "' [" << t.Label << "] '" << t.Display << "'";
}

std::string hostText(edtest::EditorEnv& env, int32_t opcode, int32_t index) {
    std::array<char, 512> buffer;
    buffer.fill('#');
    buffer.back() = 0;
    env.kit().dispatch(opcode, index, 0, buffer.data());
    return std::string(buffer.data());
}

// Every registry entry's texts as a host reads them.
std::vector<HostTexts> readAll(edtest::EditorEnv& env) {
    std::vector<HostTexts> out;
    const int32_t count = env.editor->Registry.Count();
    for (int32_t i = 0; i < count; ++i)
        out.push_back({hostText(env, vst::effGetParamName, kFirst + i),
                       hostText(env, vst::effGetParamLabel, kFirst + i),
                       hostText(env, vst::effGetParamDisplay, kFirst + i)});
    return out;
}

// What the built page shows of a control: the value field's text, the combo's text, the button's
// state. False when the entry has no control.
bool shownText(const ParamBinding& b, std::string& text) {
    if (b.Slider && b.Slider->Edit) {
        text = b.Slider->Edit->text();
        return true;
    }
    if (b.Combo && b.Combo->Combo) {
        text = b.Combo->Combo->Text;
        return true;
    }
    if (b.Button) {
        text = b.Button->State ? "On" : "Off";
        return true;
    }
    return false;
}

struct DisplayMode {
    const char* Name;
    std::string Engine;
    std::string EditorKeys;
};

// Values away from the defaults, set before the build (the cells' way), that take the texts through
// other paths: a negative fraction in a rounded field, an item far down a list, a float in a
// picture of its own, an integer, a button pressed.
struct AwaySet {
    const char* What;
    ParamCell::Kind Kind;
    bool Formatted;      // a row with a picture of its own
    double Fraction;     // of the limit range (combos: of the item count)
    bool Folded = false; // a source list, whose controllers are stored negative
};
const AwaySet kAway[] = {
    {"a negative fraction in a rounded field", ParamCell::Kind::Whole, false, 0.38},
    {"a float", ParamCell::Kind::Float, false, 0.123456},
    {"a float in its own picture", ParamCell::Kind::Float, true, 0.61803},
    {"an integer", ParamCell::Kind::Integer, false, 0.7},
    {"an item far down", ParamCell::Kind::Combo, false, 0.9},
    {"a controller among the sources", ParamCell::Kind::Combo, false, 0.0, true},
    {"a button", ParamCell::Kind::Button, false, 1.0},
};

// The index of the second item whose code the cell stores folded.
int32_t secondFolded(const ParamCell& c) {
    int32_t seen = 0;
    for (size_t i = 0; i < c.Codes.size(); ++i)
        if (c.Codes[i] >= c.FoldLo && c.Codes[i] <= c.FoldHi && ++seen == 2) return int32_t(i);
    return -1;
}

// The last entry of the set's kind whose range takes the value, or -1.
int32_t lastOf(const ParamTable& entries, const AwaySet& a) {
    for (size_t i = entries.size() - 1; i > 0; --i) {
        const ParamCell* c = entries[i].Binding.Cell;
        if (c == nullptr || c->CellKind != a.Kind || (c->Format != nullptr) != a.Formatted) continue;
        if (a.Kind == ParamCell::Kind::Combo && c->Codes.size() < 4) continue;
        if (a.Folded != (c->FoldLo <= c->FoldHi) || (a.Folded && secondFolded(*c) < 0)) continue;
        if (a.Kind == ParamCell::Kind::Whole && c->LimitMin >= 0) continue; // a negative value
        if (a.Kind != ParamCell::Kind::Combo && a.Kind != ParamCell::Kind::Button &&
            c->LimitMin == c->LimitMax)
            continue;
        return int32_t(i);
    }
    return -1;
}

// Sets each of kAway through the embedding's direct setter (the caller is the window's thread); the
// entries set go to `set`.
void setAway(XEditor& editor, std::vector<int32_t>& set) {
    const ParamTable entries = editor.Registry.Entries();
    for (const AwaySet& a : kAway) {
        const int32_t i = lastOf(entries, a);
        ASSERT_GT(i, 0) << a.What;
        const ParamCell& c = *entries[size_t(i)].Binding.Cell;
        set.push_back(i);
        if (a.Folded)
            editor.SetIntegerParamByIndex(i, secondFolded(c));
        else if (a.Kind == ParamCell::Kind::Combo)
            editor.SetIntegerParamByIndex(i, int32_t(a.Fraction * double(c.Codes.size() - 1)));
        else if (a.Kind == ParamCell::Kind::Button)
            editor.SetIntegerParamByIndex(i, 1);
        else
            editor.SetFloatParamByIndex(i, float(c.LimitMin + a.Fraction * (c.LimitMax - c.LimitMin)));
    }
}

TEST(EditorParamDisplay, EveryParameterReadsAsItsBuiltPageShowsItBeforeAndAfterTheBuild) {
    const DisplayMode modes[] = {
        {"single", "", ""},
        {"multi", edtest::kMultiEngine, ""},
        {"single, ComboSort", "", "ComboSort=1\r\n"},
    };
    edtest::EditorEnv::PagesWhenShown lazy;
    for (const DisplayMode& m : modes) {
        SCOPED_TRACE(m.Name);
        edtest::EditorEnv env(m.Engine, m.EditorKeys);
        ASSERT_NE(env.form, nullptr);
        env.synth().ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
        TEditorForm& f = *env.form;
        ASSERT_TRUE(f.PageControls[OscPage].empty()) << "the Osc page is not built at the first open";

        std::vector<int32_t> set;
        setAway(*env.editor, set);
        // The texts the fault gave: a single's 15 digits and an item's code.
        const int32_t level = env.editor->GetParamIndex("Osc1.Level");
        const int32_t wave = env.editor->GetParamIndex("Osc1.Waveform");
        ASSERT_GT(level, 0);
        ASSERT_GT(wave, 0);
        ASSERT_EQ(std::count(set.begin(), set.end(), level) + std::count(set.begin(), set.end(), wave), 0);
        env.editor->SetFloatParamByIndex(level, 0.3f);
        // A word no item carries, as a patch file may hold it, in a list without a code 0: the
        // combo shows an empty field.
        {
            const ParamTable entries = env.editor->Registry.Entries();
            int32_t odd = -1;
            for (size_t i = entries.size() - 1; i > 0 && odd < 0; --i)
                if (const ParamCell* c = entries[i].Binding.Cell;
                    c && c->CellKind == ParamCell::Kind::Combo && c->Offset >= 0 && c->ReadHook == 0 &&
                    std::count(c->Codes.begin(), c->Codes.end(), 0) == 0)
                    odd = int32_t(i);
            ASSERT_GT(odd, 0);
            StoreCell<int32_t>(f.CurrentPatch(), entries[size_t(odd)].Binding.Cell->Offset, 123456789);
        }
        const std::vector<HostTexts> before = readAll(env);
        f.BuildAllPages();
        env.pump();
        const std::vector<HostTexts> after = readAll(env);
        ASSERT_EQ(before.size(), after.size());
        const ParamTable entries = env.editor->Registry.Entries();
        // The same sets through the controls store the words the cells stored.
        const XPatch& patch = *f.CurrentPatch();
        std::vector<int32_t> words;
        for (const int32_t i : set)
            words.push_back(LoadCell<int32_t>(&patch, entries[size_t(i)].Binding.Cell->Offset));
        std::vector<int32_t> again;
        setAway(*env.editor, again);
        ASSERT_EQ(again, set);
        for (size_t k = 0; k < set.size(); ++k) {
            ASSERT_TRUE(entries[size_t(set[k])].Binding.HasControl());
            EXPECT_EQ(LoadCell<int32_t>(&patch, entries[size_t(set[k])].Binding.Cell->Offset), words[k])
                << entries[size_t(set[k])].Name << ": the control stores another word";
        }
        int compared = 0;
        for (size_t i = 1; i < after.size(); ++i) {
            EXPECT_EQ(before[i], after[i]) << "before and after the build";
            std::string shown;
            if (!shownText(entries[i].Binding, shown)) continue;
            ++compared;
            EXPECT_EQ(after[i].Display, shown) << entries[i].Name;
        }
        EXPECT_GT(compared, 1000) << "the registry's controls";
        EXPECT_EQ(before[size_t(level)].Display, "0.3");
        EXPECT_EQ(before[size_t(wave)].Display, "Analog Model");
    }
}

} // namespace

namespace {

// How a value reaches a rounded field: a host's automation (a normalised value, applied by the
// engine later) or the embedding's direct setter (a raw value, at once).
enum class Route { HostAutomation, DirectSetter };

struct RoundedCase {
    const char* What;
    double Below; // the value: a whole number inside the field's negative range minus this
    bool Half;    // a tie: halves go to the even neighbour
};
const RoundedCase kRoundedCases[] = {
    {"-k.8", 0.8, false},
    {"-k.2", 0.2, false},
    {"-k.5", 0.5, true},
};

float storedShown(const XPatch& p, const ParamCell& c) {
    return LoadCell<float>(&p, c.Offset) * c.ValueScale;
}

// Every rounded field with a negative range, through both routes, with its page built and not:
// the part stores the whole number, and the host and the field read it whole.
TEST(EditorParamDisplay, AutomationOfARoundedFieldStoresTheWholeNumber) {
    edtest::EditorEnv::PagesWhenShown lazy;
    edtest::EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    env.synth().ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    TEditorForm& f = *env.form;
    const XPatch& p = *f.CurrentPatch();
    std::vector<int32_t> rounded;
    {
        const ParamTable entries = env.editor->Registry.Entries();
        for (size_t i = 1; i < entries.size(); ++i)
            if (const ParamCell* c = entries[i].Binding.Cell;
                c && c->CellKind == ParamCell::Kind::Whole && c->Min <= -2.0 && c->Max > c->Min)
                rounded.push_back(int32_t(i));
    }
    ASSERT_GE(rounded.size(), 4u) << "the transposes and semitones of the oscillators";
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built ? "page built" : "page not built");
        if (built) {
            f.BuildAllPages();
            env.pump();
        }
        for (const int32_t index : rounded) {
            const ParamItem entry = env.editor->Registry.Entries()[size_t(index)];
            const std::string name = entry.Name;
            const ParamCell& c = *entry.Binding.Cell;
            ASSERT_EQ(entry.Binding.Slider != nullptr, built) << name;
            const double k = std::trunc(c.Min * 0.6);
            for (const RoundedCase& rc : kRoundedCases)
                for (const Route route : {Route::HostAutomation, Route::DirectSetter}) {
                    if (route == Route::HostAutomation && rc.Half) continue; // a normalised tie is no tie
                    SCOPED_TRACE(name + " " + rc.What +
                                 (route == Route::HostAutomation ? " (host)" : " (direct)"));
                    const double value = k - rc.Below;
                    const double expected = std::nearbyint(value);
                    // Away first, so the set shows.
                    env.editor->SetFloatParamByIndex(index, float(k + 1.0));
                    ASSERT_EQ(storedShown(p, c), float(k + 1.0));
                    if (route == Route::DirectSetter) {
                        env.editor->SetFloatParamByIndex(index, float(value));
                    } else {
                        env.kit().effect->setParameter(env.kit().effect, kFirst + index,
                                                       float((value - c.Min) / (c.Max - c.Min)));
                        // Applied by the engine: blocks and the window's idle until the cell moves.
                        for (int i = 0; i < 2000 && storedShown(p, c) == float(k + 1.0); ++i) {
                            env.kit().renderOnly();
                            env.editor->idle();
                            env.advance(5);
                        }
                        // The controls read the cells at the window's idle after the store.
                        env.editor->idle();
                    }
                    EXPECT_EQ(storedShown(p, c), float(expected));
                    const std::string whole = std::to_string(int32_t(expected));
                    if (c.Format == nullptr) {
                        EXPECT_EQ(hostText(env, vst::effGetParamDisplay, kFirst + index), whole);
                    }
                    if (built) {
                        EXPECT_EQ(entry.Binding.Slider->Edit->text(),
                                  hostText(env, vst::effGetParamDisplay, kFirst + index));
                        EXPECT_EQ(entry.Binding.Slider->Value, float(expected));
                    }
                }
        }
    }
}

} // namespace
