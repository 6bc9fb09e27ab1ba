// The editor's option texts as the combos read them: items, codes, sort marks and hidden items,
// and agreement with the patch model's id names.
#include "engine/editor/pages/EditorOptionLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/patch/IdSpaces.h"
#include "gui/ComboItems.h"

namespace {

using mv::EditorOptionInputs;
using mv::EditorOptionLists;
using mv::XComboItem;
using Items = std::vector<XComboItem>;
using Member = std::string EditorOptionLists::*;

// Only ComboSort is set and the other inputs keep their defaults, so a sorted and an unsorted
// build can differ only through that flag. The tests pass these inputs to Build, hand one of its
// texts to Parse, and then look at the resulting items by position or, through CodeOf, by caption.
EditorOptionInputs Sorting(bool comboSort) {
    EditorOptionInputs in;
    in.ComboSort = comboSort;
    return in;
}

// Each call fills a new object, so a test can hold a plain and a sorted build side by side without
// one touching the other.
EditorOptionLists Build(const EditorOptionInputs& in = {}) {
    EditorOptionLists lists;
    mv::BuildOptionLists(lists, in);
    return lists;
}

// With both flags at their defaults, tilde items are kept and the items stay in text order, so
// front() and back() are the first and last lines of the text.
Items Parse(const std::string& text, bool hideTilde = false, bool sort = false) {
    return mv::ParseComboItems(text, hideTilde, sort);
}

// Replaces each occurrence from left to right. The search goes on behind the inserted text, so a
// replacement that itself contains the searched word is not expanded again. The searched word must
// not be empty: an empty string is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Compares whole captions and returns the code of the first match. A missing caption marks the
// test as failed but lets it run on; INT32_MIN then stands in for the code, a value that no test
// here expects, so the caller's own comparison fails as well.
int32_t CodeOf(const Items& items, const std::string& caption) {
    for (const XComboItem& item : items)
        if (item.Caption == caption) return item.Value;
    ADD_FAILURE() << "no item " << caption;
    return INT32_MIN;
}

// What one list must look like after parsing. Count covers all items, tilde items included.
struct ListCase {
    const char* Name;
    // A pointer to member rather than a text, so that one table row can be applied to the sorted
    // build and to the unsorted build alike.
    Member List;
    // A prefix moves the codes of lines that only count. LFO1 is 0 in ModSourceBase on its own,
    // but behind "None\r" it becomes 1, as the ModSources row expects.
    const char* Prefix; // put in front of the list, as the page builder does
    size_t Count;
    // First and Last are checked by position only in the unsorted pass; their codes are checked in
    // both passes.
    XComboItem First;
    XComboItem Last;
    // Looked up by caption, so their order here does not matter, and an empty set adds no checks.
    // Samples are most useful where a code departs from plain line counting, such as XT29
    // MicroSync with 800 in the Waveform row.
    Items Samples;
};

// The lists that combos read directly (and the blocks they are built from), each as the page
// builder hands it to its combos.
const ListCase kLists[] = {
    {"LogExp", &EditorOptionLists::LogExpItems, "", 20, {"Log1", 0}, {"Exp10", 19}, {{"Exp1", 10}}},
    {"OscMode",
     &EditorOptionLists::OscModeItems,
     "",
     46,
     {"Off", 0},
     {"AuxOsc Modulation", 9},
     {{"Wave-PW", 17},
      {"XWave-PW", 16},
      {"*Wave", 13},
      {"Ultrasine", 50},
      {"[SuperWave+P/R]", 54},
      {"[HyperWave-PW]", 49},
      {"SyncOsc", 11}}},
    {"AuxOscMode",
     &EditorOptionLists::AuxOscModeItems,
     "",
     26,
     {"Off", 0},
     {"SyncOsc", 9},
     {{"Saw/Wave-PW", 14},
      {"Ultrasine", 48},
      {"FormantSaw-PW", 40},
      {"Saw/Link-PW", 15},
      {"Triangle/Link", 13}}},
    {"ModuleGroups",
     &EditorOptionLists::ModuleGroupItems,
     "",
     58,
     {"Osc [1,2,3,4]", 0},
     {"AuxEnvMod [1,2,3,4]", 57},
     {{"PreFilter [1,2,3,4]", 35},
      {"ModMatrix [29,30,31,32]", 27},
      {"SampleHold [1,2,3,4]", 51},
      {"MorphBank [1,2,3,4]", 50}}},
    {"Modules",
     &EditorOptionLists::ModuleItems,
     "",
     117,
     {"Osc1", 0},
     {"AuxEnvMod4", 116},
     {{"LeftOutput", 44},
      {"PreFilter1", 81},
      {"SampleOsc1", 50},
      {"Operators[5..8]", 64},
      {"Osc1Output", 85}}},
    {"Voices", &EditorOptionLists::VoiceItems, "", 32, {"Voice01", 441}, {"Voice32", 472}, {}},
    // The automation values sit in the gap the control sources leave for them (ids 313..440).
    {"ModSourceBase",
     &EditorOptionLists::ModSourceBase,
     "",
     509,
     {"LFO1", 0},
     {"Voice32", 471},
     {{"Env4 [AmpEG]", 11},
      {"AuxLFO1*MW", 259},
      {"Env1/2", 275},
      {"Sign", 283},
      {"ModMatrix1", 51},
      {"NoteModMatrix16", 114},
      {"Osc1TrackLow", 203},
      {"SampleHold4Trigger", 299},
      {"Osc1Sequence", 478},
      {"VoiceLinear [+X,-X]", 506},
      {"VoiceRetrigger", 476},
      {"Path4Enabled", 505},
      {"AutoMod1-01", 312},
      {"AutoMod8-16", 439},
      {"Voice01", 440}}},
    {"Faders",
     &EditorOptionLists::FaderItems,
     "",
     105,
     {"LFO1Fader", 0},
     {"Binaural", 104},
     {{"ModMatrix1Fader", 8}, {"Operator8FMExtra", 87}, {"RingMod1Extra2", 92}, {"VoiceMod1", 100}}},
    {"ModSources",
     &EditorOptionLists::ModSourceItems,
     "None\r",
     616,
     {"None", 0},
     {"Constant", 65535},
     {{"LFO1", 1}, {"Voice32", 472}, {"LFO1Fader", 8000}, {"Binaural", 8104}}},
    {"Waveform",
     &EditorOptionLists::WaveformItems,
     "",
     769,
     {"Analog Model", 0},
     {"Voice32", 1687},
     {{"XT28 FmntVocal", 33},
      {"XT29 MicroSync", 800},
      {"XT52 19/twenty", 823},
      {"XT53 Wavetrip 1", 34},
      {"VS Waves", 50},
      {"TG Waves", 252},
      {"Sine Wave", 251},
      {"Generator4", 256},
      {"Patch Wavetable 1", 512},
      {"Osc [1,2,3,4]", 1024},
      {"Osc1", 1088},
      {"LFO1", 1216},
      {"Voice01", 1656}}},
    {"Spectrum",
     &EditorOptionLists::SpectrumItems,
     "",
     706,
     {"Sine", 0},
     {"Voice32", 1894},
     {{"Digital Spectrum", 2},
      {"TG 02", 103},
      {"TG 16", 117},
      {"Generator1", 118},
      {"Generator4", 121},
      {"Osc [1,2,3,4]", 1231},
      {"Osc1", 1295},
      {"LFO1", 1423}}},
    {"InputSources",
     &EditorOptionLists::InputSourceItems,
     "",
     733,
     {"None", 0},
     {"Constant", 65535},
     {{"Osc1", 1}, {"AuxEnvMod4", 117}, {"LFO1", 129}, {"Voice32", 600}, {"LFO1Fader", 8000}}},
    {"OperatorSources",
     &EditorOptionLists::OperatorSourceItems,
     "",
     733,
     {"None", 0},
     {"Constant", 65535},
     {{"Operator1", 55},
      {"Operators[5..8]", 65},
      {"Operator8FM", 81},
      {"Osc1", 1},
      {"PreFilter1", 82},
      {"LFO1", 129},
      {"Voice32", 600}}},
    {"MatrixSources",
     &EditorOptionLists::MatrixSourceItems,
     "",
     733,
     {"None", 0},
     {"AuxEnvMod4", 629},
     {{"LFO1", 1}, {"Voice32", 472}, {"Constant", 65535}, {"Binaural", 8104}, {"Osc1", 513}}},
    {"MatrixDest",
     &EditorOptionLists::MatrixDestItems,
     "",
     1501,
     {"None", 0},
     {"Distortion2", 1714},
     {{"Osc1WaveIndex", 597},
      {"FilterB2Cross", 642},
      {"Amplifier1Drive", 1242},
      {"ModMatrix1Amount", 253},
      {"Morph1Filter1", 1030},
      {"Morph4Output8", 1157},
      {"FiltersBResonance", 1217},
      {"Void", 65535},
      {"Delay1Wet", 1500},
      {"Phaser1LowPass", 1619},
      {"Reverb1Feedback", 1607},
      {"ChorusSizeB", 1716}}},
    {"PhaseDest",
     &EditorOptionLists::PhaseDestItems,
     "",
     163,
     {"None", 0},
     {"Void", 65535},
     {{"Operator1EnvPhase", 45}, {"SampleHold4Phase", 56}, {"LFO1Fader", 57}, {"Binaural", 161}}},
    {"SyncMaster",
     &EditorOptionLists::SyncMasterItems,
     "",
     17,
     {"None", 0},
     {"Operator8", 16},
     {{"AuxOsc1", 5}}},
    {"FilterType",
     &EditorOptionLists::FilterTypeItems,
     "",
     30,
     {"LowPass4", 0},
     {"Decalculate", 258},
     {{"BandStop4 [Notch4]", 15}, {"BandStop4 [Alternate]", 10}, {"LowPass4-1", 14}, {"Bypass", 256}}},
    {"DiodeType", &EditorOptionLists::DiodeTypeItems, "", 4, {"LowPass4", 0}, {"LowPass1", 3}, {}},
    {"Operation",
     &EditorOptionLists::OperationItems,
     "",
     26,
     {"None", 0},
     {"Down", 25},
     {{"Sign", 17}, {"And", 13}, {"Xor+-", 16}, {"And/Binary", 10}, {"=", 18}}},
    {"FastMatrix", &EditorOptionLists::FastMatrixItems, "", 9, {"Off", 0}, {"[1..32]", 8}, {{"[1..4]", 1}}},
    {"FxDest",
     &EditorOptionLists::FxParamItems,
     "None\r",
     218,
     {"None", 0},
     {"Distortion2", 215},
     {{"Delay1Wet", 1},
      {"Phaser1LowPass", 120},
      {"Phaser1StereoWidth", 45},
      {"Reverb1EarlyDiffuse", 118},
      {"AuxverbWet", 128},
      {"ChorusSizeA", 216},
      {"FXModMatrix1Amount", 100}}},
    {"FxDestCodes",
     &EditorOptionLists::FxParamCodeItems,
     "",
     217,
     {"Delay1Wet", 1500},
     {"Distortion2", 1714},
     {}},
    {"MorphEntries",
     &EditorOptionLists::FxChainItems,
     "",
     128,
     {"Morph1Filter1", 1030},
     {"Morph4Output8", 1157},
     {{"Morph1Input1", 1062}, {"Morph4Chain8", 1125}}},
    {"Algorithm",
     &EditorOptionLists::QfmAlgorithmItems,
     "",
     41,
     {"None", 0},
     {"08-4: 1+2+3+4!", 40},
     {{"32-6: 1+2+3+4+5+6", 32}, {"01-4: 1-2-3-4!", 33}}},
    {"QfmMode",
     &EditorOptionLists::QfmModeItems,
     "",
     13,
     {"Off", 0},
     {"8x8-FOP [FOPX+FOPY]", 52},
     {{"4-FOP [FOPX]", 17}, {"8-FOP [OPX+FOPY]", 34}}},
    {"FOperator",
     &EditorOptionLists::FOperatorItems,
     "",
     18,
     {"Serial", 0},
     {"Fixed Parallel T8", 17},
     {{"Fixed Serial T1", 2}, {"Fixed Parallel T4", 9}}},
    {"SuperType",
     &EditorOptionLists::SuperTypeItems,
     "",
     8,
     {"Linear1 [+X,-X]", 0},
     {"Prime2 [+X,-Y]", 259},
     {{"Prime1 [+X,-Y]", 3}, {"Linear2 [+X,-X]", 256}}},
    {"SuperShape", &EditorOptionLists::SuperShapeItems, "", 21, {"Linear", 0}, {"Exp10", 20}, {{"Log1", 1}}},
    {"FxOrder",
     &EditorOptionLists::FxOrderItems,
     "",
     24,
     {"Cho > Pha > Dly > Rev", 0},
     {"Rev > Dly > Pha > Cho", 23},
     {{"Pha > Cho > Dly > Rev", 6}}},
    {"OversampleMode",
     &EditorOptionLists::OversampleModeItems,
     "",
     8,
     {"Linear + Single", 0},
     {"HighQuality + Quad", 49},
     {{"HighQuality + Single", 1}, {"Linear + Dual", 16}, {"HighQuality + Triple", 33}}},
    {"Window", &EditorOptionLists::WindowItems, "", 9, {"None", 0}, {"Sine", 8}, {{"Blackman-Harris", 6}}},
    {"SyncMode", &EditorOptionLists::SyncModeItems, "", 8, {"Off", 0}, {"Cont/Measure", 7}, {{"Start", 4}}},
    {"Resolution",
     &EditorOptionLists::ResolutionItems,
     "",
     121,
     {"Full", 0},
     {"Overflip 1", 120},
     {{"Floating 24", 1}, {"Floating 1", 24}, {"Folding 24", 25}, {"Overfold 9", 88}}},
    {"Path",
     &EditorOptionLists::PathItems,
     "",
     4,
     {"Path 1", 0x03020100},
     {"Path 4", 0x0F0E0D0C},
     {{"Path 3", 0x0B0A0908}}},
    {"MorphFilter",
     &EditorOptionLists::MorphFilterItems,
     "",
     15,
     {"Off", 0},
     {"Delay/2", 14},
     {{"Average/2", 10}}},
    {"Channel", &EditorOptionLists::ChannelItems, "", 17, {"1", 0}, {"Off", 255}, {{"16", 15}}},
    {"ArpMode",
     &EditorOptionLists::ArpModeItems,
     "",
     13,
     {"Off", 0},
     {"Hold Chord", 1006},
     {{"Chord", 6}, {"Hold Up", 1001}}},
    {"Category",
     &EditorOptionLists::CategoryItems,
     "",
     33,
     {"None", 0},
     {"Special", 99},
     {{"Brass/Reed", 4}, {"Inharmonic", 31}}},
    {"MidiCurve",
     &EditorOptionLists::MidiCurveItems,
     "",
     21,
     {"Linear", 0},
     {"Exp10", 2560},
     {{"Log1", 128}, {"Log10", 1280}, {"Exp1", 1408}}},
    {"AnalogCurve", &EditorOptionLists::AnalogCurveItems, "", 2, {"Analog Saw", 0}, {"Digital Saw", 1}, {}},
    {"Curve",
     &EditorOptionLists::CurveItems,
     "",
     731,
     {"Linear", 0},
     {"Voice32", 1894},
     {{"Tanh", 21},
      {"Digital Saw", 27},
      {"TG 02", 128},
      {"Generator4", 146},
      {"Osc [1,2,3,4]", 1231},
      {"LFO1", 1423}}},
    {"PitchCurve",
     &EditorOptionLists::PitchCurveItems,
     "",
     15,
     {"ExpPitch2", 0},
     {"Semitone8", 14},
     {{"KeyboardPitch", 7}}},
    {"TransformBase",
     &EditorOptionLists::TransformBaseItems,
     "",
     62,
     {"Off", 0},
     {"Generator4", 161},
     {{"Triangle", 25}, {"ExpPitch2", 26}, {"Semitone8", 40}, {"Analog Saw", 41}, {"TG 02", 143}}},
    {"Transform",
     &EditorOptionLists::TransformItems,
     "",
     746,
     {"Off", 0},
     {"Voice32", 1894},
     {{"Generator4", 161}, {"Osc [1,2,3,4]", 1231}, {"Osc1", 1295}}},
    {"Saturator",
     &EditorOptionLists::SaturatorItems,
     "",
     18,
     {"TruExp1", 0},
     {"Saturator 8", -119},
     {{"TruExp10", 9}, {"Saturator 1", -126}}},
};

// Runs the whole table twice, with the sort flag given both to the builder, which then writes the
// sort marks, and to the parser, which then orders by them. Both must agree, as the captions are
// also checked to be free of marks.
TEST(EditorOptionLists, ItemsAndCodes) {
    for (bool sort : {false, true}) {
        const EditorOptionLists lists = Build(Sorting(sort));
        for (const ListCase& c : kLists) {
            // Adds the list's name and the pass to each failure message below; without it a failed
            // count would not tell which row of the table it belongs to.
            SCOPED_TRACE(std::string(c.Name) + (sort ? " sorted" : ""));
            const std::string text = c.Prefix + lists.*c.List;
            // The combos sort by caption when ComboSort is on; the codes stay the item's own.
            Items items = Parse(text, false, sort);
            // This has to stop the test on a mismatch: front() and back() below need a list with
            // at least one item, and an equal count ensures that, since no row expects zero. The
            // ModSources row shows how a count adds up: 509 base sources, 105 faders, None and
            // Constant make 616.
            ASSERT_EQ(items.size(), c.Count);
            // Sorting by caption moves the items, so the first and last lines of the text are no
            // longer at the ends of the list.
            if (!sort) {
                EXPECT_EQ(items.front(), c.First);
                EXPECT_EQ(items.back(), c.Last);
            }
            // Indexes the items by caption, so that codes can be checked wherever sorting has put
            // an item. If a caption came twice, the later item's code would stay in the map.
            std::map<std::string, int32_t> codes;
            for (const XComboItem& item : items) codes[item.Caption] = item.Value;
            for (const XComboItem& expected : {c.First, c.Last})
                EXPECT_EQ(codes[expected.Caption], expected.Value);
            for (const XComboItem& s : c.Samples) {
                // The lookup below uses operator[], which would insert a missing caption with code
                // 0. Testing for the caption first keeps an absent item from being taken for one
                // with code 0.
                ASSERT_TRUE(codes.contains(s.Caption)) << s.Caption;
                EXPECT_EQ(codes[s.Caption], s.Value) << s.Caption;
            }
            // Made anew for each list, because a code has to be unique only within its own list;
            // 0, for one, is used by many of them.
            std::set<int32_t> distinct;
            for (const XComboItem& item : items) {
                // Every line reads as caption and code: nothing of the grammar is left in a caption.
                EXPECT_EQ(item.Caption.find_first_of("#@^\\`%_\r"), std::string::npos) << item.Caption;
                EXPECT_FALSE(item.Caption.empty());
                EXPECT_TRUE(distinct.insert(item.Value).second) << "code " << item.Value << " twice";
            }
        }
    }
}

// The templates: the direct-modulation list takes the module word, the effect-destination
// template a code where each run starts.
TEST(EditorOptionLists, Templates) {
    // Checks the texts that still hold placeholders, by filling them in and parsing the result or
    // by comparing them line by line with the filled forms.
    const EditorOptionLists lists = Build();
    for (const char* module : {"Osc", "AuxOsc", "FilterA", "FilterB", "Comb", "Amplifier"}) {
        const std::string m = module;
        // "%0:s" stands for the module word in each line, so with "Osc" the first caption reads
        // "Osc ModOff". The same codes must come out for every module word.
        const Items items = Parse(Replace(lists.DirectModTemplate, "%0:s", m));
        ASSERT_EQ(items.size(), 28u) << m;
        EXPECT_EQ(items.front(), (XComboItem{m + " ModOff", 0}));
        EXPECT_EQ(CodeOf(items, m + " ModMatrix8"), 12);
        EXPECT_EQ(CodeOf(items, m + " NoteMatrix4"), 20);
        EXPECT_EQ(CodeOf(items, m + " SampleHold"), 27);
        EXPECT_EQ(CodeOf(items, m + " OPXEnv"), 25);
        // With 28 items, plain counting would give the last line code 27. It holds 26, while
        // SampleHold holds 27, so the codes in this template do not simply follow the lines.
        EXPECT_EQ(items.back(), (XComboItem{m + " OPYEnv", 26}));
    }
    // The effect template's lines are those of both coded forms, with "%d" where they hold a code.
    auto lines = [](const std::string& text) {
        // Splits at each carriage return without parsing, because the comparison below needs the
        // raw text with its code marks. Empty lines are kept, so equal indexes mean equal lines in
        // all three texts.
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t at; (at = text.find('\r', start)) != std::string::npos; start = at + 1)
            out.push_back(text.substr(start, at - start));
        // The last line has no carriage return behind it, so the loop leaves it over and it is
        // added here. An empty text gives one empty line.
        out.push_back(text.substr(start));
        return out;
    };
    const auto tmpl = lines(lists.FxParamTemplate);
    const auto fx = lines(lists.FxParamItems);
    const auto voice = lines(lists.FxParamCodeItems);
    // The loop below uses one index for all three texts, so differing line counts must end the
    // test here.
    ASSERT_EQ(tmpl.size(), fx.size());
    ASSERT_EQ(tmpl.size(), voice.size());
    for (size_t i = 0; i < tmpl.size(); ++i) {
        const size_t hash = tmpl[i].find("#%d");
        // A line without a code placeholder takes its code from its place in the run, so it must
        // be the same text in the template and in both coded forms.
        if (hash == std::string::npos) {
            EXPECT_EQ(tmpl[i], fx[i]);
            EXPECT_EQ(tmpl[i], voice[i]);
            continue;
        }
        const std::string caption = tmpl[i].substr(0, hash);
        // The code is read from the effect form and then used to predict the other form. In the
        // table above, Delay1Wet is 1 and 1500, and Distortion2 is 215 and 1714: the same distance
        // of 1499 in both cases.
        const int32_t code = CodeOf(Parse(lists.FxParamItems), caption);
        EXPECT_EQ(fx[i], caption + "#" + std::to_string(code));
        EXPECT_EQ(voice[i], caption + "#" + std::to_string(code + mv::kFxInModDest));
    }
    // The tone-generator waves started from the code form that the curve lists give them.
    const Items generators = Parse("Linear\r" + Replace(lists.GeneratorWaveTemplate, "%s", "^+100"));
    ASSERT_EQ(generators.size(), 20u);
    EXPECT_EQ(generators[1], (XComboItem{"TG 02", 101}));
    EXPECT_EQ(generators.back(), (XComboItem{"Generator4", 119}));
}

// Blocks placed after the page builder's own items count from the line they start on.
TEST(EditorOptionLists, BlocksFollowTheirPlace) {
    // The blocks keep room between them, so their codes are not just line numbers. The 58 groups
    // take 2 to 59 behind Sine and Saw, yet Osc1 is 66, which is 64 after the first group, and
    // LFO1 is 194, another 128 on. The Waveform row has the same distances with 1024, 1088 and
    // 1216.
    const EditorOptionLists lists = Build();
    const Items items =
        Parse("Sine\rSaw\r" + lists.ModuleGroupItems + "\r" + lists.ModuleItems + "\r" + lists.ModSourceBase);
    EXPECT_EQ(CodeOf(items, "Osc [1,2,3,4]"), 2);
    EXPECT_EQ(CodeOf(items, "AuxEnvMod [1,2,3,4]"), 59);
    EXPECT_EQ(CodeOf(items, "Osc1"), 66);
    EXPECT_EQ(CodeOf(items, "LFO1"), 194);
    // Voice32 is 471 in ModSourceBase when LFO1 is 0, so the distance inside the block must stay
    // the same wherever the block begins.
    EXPECT_EQ(CodeOf(items, "Voice32"), 194 + 471);
    // Plain lists take the codes of their lines.
    const Items curves = Parse("Linear\r" + lists.LogExpItems + "\rExpPitch2");
    // On its own the list runs from 0 to 19. Linear in front moves each item up by one, to 1 to
    // 20, and ExpPitch2 behind it gets 21.
    EXPECT_EQ(CodeOf(curves, "Log1"), 1);
    EXPECT_EQ(CodeOf(curves, "Exp10"), 20);
    EXPECT_EQ(CodeOf(curves, "ExpPitch2"), 21);
}

// The user waves and the contours join the wave list with their own codes; nothing after them
// moves.
TEST(EditorOptionLists, WaveListTakesUserWavesAndContours) {
    // A hundred lines, each with its own leading carriage return because they are joined to the
    // end of an existing line. Only the first carries "%s", where the builder puts the starting
    // code; the other 99 count on from it.
    std::string contours;
    for (int n = 0; n < 100; ++n)
        contours += "\rContour " + std::string(n < 10 ? "0" : "") + std::to_string(n) + (n ? "" : "%s");
    EditorOptionInputs in;
    // Each user wave states its code after "#", so waves with distant codes such as 52 and 2107
    // can stand next to each other.
    in.UserWaveItems = "\r01 Bright#51\r02 Dark#52\rA07 Pad#2107";
    in.ContourItems = contours;
    const EditorOptionLists lists = Build(in);
    const Items items = Parse(lists.WaveformItems);
    EXPECT_EQ(items.size(), 769u + 3 + 100);
    EXPECT_EQ(CodeOf(items, "01 Bright"), 51);
    EXPECT_EQ(CodeOf(items, "A07 Pad"), 2107);
    // The contours start at 151, so the hundredth is 151 + 99 = 250, right below the 251 that the
    // Waveform row gives to Sine Wave.
    EXPECT_EQ(CodeOf(items, "Contour 00"), 151);
    EXPECT_EQ(CodeOf(items, "Contour 99"), 250);
    // The same codes as in the Waveform row, which is built without user waves and contours.
    EXPECT_EQ(CodeOf(items, "Osc [1,2,3,4]"), 1024);
    EXPECT_EQ(CodeOf(items, "Voice32"), 1687);
}

// Controller codes, when the editor offers them, stand between the sources and the signals.
TEST(EditorOptionLists, ControllerCodesJoinTheSourceLists) {
    EditorOptionInputs in;
    // Only the first line states a code. CC001 and CC002 follow it by counting and get 642 and
    // 643.
    in.ControllerCodeItems = "CC000#641\rCC001 ModWheel\rCC002";
    const EditorOptionLists lists = Build(in);
    for (Member list : {&EditorOptionLists::InputSourceItems, &EditorOptionLists::MatrixSourceItems}) {
        const Items items = Parse(lists.*list);
        // The 733 items of the plain lists plus the three controllers.
        EXPECT_EQ(items.size(), 736u);
        EXPECT_EQ(CodeOf(items, "CC000"), 641);
        EXPECT_EQ(CodeOf(items, "CC002"), 643);
        // Osc1 differs because the input list puts the modules first, while the matrix list starts
        // with the control sources, LFO1 being 1 there. Both codes equal those in the table, so
        // the added controllers have moved neither.
        EXPECT_EQ(CodeOf(items, "Osc1"), list == &EditorOptionLists::InputSourceItems ? 1 : 513);
    }
}

// With ComboSort on, numbered series sort in numeric order; with it off no mark is written.
TEST(EditorOptionLists, SortMarks) {
    const EditorOptionLists plain = Build();
    const EditorOptionLists sorted = Build(Sorting(true));
    for (const ListCase& c : kLists) EXPECT_EQ((plain.*c.List).find('`'), std::string::npos) << c.Name;

    // The text must come from the sorted build: the parser orders by the marks in it, and only
    // that build writes them.
    const Items items = Parse(sorted.MatrixSourceItems, false, true);
    // Gives an item's position in the sorted list. It returns a value, so it cannot use an ASSERT,
    // which needs a void function; a missing caption is reported and then counts as standing
    // behind all items.
    auto at = [&](const std::string& caption) {
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const XComboItem& i) { return i.Caption == caption; });
        EXPECT_NE(it, items.end()) << caption;
        return it - items.begin();
    };
    // Unmarked, ModMatrix10 would sort before ModMatrix2.
    EXPECT_LT(at("ModMatrix1"), at("ModMatrix2"));
    EXPECT_LT(at("ModMatrix2"), at("ModMatrix10"));
    EXPECT_LT(at("ModMatrix9"), at("ModMatrix10"));
    EXPECT_LT(at("MIDIModMatrix9"), at("MIDIModMatrix10"));
    // Sorting changes the places but not the codes: ModMatrix1 is 51 in ModSourceBase and 52
    // behind None, and ModMatrix10 is nine further on.
    EXPECT_EQ(CodeOf(items, "ModMatrix1"), 52);
    EXPECT_EQ(CodeOf(items, "ModMatrix10"), 61);

    // Two captions of one list, where Before has to come earlier in the sorted order. They need
    // not be neighbours.
    struct Order {
        Member List;
        const char* Before;
        const char* After;
    };
    // The pairs lie where the number of digits changes, as that is where plain text order goes
    // wrong: "10" sorts before "9" because "1" is less than "9". For the groups the first number
    // decides, so 5, 9 and 13 must come in that order.
    const Order orders[] = {
        {&EditorOptionLists::LogExpItems, "Log9", "Log10"},
        {&EditorOptionLists::MidiCurveItems, "Exp9", "Exp10"},
        {&EditorOptionLists::ResolutionItems, "Folding 9", "Folding 10"},
        {&EditorOptionLists::FaderItems, "ModMatrix9Fader", "ModMatrix10Fader"},
        {&EditorOptionLists::PhaseDestItems, "MIDIModMatrix9Fader", "MIDIModMatrix10Fader"},
        {&EditorOptionLists::MatrixDestItems, "ModMatrix9Amount", "ModMatrix10Amount"},
        {&EditorOptionLists::MatrixDestItems, "NoteMod9Amount", "NoteMod10Amount"},
        {&EditorOptionLists::CurveItems, "ModMatrix [5,6,7,8]", "ModMatrix [9,10,11,12]"},
        {&EditorOptionLists::CurveItems, "ModMatrix [9,10,11,12]", "ModMatrix [13,14,15,16]"},
    };
    for (const Order& o : orders) {
        const Items list = Parse(sorted.*o.List, false, true);
        std::vector<std::string> captions;
        // Only the captions are kept, in sorted order, so that the distance between two iterators
        // stands for the distance between two items.
        for (const XComboItem& i : list) captions.push_back(i.Caption);
        const auto before = std::find(captions.begin(), captions.end(), o.Before);
        const auto after = std::find(captions.begin(), captions.end(), o.After);
        // Both captions must be found before the comparison: a missing After would give the end
        // iterator, and any Before would then seem to be in order.
        ASSERT_NE(before, captions.end()) << o.Before;
        ASSERT_NE(after, captions.end()) << o.After;
        EXPECT_LT(before, after) << o.Before << " / " << o.After;
    }
}

// Combos that hide tilde items drop the 177 rarely used control sources; every other item keeps
// its code.
TEST(EditorOptionLists, HiddenSources) {
    const EditorOptionLists lists = Build();
    const Items all = Parse(lists.InputSourceItems);
    // The same text as above with only the tilde flag changed, so any difference between the two
    // comes from hiding.
    const Items shown = Parse(lists.InputSourceItems, true);
    // Of the 733 items, 556 stay visible.
    EXPECT_EQ(all.size() - shown.size(), 177u);
    std::map<std::string, int32_t> codes;
    for (const XComboItem& item : all) codes[item.Caption] = item.Value;
    // Hidden lines must still be counted when codes are given out. If they were dropped before
    // numbering, the visible items behind them would move down and stand for other sources.
    for (const XComboItem& item : shown) EXPECT_EQ(codes[item.Caption], item.Value) << item.Caption;
    // One name from each of several series, written without the tilde, since the parser takes that
    // mark off the captions.
    for (const char* hidden : {"Voice01", "KeyFollow", "Comb4TrackHigh", "Path1Enabled", "NoteModMatrix1"}) {
        const auto named = [&](const XComboItem& i) { return i.Caption == hidden; };
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), named)) << hidden;
    }
    // All 32 voices are tilde items, so a list made of them alone becomes empty when they are
    // hidden.
    EXPECT_TRUE(Parse(lists.VoiceItems, true).empty());
}

// The source and destination lists offer every id the patch model names, under its name.
TEST(EditorOptionLists, AgreeWithTheIdNames) {
    // Compares in both directions: each offered code must carry the model's name, and each name in
    // the checked id ranges must be offered. One direction alone would miss either a wrong caption
    // or an absent item.
    const EditorOptionLists lists = Build();
    struct Space {
        Member List;
        // Turns an id into its name. An empty name, or one that starts with an underscore, marks
        // an id that the list need not offer.
        std::string (*Name)(int32_t);
        // The upper end of the ids that are asked for names, whether or not the list offers them.
        int32_t Last;
    };
    const Space spaces[] = {
        {&EditorOptionLists::MatrixDestItems, mv::ModDestName, mv::kModDestIdLast},
        {&EditorOptionLists::MatrixSourceItems, mv::ModSourceName, mv::kModSourceIdLast},
        {&EditorOptionLists::InputSourceItems, mv::SignalSourceName, mv::kSignalIdLast},
        {&EditorOptionLists::PhaseDestItems, mv::SyncModDestName, 1000},
    };
    for (const Space& s : spaces) {
        const Items items = Parse(lists.*s.List);
        std::set<int32_t> offered;
        for (const XComboItem& item : items) {
            // Code 0 is the "None" entry, not an id, so it is compared with no name.
            if (item.Value == 0) continue;
            std::string name = s.Name(item.Value);
            // The model's name may carry the tilde that marks hidden items. The parsed caption has
            // lost it, so it must go here too before the two are compared.
            if (name.starts_with('~')) name.erase(0, 1);
            EXPECT_EQ(item.Caption, name) << "code " << item.Value;
            offered.insert(item.Value);
        }
        // Collects the ids to look up: 1 to Last, and the extra block, which is added separately
        // because it has its own first id and count.
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= s.Last; ++id) ids.push_back(id);
        for (int32_t k = 0; k < mv::kExtraBCount; ++k) ids.push_back(mv::kExtraBFirst + k);
        for (int32_t id : ids) {
            const std::string name = s.Name(id);
            if (!name.empty() && !name.starts_with('_')) {
                // Works on the codes gathered in the first loop, so an id counts as offered only
                // if the parsed list really holds it.
                EXPECT_TRUE(offered.contains(id)) << name << " " << id;
            }
        }
    }
}

} // namespace
