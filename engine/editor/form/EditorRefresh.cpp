// The refreshes RefreshPages and ApplyPatchEdit end with: the range sliders follow the selected
// waves, filter A's controls follow its type, and the operator headers show the algorithm's marks.
#include "common/CommonUnit.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/pages/EditorPages.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XLabel.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "gui/XSlider.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace mv {

namespace {

// The values index XRangeSliders::Sliders and KindCount sizes it, so KindCount has to stay last.
enum Kind : size_t {
    WaveIndex,
    Overtone,
    Undertone,
    AuxOvertone,
    OpOvertone1, // operators 1..4
    OpOvertone2, // operators 5..8
    Feedback12,
    Feedback24,
    HighPass,
    BandPass,
    KindCount
};

// Gives the byte offset of a lane's value (lane 0..3) inside XPatch, the number a slider's Offset
// is matched against. Each lane's value takes 4 bytes.
size_t offsetOf(Kind k, int lane) {
    const size_t l = 4 * size_t(lane);
    switch (k) {
    case WaveIndex:
        return offsetof(XPatch, OscWaveIndex) + l;
    case Overtone:
        return offsetof(XPatch, OscOvertone) + l;
    case Undertone:
        return offsetof(XPatch, OscUndertone) + l;
    case AuxOvertone:
        return offsetof(XPatch, AuxOscOvertone) + l;
    case OpOvertone1:
        return offsetof(XPatch, OPOvertone) + l;
    case OpOvertone2:
        // The 16 bytes skip the first four operators: lane 1 gives 16 + 4 = 20, the value of
        // operator 6.
        return offsetof(XPatch, OPOvertone) + 16 + l;
    case Feedback12:
        return offsetof(XPatch, AuxFilterFeedback12) + l;
    case Feedback24:
        return offsetof(XPatch, AuxFilterFeedback24) + l;
    case HighPass:
        return offsetof(XPatch, AuxFilterHigh) + l;
    case BandPass:
        return offsetof(XPatch, AuxFilterBand) + l;
    case KindCount:
        break;
    }
    return 0;
}

// The highest overtone of an aux-oscillator or operator wave id: a contour's band-limit levels,
// a generator's 127, else the levels of the table set's wave slot (0: unknown).
int32_t slotLevels(const XPatch& p, int32_t id) {
    // Both window ends count: a contour with windows 10 to 60 has 51 levels.
    if (id >= 720 && id <= 819) return p.Contours.MaxWindow[id - 720] - p.Contours.MinWindow[id - 720] + 1;
    if (id >= 835 && id <= 838) return kGeneratorLevels;
    const XDspTables* t = PreparationTables();
    // Callers take 0 as a reason to leave the slider's range alone.
    if (t == nullptr || id < 0 || id >= XDspTables::kOscWaveSlots) return 0;
    return t->OscWaveSlot(id).Levels;
}

// Moves the maximum and its limit together and keeps the minimum. Does nothing when both already
// match, so it can run on every refresh.
void setMaximum(XParamSlider& s, double maximum) {
    if (!s.Slider) return;
    if (s.Slider->Max == maximum && s.Slider->LimitMax == maximum) return;
    s.SetRange(s.Slider->Min, maximum, s.Slider->LimitMin, maximum);
    // Only a shown value above the new maximum is read again from the patch.
    if (s.Value > maximum) s.ReadFromData();
}

// Replaces the first occurrence and keeps the rest of the caption. When the text is absent, as
// after an earlier swap, the caption stays untouched, so repeated calls change nothing.
void swapCaption(XParamSlider& s, const char* from, const char* to) {
    if (!s.Label) return;
    std::string c = s.Label->Caption;
    const size_t at = c.find(from);
    if (at == std::string::npos) return;
    c.replace(at, std::string(from).size(), to);
    s.Label->SetCaption(c);
}

// The operators an FM algorithm marks (bit n - 1 for operator n).
uint32_t algorithmMarks(int32_t a) {
    // Algorithm 19 gives 0b11001, which marks operators 1, 4 and 5. No case sets a bit above
    // operator 6, and an unlisted number marks none.
    switch (a) {
    case 1:
    case 2:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
    case 15:
    case 37:
        return 0b101;
    case 3:
    case 4:
    case 10:
    case 11:
        return 0b1001;
    case 5:
    case 6:
        return 0b10101;
    case 16:
    case 17:
    case 18:
    case 33:
    case 34:
    case 35:
    case 36:
        return 0b1;
    case 19:
        return 0b11001;
    case 20:
    case 26:
    case 27:
        return 0b1011;
    case 21:
    case 23:
        return 0b11011;
    case 22:
        return 0b11101;
    case 24:
    case 25:
    case 31:
        return 0b11111;
    case 28:
        return 0b100101;
    case 29:
        return 0b10111;
    case 30:
        return 0b100111;
    case 32:
        return 0b111111;
    case 38:
    case 39:
        return 0b111;
    case 40:
        return 0b1111;
    default:
        return 0;
    }
}

} // namespace

// A cache of plain pointers to controls in the form's PageControls; it does not own them. The
// first index is the Kind, the second the lane.
struct TEditorForm::XRangeSliders {
    size_t Controls = 0; // the pages' control count they were found in
    std::vector<XParamSlider*> Sliders[KindCount][4];
    // Indexed by operator number, so entry 0 stays empty.
    std::vector<XSection*> OperatorHeaders[9]; // "OP #n" on both QFM pages
};

// The sliders and headers these refreshes adjust, found again when pages were built or rebuilt.
static TEditorForm::XRangeSliders* rangeSliders(TEditorForm& f) {
    // The total control count is the cache key: building another page changes the total and makes
    // the search run again.
    size_t controls = 0;
    for (const auto& page : f.PageControls) controls += page.size();
    if (f.RangeSliders && f.RangeSliders->Controls == controls) return f.RangeSliders.get();
    // Before any page has controls the result is null, and each refresh then returns without doing
    // anything.
    if (controls == 0) return nullptr;
    auto found = std::make_shared<TEditorForm::XRangeSliders>();
    found->Controls = controls;
    for (const auto& page : f.PageControls)
        for (const TInterfaceForm::ViewMember& m : page) {
            if (auto* s = dynamic_cast<XParamSlider*>(m.View)) {
                // The search does not stop at a match, because several sliders on different pages
                // can edit the same field and all of them have to follow.
                for (size_t k = 0; k < KindCount; ++k)
                    for (int l = 0; l < 4; ++l)
                        if (s->Offset == int32_t(offsetOf(Kind(k), l))) found->Sliders[k][l].push_back(s);
            } else if (auto* h = dynamic_cast<XSection*>(m.View)) {
                const std::string c = Trim(h->Caption);
                // The exact length keeps longer captions out: "OP #3" is filed under 3, while "OP
                // #12" is not taken.
                if (c.size() == 5 && c.rfind("OP #", 0) == 0 && c[4] >= '1' && c[4] <= '8')
                    found->OperatorHeaders[c[4] - '0'].push_back(h);
            }
        }
    f.RangeSliders = found;
    return found.get();
}

// Works per lane and reads the patch's current waves, so it has to run after an edit has changed
// them. A wave that resolves to no table, or to 0 levels, leaves its sliders as they are.
void TEditorForm::RefreshWaveRanges() {
    XPatch* p = CurrentPatch();
    XRangeSliders* r = rangeSliders(*this);
    if (p == nullptr || r == nullptr) return;
    for (int l = 0; l < kLanes; ++l) {
        const XWaveSource src = ResolveOscillatorWave(*p, p->OscWaveform[l], false);
        if (const XWaveTable* t = src.Table) {
            // The index counts from 0, so a table of 64 waves gives a maximum of 63; an empty
            // table gives 0 rather than -1.
            for (XParamSlider* s : r->Sliders[WaveIndex][l])
                setMaximum(*s, double(std::max(t->Count - 1, 0)));
            // The last overtone is held at or above the first, so the range cannot be reversed.
            const int32_t first = t->First, last = std::max(t->Last, t->First);
            for (Kind k : {Overtone, Undertone})
                for (XParamSlider* s : r->Sliders[k][l]) {
                    if (!s->Slider) continue;
                    s->SetRange(first, last, first, last);
                    // The defaults leave the whole span open: the overtone slider returns to the
                    // top of the range, the undertone slider to the bottom.
                    s->Default = float(k == Overtone ? last : first);
                }
        }
        const int32_t aux = slotLevels(*p, p->AuxOscWaveform[l]);
        if (aux > 0)
            for (XParamSlider* s : r->Sliders[AuxOvertone][l]) setMaximum(*s, aux);
        // The eight operators are stored as two groups of four: g = 1 and l = 2 is operator 7,
        // whose sliders are under OpOvertone2.
        for (int g = 0; g < 2; ++g) {
            const int32_t op = slotLevels(*p, p->OPWaveform[g][l]);
            if (op > 0)
                for (XParamSlider* s : r->Sliders[g == 0 ? OpOvertone1 : OpOvertone2][l]) setMaximum(*s, op);
        }
    }
    UpdateFilterControls();
}

void TEditorForm::UpdateFilterControls() {
    XPatch* p = CurrentPatch();
    XRangeSliders* r = rangeSliders(*this);
    if (p == nullptr || r == nullptr) return;
    PrepareAuxFilterScaling(*p);
    const int32_t type = p->AuxFilterType;
    // These types get a feedback range of 0 to 2 with a limit of 8 and no taper; the others stop
    // at 1.1 for both range and limit, with a taper of 25.
    const bool wide = type == 1 || type == 7 || type == 8 || type == 9;
    const bool q = type == 4 || type == 5;
    for (int l = 0; l < kLanes; ++l) {
        for (Kind k : {Feedback12, Feedback24})
            for (XParamSlider* s : r->Sliders[k][l]) {
                if (!s->Slider) continue;
                s->Taper = wide ? 0 : 25;
                s->SetRange(0.0, wide ? 2.0 : 1.1, 0.0, wide ? 8.0 : 1.1);
                s->Default = 1.001f;
                // The value is read again each time because range and taper may just have changed
                // under it.
                s->ReadFromData();
            }
        // Both directions are needed: types 4 and 5 put the alternative captions in, and any other
        // type restores the usual ones.
        for (XParamSlider* s : r->Sliders[HighPass][l])
            q ? swapCaption(*s, "HighPass", "Thru/High") : swapCaption(*s, "Thru/High", "HighPass");
        for (XParamSlider* s : r->Sliders[BandPass][l])
            q ? swapCaption(*s, "BandPass", "Low/Band") : swapCaption(*s, "Low/Band", "BandPass");
    }
}

// Recolours marked and unmarked headers alike, so marks left by the previous algorithm disappear.
void TEditorForm::MarkAlgorithmOperators() {
    XPatch* p = CurrentPatch();
    XRangeSliders* r = rangeSliders(*this);
    if (p == nullptr || r == nullptr) return;
    const uint32_t marks = algorithmMarks(p->OperatorAlgorithm);
    const XEditorSettings& s = EditorSettings();
    for (int n = 1; n <= 8; ++n)
        for (XSection* h : r->OperatorHeaders[n]) {
            // Operator n is bit n - 1: algorithm 3 gives 0b1001, so the headers of operators 1 and
            // 4 take AuxColor1.
            const ui::Color c = (marks >> (n - 1)) & 1 ? ui::Color(s.AuxColor1) : s.SectionColor;
            // Headers that already have the right colour are skipped, which spares them a repaint.
            if (h->color() == c) continue;
            h->setColor(c);
            h->invalidate();
        }
}

} // namespace mv
