// Every bound control of every page, driven through the offscreen window in the view that shows
// it: a value typed into a slider's field, another item picked in a combo, a click on a button.
// Each writes its own cell of the shown part's patch (part 2 here, so a binding left on part 1 or
// on the table's template shows), leaves part 1's cell alone, and reads back as what was entered.
// The hooks behind the controls leave what a fresh preparation derives (the grains of a sample
// slot included).
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/support/TempDir.h"

#include "platform/ui/Keys.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using edtest::EditorEnv;

int32_t WordAt(const void* record, int32_t offset) {
    int32_t w = 0;
    std::memcpy(&w, static_cast<const char*>(record) + offset, 4);
    return w;
}

// Whether the control and every container above it are shown.
bool Shown(const ui::Control* c) {
    for (; c != nullptr; c = c->parent())
        if (!c->visible()) return false;
    return true;
}

// Drives every bound control of every page of part 2 once, in the first view that shows it, and
// checks that each writes its own cell; after each, afterEach (when given) runs with the control's
// page, view and name.
void WalkBoundControls(EditorEnv& env, const std::function<void(const std::string&)>& afterEach) {
    mv::TEditorForm& f = *env.form;
    f.SwitchPart(2);
    env.pump();
    mv::XPatch* shown = f.CurrentPatch();
    const mv::XPatch* other = env.synth().Parts[0]->Patch;
    ASSERT_EQ(shown, env.synth().Parts[1]->Patch);
    // The part switch bound every page's controls to part 2's record.
    auto binding = [](const mv::TInterfaceForm::ViewMember& m) -> const mv::XBindingState* {
        if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View)) return s;
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View)) return c;
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View)) return b;
        return nullptr;
    };
    for (int p = 0; p < mv::kEditorPages; ++p)
        for (const auto& m : f.PageControls[size_t(p)])
            if (const mv::XBindingState* b = binding(m); b && b->Offset >= 0) {
                EXPECT_EQ(b->Data, shown)
                    << mv::EditorPageNames[p] << " " << b->Name << " left on another record";
            }
    int page = 0;
    std::set<const void*> done;
    int sliders = 0, combos = 0, buttons = 0;
    std::string fixed;
    for (page = 0; page < mv::kEditorPages; ++page) {
        if (page == mv::BrowserPage || page == mv::CustomPage) continue;
        for (const uint8_t view : {0, 1, 2}) {
            f.PageView = view;
            f.AppliedView[size_t(page)] = 0xFF;
            f.ShowContainer(page);
            env.pump();
            for (const auto& m : f.PageControls[size_t(page)]) {
                const std::string where =
                    std::string(mv::EditorPageNames[page]) + " view " + std::to_string(view);
                if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View)) {
                    if (s->Offset < 0 || s->Data != shown || !Shown(s->Edit.get()) || done.count(m.View))
                        continue;
                    done.insert(m.View);
                    SCOPED_TRACE(where + " " + s->Name);
                    // What the cell holds now: a cell may have two controls (the comb's and the
                    // amplifier's direct amounts share one), and the other may have written it.
                    s->ReadFromData();
                    const double lo = s->Slider->Min, hi = s->Slider->Max;
                    // A travel and limits of one point (the wave index of a one-wave table): nothing
                    // else can be entered.
                    if (lo == hi && s->Slider->LimitMin == s->Slider->LimitMax) {
                        fixed += " " + s->Name;
                        continue;
                    }
                    double typed = lo + 0.63 * (hi - lo);
                    if (mv::IsIntegerEntry(s->Kind) || s->Kind == mv::TParamKind::SingleInteger)
                        typed = std::round(typed);
                    if (std::abs(typed - s->Value) < 1e-6 * std::max(1.0, std::abs(typed)))
                        typed =
                            mv::IsIntegerEntry(s->Kind) || s->Kind == mv::TParamKind::SingleInteger ? lo : hi;
                    const int32_t before = WordAt(shown, s->Offset), otherBefore = WordAt(other, s->Offset);
                    env.backend->click(f, s->Edit->toForm({4, 4}));
                    env.pump();
                    std::ostringstream text;
                    text.precision(9);
                    text << typed;
                    s->Edit->setText(text.str());
                    env.backend->typeKey(ui::vk::Return);
                    env.pump();
                    EXPECT_NE(WordAt(shown, s->Offset), before)
                        << "typed " << text.str() << " into " << lo << ".." << hi << " limits "
                        << s->Slider->LimitMin << ".." << s->Slider->LimitMax;
                    EXPECT_EQ(WordAt(other, s->Offset), otherBefore) << "part 1 written";
                    s->Value = -12345.0f; // read back from the cell
                    s->ReadFromData();
                    EXPECT_NEAR(s->Value, typed, 1e-5 * std::max(1.0, std::abs(typed)))
                        << "typed " << text.str();
                    ++sliders;
                    if (!afterEach) continue;
                    afterEach(where + " " + s->Name + " at " + text.str());
                    // The travel's ends too: a derived value may change only past a threshold
                    // (a sign, a zero) that the first entry did not cross.
                    for (const double end : {lo, hi}) {
                        std::ostringstream endText;
                        endText.precision(9);
                        endText << end;
                        env.backend->click(f, s->Edit->toForm({4, 4}));
                        env.pump();
                        s->Edit->setText(endText.str());
                        env.backend->typeKey(ui::vk::Return);
                        env.pump();
                        afterEach(where + " " + s->Name + " at " + endText.str());
                    }
                } else if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View)) {
                    if (c->Offset < 0 || c->Data != shown || !Shown(c->Combo.get()) || done.count(m.View))
                        continue;
                    done.insert(m.View);
                    SCOPED_TRACE(where + " " + c->Name);
                    c->ReadFromData();
                    int pick = -1;
                    for (size_t i = 0; i < c->Combo->Items.size() && pick < 0; ++i)
                        if (c->Combo->Items[i].Value != c->Value) pick = int(i);
                    ASSERT_GE(pick, 0) << "a list of one code";
                    const int32_t code = c->Combo->Items[size_t(pick)].Value;
                    const int32_t before = WordAt(shown, c->Offset), otherBefore = WordAt(other, c->Offset);
                    c->SetIndex(pick);
                    env.pump();
                    EXPECT_NE(WordAt(shown, c->Offset), before) << "picked " << code;
                    EXPECT_EQ(WordAt(other, c->Offset), otherBefore) << "part 1 written";
                    c->Value = -12345;
                    c->ReadFromData();
                    EXPECT_EQ(c->Value, code);
                    ++combos;
                    if (afterEach) afterEach(where + " " + c->Name);
                } else if (auto* b = dynamic_cast<mv::XParamButton*>(m.View)) {
                    if (b->Offset < 0 || b->Data != shown || !Shown(b) || done.count(m.View)) continue;
                    done.insert(m.View);
                    SCOPED_TRACE(where + " " + b->Name);
                    b->ReadFromData();
                    const bool state = b->State;
                    const int32_t before = WordAt(shown, b->Offset), otherBefore = WordAt(other, b->Offset);
                    env.backend->click(f, b->toForm({3, 3}));
                    env.pump();
                    EXPECT_NE(WordAt(shown, b->Offset), before);
                    EXPECT_EQ(WordAt(other, b->Offset), otherBefore) << "part 1 written";
                    b->State = state;
                    b->ReadFromData();
                    EXPECT_NE(b->State, state);
                    ++buttons;
                    if (!afterEach) continue;
                    afterEach(where + " " + b->Name);
                    // Back again, past a double click's time: the first click may only turn a
                    // loaded word into its own state's spelling (an integer 1 into the float 1.0
                    // of PitchExp's off).
                    env.advance(600);
                    const int32_t first = WordAt(shown, b->Offset);
                    env.backend->click(f, b->toForm({3, 3}));
                    env.pump();
                    EXPECT_NE(WordAt(shown, b->Offset), first) << "clicked again";
                    afterEach(where + " " + b->Name + " clicked again");
                }
            }
        }
    }
    std::printf("driven: %d sliders, %d combos, %d buttons; of one value:%s\n", sliders, combos, buttons,
                fixed.c_str());
    // Every bound control of the pages was reached in some view.
    for (int page = 0; page < mv::kEditorPages; ++page) {
        if (page == mv::BrowserPage || page == mv::CustomPage) continue;
        for (const auto& m : f.PageControls[size_t(page)]) {
            const mv::XBindingState* p = binding(m);
            if (p && p->Offset >= 0 && p->Data == shown) {
                EXPECT_TRUE(done.count(m.View))
                    << mv::EditorPageNames[page] << " " << p->Name << " never shown";
            }
        }
    }
}

TEST(EditorPageWalk, EveryBoundControlWritesItsCellOfTheShownPart) {
    // No welcome banner over the value fields.
    EditorEnv env(edtest::kMultiEngine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    WalkBoundControls(env, nullptr);
}

// What the renderer reads beside the sound parameters: the routine slots, the voice plan and the
// derived values, one run of the record.
constexpr size_t kDerivedBegin = offsetof(mv::XPatch, DspSlots);
constexpr size_t kDerivedEnd = offsetof(mv::XPatch, Derived) + sizeof(mv::XPatchDerived);
// Cells the preparation fills that nothing reads, which hooks leave alone: the voice LFO counts
// (each LFO's Voice switch is read per lane) and the transpose's magnitude.
constexpr size_t kUnread[] = {offsetof(mv::XPatch, Derived.VoiceLfoCount),
                              offsetof(mv::XPatch, Derived.VoiceAuxLfoCount),
                              offsetof(mv::XPatch, Derived.TransposeAbs)};

// The effect objects' addresses in the record: a fresh build moves them wherever the allocator
// puts the new objects (the same place in a plain build, elsewhere under a sanitizer's quarantine).
bool IsEffectAddress(size_t offset) {
    constexpr size_t chain = offsetof(mv::XPatch, DspSlots.FxChain.State);
    constexpr size_t objects = offsetof(mv::XPatch, Chorus);
    constexpr size_t sweep = offsetof(mv::XPatch, DspSlots.FxChain.SweepState);
    return (offset >= chain && offset < chain + sizeof(mv::XFxChain::State)) ||
           (offset >= sweep && offset < sweep + sizeof(mv::XFxChain::SweepState)) ||
           (offset >= objects &&
            offset < offsetof(mv::XPatch, PhaserLfoCells) + sizeof(mv::XPatch::PhaserLfoCells));
}

// The part's effect objects as the renderer reads them after a control tick: each state block byte
// for byte, less the reverb's modulators, which every build seeds at random. The tick derives the
// settings from the record afresh; what only a build derives (the reverb's line lengths from its
// densities and spreads among them) a hook must renew.
struct EffectBytes {
    std::vector<unsigned char> Bytes;
    std::vector<std::pair<std::string, size_t>> Starts; // each object's name and first byte

    // Where the first byte that differs from `other` lies ("reverb+1234"), or empty.
    std::string FirstDifference(const EffectBytes& other) const {
        if (Bytes.size() != other.Bytes.size()) return "the objects made or dropped";
        for (size_t o = 0; o < Bytes.size(); ++o)
            if (Bytes[o] != other.Bytes[o]) {
                size_t k = 0;
                while (k + 1 < Starts.size() && Starts[k + 1].second <= o) ++k;
                return Starts[k].first + "+" + std::to_string(o - Starts[k].second);
            }
        return {};
    }
};
EffectBytes EffectStates(mv::XPatch& p) {
    if (p.Chorus) mv::ChorusControl(p.Chorus->Block(), &p);
    if (p.Delay) mv::DelayControl(p.Delay->Block(), &p);
    if (p.Phaser) mv::PhaserControl(p.Phaser->Block(), &p);
    if (p.Reverb) mv::ReverbControl(p.Reverb->NetworkBlock(), &p);
    EffectBytes e;
    auto add = [&](const char* name, const void* block, size_t size) {
        const auto* b = static_cast<const unsigned char*>(block);
        e.Starts.emplace_back(name, e.Bytes.size());
        e.Bytes.insert(e.Bytes.end(), b, b + size);
    };
    if (p.Chorus) add("chorus", p.Chorus->Block(), sizeof(mv::ChorusState));
    if (p.Delay) add("delay", p.Delay->Block(), sizeof(mv::DelayState));
    if (p.Phaser) add("phaser", p.Phaser->Block(), sizeof(mv::PhaserState));
    if (p.Reverb) {
        mv::ReverbState s = p.Reverb->State();
        std::memset(s.Modulators, 0, sizeof s.Modulators);
        add("reverb", &s, sizeof s);
    }
    return e;
}

// A control's hook renews the derived values its cell feeds as the next full preparation would: a
// knob turned in the editor sounds at once, not only after a load. Each control of every view is
// driven as a user does; then the record as the hook left it is compared with the same patch
// prepared afresh (which also makes the next control start from a prepared record).
TEST(EditorPageWalk, EveryControlLeavesTheDerivedValuesOfAFreshPreparation) {
    EditorEnv env(edtest::kMultiEngine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    f.SwitchPart(2);
    env.pump();
    mv::XPatch& p = *f.CurrentPatch();
    mv::XMulti& part = *f.CurrentPart();
    // Every family a hook serves switched on, as a load leaves it: a hook whose values are
    // derived only for a family that is on (the vocoder's spans, the arpeggiator's staged keys)
    // must show what it left behind.
    ASSERT_TRUE(f.LockPart(f.ShownPart));
    p.VocoderBands = 8;
    p.ArpMode = 1;
    p.StepSequencers = 2;
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::PreparePatch(p);
    mv::CreatePatchEffects(p, true);
    f.UnlockPart(f.ShownPart);
    part.Arpeggiator.StageFromPatch(p);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
    std::vector<unsigned char> live(kDerivedEnd - kDerivedBegin);
    auto prepared = [&](const std::string& what) {
        // The arpeggiator's keys as a load stages them.
        const mv::XArpSettings staged = part.Arpeggiator.StagedSettings(), keys = mv::XArpSettings::Of(p);
        const auto arp = [](const mv::XArpSettings& a) {
            return std::vector<double>{double(a.Clock),   double(a.Mode),   double(a.Notes),
                                       double(a.Pattern), double(a.Length), double(a.Range),
                                       double(a.Reset),   double(a.Sort),   double(a.Gate)};
        };
        EXPECT_EQ(arp(staged), arp(keys)) << what << ": the arpeggiator keeps other keys than the patch's";
        std::memcpy(live.data(), bytes + kDerivedBegin, live.size());
        ASSERT_TRUE(f.LockPart(f.ShownPart)) << what;
        const EffectBytes effects = EffectStates(p);
        // As a load prepares: the rate-dependent designs (the morph banks among them), then the rest,
        // then the effect objects built anew.
        mv::PrepareSampleRates(p);
        mv::PrepareRateScaling(p);
        mv::PreparePatch(p);
        mv::CreatePatchEffects(p, true);
        const EffectBytes freshEffects = EffectStates(p);
        f.UnlockPart(f.ShownPart);
        const std::string staleEffect = effects.FirstDifference(freshEffects);
        EXPECT_TRUE(staleEffect.empty())
            << what << ": the effects' state differs from a fresh build at " << staleEffect;
        std::string stale;
        for (size_t o = 0; o < live.size(); o += 4)
            if (std::memcmp(live.data() + o, bytes + kDerivedBegin + o, 4) != 0 &&
                std::find(std::begin(kUnread), std::end(kUnread), kDerivedBegin + o) == std::end(kUnread) &&
                !IsEffectAddress(kDerivedBegin + o)) {
                float was = 0, fresh = 0;
                std::memcpy(&was, live.data() + o, 4);
                std::memcpy(&fresh, bytes + kDerivedBegin + o, 4);
                std::ostringstream cell;
                cell << " @"
                     << (kDerivedBegin + o >= offsetof(mv::XPatch, Derived)
                             ? "Derived+" + std::to_string(kDerivedBegin + o - offsetof(mv::XPatch, Derived))
                             : std::to_string(kDerivedBegin + o))
                     << " " << was << "->" << fresh;
                stale += cell.str();
            }
        EXPECT_TRUE(stale.empty()) << what << ":" << stale;
    };
    prepared("the first preparation");
    // The reverb's keys as the walk finds them, for a second pass below: two runs of the record,
    // the tap tables, then the levels and the network keys.
    const std::pair<size_t, size_t> reverbKeys[] = {
        {offsetof(mv::XPatch, ReverbEarlyCombTap),
         offsetof(mv::XPatch, AuxReverbAllPassTapOut) + sizeof(p.AuxReverbAllPassTapOut)},
        {offsetof(mv::XPatch, ReverbWet), offsetof(mv::XPatch, MatrixReverb) + sizeof(p.MatrixReverb)}};
    std::vector<std::vector<unsigned char>> reverbFirst;
    for (const auto& [from, to] : reverbKeys) reverbFirst.emplace_back(bytes + from, bytes + to);
    WalkBoundControls(env, prepared);

    // Values that take effect only in a mode the walk's picks left off, again with the mode set:
    // WaveIndex on a table of many waves (Q1 Waves), the morph banks with the morph filter on, the
    // vocoder's layout with its bands on. With combos, each combo of the span picks another item
    // instead. Returns the controls driven.
    auto again = [&](int page, size_t from, size_t to, bool combos = false) {
        int driven = 0;
        f.ApplyPatchEdit(true, {}, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
        std::set<const void*> seen;
        for (const uint8_t view : {0, 1, 2}) {
            f.PageView = view;
            f.AppliedView[size_t(page)] = 0xFF;
            f.ShowContainer(page);
            env.pump();
            for (const auto& m : f.PageControls[size_t(page)]) {
                if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View);
                    combos && c && c->Data == &p && size_t(c->Offset) >= from && size_t(c->Offset) < to &&
                    Shown(c->Combo.get()) && seen.insert(c).second) {
                    c->ReadFromData();
                    for (size_t i = 0; i < c->Combo->Items.size(); ++i)
                        if (c->Combo->Items[i].Value != c->Value) {
                            c->SetIndex(int(i));
                            env.pump();
                            prepared(std::string(mv::EditorPageNames[page]) + " " + c->Name + " picked " +
                                     std::to_string(c->Combo->Items[i].Value));
                            ++driven;
                            break;
                        }
                    continue;
                }
                auto* s = dynamic_cast<mv::XParamSlider*>(m.View);
                if (combos || !s || s->Data != &p || size_t(s->Offset) < from || size_t(s->Offset) >= to ||
                    !Shown(s->Edit.get()) || !seen.insert(s).second)
                    continue;
                const double lo = s->Slider->Min, hi = s->Slider->Max;
                for (const double v : {lo + 0.63 * (hi - lo), lo + 0.25 * (hi - lo)}) {
                    const double typed = mv::IsIntegerEntry(s->Kind) ? std::round(v) : v;
                    std::ostringstream text;
                    text << typed;
                    env.backend->click(f, s->Edit->toForm({4, 4}));
                    env.pump();
                    s->Edit->setText(text.str());
                    env.backend->typeKey(ui::vk::Return);
                    env.pump();
                    prepared(std::string(mv::EditorPageNames[page]) + " " + s->Name + " at " + text.str());
                }
                ++driven;
            }
        }
        return driven;
    };
    for (int l = 0; l < mv::kLanes; ++l) p.OscWaveform[l] = 46;
    EXPECT_EQ(again(mv::OscPage, offsetof(mv::XPatch, OscWaveIndex),
                    offsetof(mv::XPatch, OscWaveIndex) + sizeof(p.OscWaveIndex)),
              mv::kLanes);
    // Peak filters in every slot, whose designs read the gains.
    p.MorphFilterMode = 1; // Morph/Pre
    for (int b = 0; b < mv::kMorphBanks; ++b)
        for (int l = 0; l < mv::kLanes; ++l) p.BankFilterType[b][l] = p.BankFilterTypeMorph[b][l] = 5;
    EXPECT_GT(again(mv::PhilterPage, 0, mv::kSoundParametersSize), 0);
    // The vocoder's band edges, widths and distributions with its bands on (the walk's pick of the
    // band count switched them off before it reached them).
    // The distributions first, with the edges apart (at one point every curve puts the bands there).
    ASSERT_TRUE(f.LockPart(f.ShownPart));
    p.VocoderBands = 8;
    p.VocoderLowBand = p.VocoderMorphLowBand = 200.0f;
    p.VocoderHighBand = p.VocoderMorphHighBand = 6000.0f;
    mv::PreparePatch(p);
    f.UnlockPart(f.ShownPart);
    const std::pair<size_t, size_t> vocoder = {offsetof(mv::XPatch, VocoderBandistrib),
                                               offsetof(mv::XPatch, VocoderMorphResonance) +
                                                   sizeof(p.VocoderMorphResonance)};
    EXPECT_EQ(again(mv::StepSeqPage, vocoder.first, vocoder.second, true), 2);
    EXPECT_GT(again(mv::StepSeqPage, vocoder.first, vocoder.second), 0);
    // The reverb's network keys on Patch/FX with the reverb's first keys: the walk left its
    // densities and taps at their ends, where every line is a second long (the longest) and a
    // spread moves no length.
    ASSERT_TRUE(f.LockPart(f.ShownPart));
    for (size_t k = 0; k < std::size(reverbKeys); ++k)
        std::memcpy(reinterpret_cast<unsigned char*>(&p) + reverbKeys[k].first, reverbFirst[k].data(),
                    reverbFirst[k].size());
    mv::PreparePatch(p);
    mv::CreatePatchEffects(p, true);
    f.UnlockPart(f.ShownPart);
    EXPECT_GT(again(mv::PatchPage, offsetof(mv::XPatch, ReverbDensity),
                    offsetof(mv::XPatch, ReverbEarlyStereoSpread) + sizeof(p.ReverbEarlyStereoSpread)),
              0);
}

// Each sounding voice's bindings as bytes, with the voice's index, less what the renderer moves as
// the voice plays (the oscillators' current tables and crossfade, what each route has added, the
// random state), the flag for a binding at the next frame (checked apart) and the control-rate
// word, which nothing reads (the renderer reads the part's).
std::vector<std::pair<int, std::vector<unsigned char>>> HeldBindings(const mv::XPatch& p) {
    using B = mv::XVoiceBindings;
    std::vector<std::pair<int, std::vector<unsigned char>>> out;
    for (int32_t i = 0; i <= std::min(p.LastVoice, mv::kMaxPartVoices - 1); ++i)
        if (const mv::XVoice* v = p.BoundVoices[i]; v && !mv::VoiceIsFree(*v)) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&v->Bind);
            std::vector<unsigned char> b(bytes, bytes + offsetof(B, NoiseState));
            auto clear = [&b](size_t from, size_t size) {
                std::fill_n(b.begin() + ptrdiff_t(from), size, 0);
            };
            clear(offsetof(B, Rebind), sizeof(B::Rebind) + sizeof(B::ControlRate));
            clear(offsetof(B, OscTableBase), offsetof(B, OscFMInput1) - offsetof(B, OscTableBase));
            for (size_t g = offsetof(B, ModRoutes); g < offsetof(B, DirectTarget);
                 g += sizeof(mv::XRouteGroup))
                clear(g + offsetof(mv::XRouteGroup, Output), 2 * sizeof(mv::XRouteGroup::Output));
            out.emplace_back(i, std::move(b));
        }
    return out;
}

// Whether a sounding voice waits to bind at its next frame.
bool AnyRebindPending(const mv::XPatch& p) {
    for (int32_t i = 0; i <= std::min(p.LastVoice, mv::kMaxPartVoices - 1); ++i)
        if (const mv::XVoice* v = p.BoundVoices[i]; v && !mv::VoiceIsFree(*v) && v->Bind.Rebind != 0)
            return true;
    return false;
}

// A control's hook renews what the voices already sounding read, not only what the next note
// binds: with a chord held on the shown part, every control driven as a user does leaves each held
// voice bound as a fresh binding of the record binds it (a curve or a route picked while the keys
// are down sounds at once). The renderer takes the voices' queued work at its next block first.
TEST(EditorPageWalk, EveryControlLeavesTheHeldVoicesBoundAsAFreshBindingDoes) {
    EditorEnv env(edtest::kMultiEngine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    f.SwitchPart(2);
    env.pump();
    mv::XPatch& p = *f.CurrentPatch();
    // The families the walk reaches switched on, as in the walk above.
    ASSERT_TRUE(f.LockPart(f.ShownPart));
    p.VocoderBands = 8;
    p.StepSequencers = 2;
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::PreparePatch(p);
    mv::CreatePatchEffects(p, true);
    f.UnlockPart(f.ShownPart);
    // Part 2 listens on the second channel with voices of its own; the keys stay down through the
    // walk.
    mv::SetPartPolyphony(f, *f.CurrentPart(), 8);
    const int keys[] = {48, 55, 64};
    auto strike = [&] {
        for (const int k : keys) env.kit().note(1, k, 100, 0);
        env.kit().render();
    };
    strike();
    ASSERT_FALSE(HeldBindings(p).empty()) << "no voice holds the chord";
    int checked = 0, unsounding = 0;
    auto bound = [&](const std::string& what) {
        // The renderer takes a hook's voice work in its next blocks; a flagged voice binds at its
        // next frame.
        env.kit().render();
        for (int k = 0; k < 64 && AnyRebindPending(p); ++k) env.kit().render();
        ASSERT_FALSE(AnyRebindPending(p)) << what << ": voices left waiting to bind";
        // A control that ends the voices (a voice count, a channel) leaves none to check: the keys
        // are struck again for the next control.
        const auto live = HeldBindings(p);
        if (live.empty()) {
            ++unsounding;
            strike();
            return;
        }
        ASSERT_TRUE(f.LockPart(f.ShownPart)) << what;
        mv::PrepareSampleRates(p);
        mv::PrepareRateScaling(p);
        mv::PreparePatch(p);
        // Bound here and now, so the preparation's flags for the next frame are taken down: the
        // next control starts from voices no later binding would renew.
        for (int32_t i = 0; i <= std::min(p.LastVoice, mv::kMaxPartVoices - 1); ++i)
            if (mv::XVoice* v = p.BoundVoices[i]) {
                mv::BindVoiceModulation(v, &p, p.Globals);
                v->Bind.Rebind = 0;
            }
        f.UnlockPart(f.ShownPart);
        const auto fresh = HeldBindings(p);
        ++checked;
        ASSERT_EQ(fresh.size(), live.size()) << what;
        for (size_t k = 0; k < live.size(); ++k) {
            const auto& was = live[k].second;
            const auto& now = fresh[k].second;
            const auto at = std::mismatch(was.begin(), was.end(), now.begin()).first - was.begin();
            EXPECT_EQ(size_t(at), was.size())
                << what << ": voice " << live[k].first << " bound stale at Bind+" << at;
        }
    };
    WalkBoundControls(env, bound);
    std::printf("held voices checked after %d controls, none sounding after %d\n", checked, unsounding);
    // Only the few controls that end the voices (envelope times, the voice count) find none.
    EXPECT_LT(unsounding, checked / 20);
}

// The comb's and the amplifier's direct amounts of a lane are one cell of the part record, and
// both sliders stand on Spec/Mod: a value typed into either shows in the other at once.
TEST(EditorPageWalk, SlidersOfOneCellOnOnePageShowEachOthersWrites) {
    EditorEnv env(edtest::kMultiEngine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    env.clickButton(mv::SpecModPage);
    ASSERT_EQ(env.shownContainer(), mv::SpecModPage);
    auto named = [&](const std::string& name) -> mv::XParamSlider* {
        for (const auto& m : f.PageControls[mv::SpecModPage])
            if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View); s && s->Name == name) return s;
        return nullptr;
    };
    for (int lane = 1; lane <= 4; ++lane) {
        const std::string n = std::to_string(lane);
        mv::XParamSlider* comb = named("DirectModulation.Comb" + n + "Mod");
        mv::XParamSlider* amp = named("DirectModulation.Amplifier" + n + "Mod");
        ASSERT_NE(comb, nullptr) << lane;
        ASSERT_NE(amp, nullptr) << lane;
        ASSERT_EQ(comb->Offset, amp->Offset) << lane;
        ASSERT_TRUE(Shown(comb->Edit.get()) && Shown(amp->Edit.get())) << lane;
        const struct {
            mv::XParamSlider* Typed;
            mv::XParamSlider* Other;
            const char* Text;
            float Value;
        } cases[] = {{comb, amp, "0.5", 0.5f}, {amp, comb, "-0.25", -0.25f}};
        for (const auto& c : cases) {
            env.backend->click(f, c.Typed->Edit->toForm({4, 4}));
            env.pump();
            c.Typed->Edit->setText(c.Text);
            env.backend->typeKey(ui::vk::Return);
            env.pump();
            EXPECT_FLOAT_EQ(f.CurrentPatch()->CombModAmount[lane - 1], c.Value) << lane;
            EXPECT_FLOAT_EQ(c.Other->Value, c.Value) << c.Other->Name << " shows a stale value";
        }
    }
}

// A mono 16-bit WAV of n frames at 48 kHz: a rising ramp, so grains from other places differ.
std::string RampWave(int32_t frames) {
    std::string w;
    auto put = [&w](uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) w.push_back(char((x >> (8 * i)) & 0xFF));
    };
    w += "RIFF";
    put(uint32_t(36 + frames * 2), 4);
    w += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(48000, 4), put(96000, 4), put(2, 2), put(16, 2);
    w += "data";
    put(uint32_t(frames * 2), 4);
    for (int32_t i = 0; i < frames; ++i) put(uint32_t(int16_t(-20000 + 40000 * i / frames)) & 0xFFFF, 2);
    return w;
}

// The grain settings rebuild the grain sample of their slot: with a sample in every slot in grain
// mode, each grain control typed into on Osc/Main leaves the slots playing what a fresh preparation
// of the slots builds (a slot left on its old grains plays the settings before the edit).
TEST(EditorPageWalk, GrainControlsLeaveTheGrainsAFreshPreparationBuilds) {
    mvtest::TempDir dir;
    const std::string wave = dir.write("ramp.wav", RampWave(48000));
    std::string patch;
    for (int l = 1; l <= 4; ++l) {
        const std::string n = std::to_string(l);
        patch += "[SampleOsc." + n + "]\r\nSampleOscFile=" + wave + "\r\n[GrainOsc." + n +
                 "]\r\nGrainOscMode=-1\r\nGrainOscDuration=0.02\r\n";
    }
    const std::string file = dir.write("grains.zq", patch);
    EditorEnv env(edtest::kMultiEngine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    ASSERT_TRUE(env.synth().LoadPart(2, file));
    f.SwitchPart(2);
    env.pump();
    mv::XPatch& p = *f.CurrentPatch();
    // Each slot's grains as the renderer reads them.
    auto played = [&p] {
        std::vector<std::vector<float>> slots;
        for (int l = 0; l < mv::kLanes; ++l) {
            const float* data = p.SampleSlots.PlayData[l].load();
            const auto length = size_t(p.SampleSlots.PlayLength[l].load());
            slots.emplace_back(data, data ? data + length : data);
        }
        return slots;
    };
    for (int l = 0; l < mv::kLanes; ++l)
        ASSERT_GT(p.SampleSlots.PlayLength[l].load(), 0.0) << "slot " << l + 1;
    int driven = 0;
    std::set<const void*> seen;
    for (const uint8_t view : {0, 1, 2}) {
        f.PageView = view;
        f.AppliedView[mv::OscPage] = 0xFF;
        f.ShowContainer(mv::OscPage);
        env.pump();
        for (const auto& m : f.PageControls[mv::OscPage]) {
            auto* s = dynamic_cast<mv::XParamSlider*>(m.View);
            if (!s || s->Data != &p || s->Name.find("Grain") == std::string::npos || !Shown(s->Edit.get()) ||
                !seen.insert(s).second)
                continue;
            SCOPED_TRACE(s->Name);
            s->ReadFromData();
            const double lo = s->Slider->Min, hi = s->Slider->Max, was = s->Value;
            auto type = [&](double value) {
                std::ostringstream text;
                text.precision(9);
                text << value;
                env.backend->click(f, s->Edit->toForm({4, 4}));
                env.pump();
                s->Edit->setText(text.str());
                env.backend->typeKey(ui::vk::Return);
                env.pump();
                return text.str();
            };
            const auto before = played();
            const std::string typed = type(lo + 0.63 * (hi - lo));
            const auto edited = played();
            ASSERT_TRUE(f.LockPart(f.ShownPart));
            for (int slot = 1; slot <= mv::kLanes; ++slot) mv::PrepareSampleSlot(p, slot);
            f.UnlockPart(f.ShownPart);
            const auto fresh = played();
            EXPECT_NE(before, fresh) << "the grains do not move at " << typed;
            for (int l = 0; l < mv::kLanes; ++l)
                EXPECT_TRUE(edited[size_t(l)] == fresh[size_t(l)]) << "slot " << l + 1 << " at " << typed;
            // The next control starts from the loaded settings.
            type(was);
            ++driven;
        }
    }
    // GrainLength, GrainSweep, GrainRound, GrainDensity and GrainWindow at least, in every lane.
    EXPECT_GE(driven, 5 * mv::kLanes);
}

} // namespace
