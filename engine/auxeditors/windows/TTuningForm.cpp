/*
 * Shows a part's tuning as a grid of frequency fields with selectors and commands below, all
 * working on one TuningEditState. The constructor only prepares the window; BuildWindow has to run
 * once before Reload or a command, since these use the rows it creates. Typed values go into the
 * state through the callbacks, and the commands change the state first and then read the rows back
 * from it. The destructor closes the state so that edits still waiting are not lost.
 */
#include "engine/auxeditors/windows/TTuningForm.h"

#include <algorithm>

#include "gui/EditorSettings.h"
#include "gui/MsgBoxUnit.h"
#include "gui/XButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "platform/ui/Dialogs.h"

namespace mv {
namespace {

constexpr const char* kNoteNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

// The octave numbers start at -2: row 60 gives 60 / 12 - 2 = 3, so "60: C3", and row 69 is "69:
// A3".
std::string rowCaption(int r) {
    return std::to_string(r) + ": " + kNoteNames[r % 12] + std::to_string(r / 12 - 2);
}

} // namespace

TTuningForm::TTuningForm(ui::Application* app, XInterface* editor, IToolkitEngine* synthesizer,
                         IAuxPartAccess& part, XPatch& patch)
    : TInterfaceForm(app, editor, synthesizer), State(patch, part), part_(part) {
    name = "TuningForm";
    setCaption("Tuning Editor");
    ChildWindow = 0; // a window of its own: its close box closes it
    setToolWindow(true);
    setMinSize({790, 320});
    CenteredPosition = true;
    PagePanel->hide();
}

TTuningForm::~TTuningForm() {
    // Pending edits reach the part however the window goes.
    State.Close();
    SavePosition();
}

// Finds a button by its exact caption; null when there is none, as before BuildWindow.
XButton* TTuningForm::Button(const std::string& caption) const {
    for (XButton* b : buttons_)
        if (b->Caption == caption) return b;
    return nullptr;
}

void TTuningForm::BuildWindow() {
    setCaption(part_.PartLabel() + ": Tuning Editor");
    const XEditorSettings& s = EditorSettings();
    const int w = s.ControlWidth, left0 = ScaleMetric(8), top0 = ScaleMetric(4);
    // A column per octave, twelve columns, where the screen is that wide; on a narrower one
    // (1874 px at Scale 100 against 1600 or 1280) as many columns as it holds, each with more
    // rows, so the last rows, the selectors and the commands stay on the screen.
    const int screen = application().workArea().width();
    // With w at 151, a screen 1600 wide gives 1586 / 155 = 10 columns. Fewer than 6 are not used,
    // even if the window then gets wider than the screen.
    const int fit = std::clamp((screen - 14) / (w + 4), 6, 12);
    // Both divisions round up, so the notes left over still get a place. A column has at least 12
    // rows, and the column count is worked out again from the final row count because that minimum
    // can lower it.
    const int perColumn = std::max(12, (kTuningNotes + fit - 1) / fit);
    const int columns = (kTuningNotes + perColumn - 1) / perColumn;
    int x = left0, y = top0, bottom = top0;
    for (int r = 0; r < kTuningNotes; ++r) {
        auto row = std::make_unique<XParamEdit>(PagesPanel, "Note" + std::to_string(r), x, y, rowCaption(r));
        row->Lane = r;
        row->Edit->DisplayFormat = "####0.###";
        row->Edit->EntryMin = TuningEditState::kMinFrequency;
        row->Edit->EntryMax = TuningEditState::kMaxFrequency;
        row->Edit->setWidth(w);
        row->OnRead = [this, r](XParamEdit& e) { e.Edit->ShowValue(State.Note(r)); };
        // A field left as it was shown (the focus passing through it) changes nothing: its
        // text is the value rounded for show.
        row->OnChange = [this, r](XParamEdit& e) {
            if (e.Edit->text() != e.Edit->ValueText(State.Note(r))) State.TypeNote(r, e.Edit->text());
        };
        row->Read();
        y = row->Edit->bounds().bottom + ScaleMetric(2);
        bottom = std::max(bottom, y);
        rows_[size_t(r)] = std::move(row);
        // The wrap is skipped after the last note, so x stays on the last column and y below its
        // last row, where the selectors go.
        if (r % perColumn == perColumn - 1 && r != kTuningNotes - 1) {
            x += w + 4;
            y = top0;
        }
    }
    // Under the last rows of the last column: the selectors, then the buttons.
    y += ScaleMetric(2);
    std::string centers;
    for (int c = 0; c <= 127; ++c) centers += (c ? "\r" : "") + std::to_string(c) + "#" + std::to_string(c);
    center_ = std::make_unique<XParamCombo>(PagesPanel, "Center", x, y, centers);
    center_->OnRead = [this](XParamCombo& c) { c.Value = State.Center(); };
    center_->OnChange = [this](XParamCombo&, int32_t& v) { State.SetCenter(v); };
    y += center_->BlockHeight;
    // Off has the code -3, one below the lowest octave on offer.
    std::string octaves = "Off#-3";
    for (int o = -2; o <= 8; ++o) octaves += "\r" + std::to_string(o) + "#" + std::to_string(o);
    octave_ = std::make_unique<XParamCombo>(PagesPanel, "Octave", x, y, octaves);
    octave_->OnRead = [this](XParamCombo& c) { c.Value = State.Octave(); };
    // The octave decides which rows can be edited and which are bold, so these marks are renewed
    // at once; the values are not read again here.
    octave_->OnChange = [this](XParamCombo&, int32_t& v) {
        State.SetOctave(v);
        ShowRowStates();
    };
    y += octave_->BlockHeight + ScaleMetric(2);
    // Each call moves y down by one button and a gap of 2, so the order of the calls is the order
    // on screen.
    auto button = [&](const char* caption, void (TTuningForm::*action)()) {
        auto* b = new XButton(PagesPanel, x, y);
        b->setBounds(x, y, w, s.ButtonHeight);
        b->Caption = caption;
        b->onClick = [this, action] { (this->*action)(); };
        buttons_.push_back(b);
        y += s.ButtonHeight + 2;
        return b;
    };
    button("Retune", &TTuningForm::RetuneClick);
    button("Rebase", &TTuningForm::RebaseClick);
    button("Init", &TTuningForm::InitClick);
    button("Load", &TTuningForm::LoadClick);
    button("Save", &TTuningForm::SaveClick);
    XButton* close = new XButton(PagesPanel, x, y);
    close->Caption = "Close";
    close->onClick = [this] { this->close(); };
    buttons_.push_back(close);
    // Close sits at the bottom edge, but its place is known only once the height is. With rows
    // down to 500, y at 400, buttons 20 high and a margin of 8, the height is 508 and Close starts
    // at 480. The maximum keeps it from rising above y, into the Save button.
    const int height = std::max(bottom, y + s.ButtonHeight) + ScaleMetric(8);
    close->setBounds(x, height - ScaleMetric(8) - s.ButtonHeight, w, s.ButtonHeight);
    setBounds(left(), top(), columns * (w + 4) + 14, height);
    center_->ReadFromData();
    octave_->ReadFromData();
    ShowRowStates();
}

// Renews only the read-only and bold marks, not the values; rows not built yet are skipped.
void TTuningForm::ShowRowStates() {
    for (int r = 0; r < kTuningNotes; ++r) {
        XParamEdit* row = rows_[size_t(r)].get();
        if (!row) continue;
        const bool bold = State.RowBold(r);
        row->Edit->readOnly = !State.RowEditable(r);
        row->Edit->font.bold = bold;
        row->Label->font.bold = bold;
        row->Repaint();
    }
}

// For changes that may touch everything, such as Init or a loaded file: marks, both selectors and
// all values are taken from the state again.
void TTuningForm::Reload() {
    ShowRowStates();
    center_->ReadFromData();
    octave_->ReadFromData();
    for (auto& row : rows_) row->Read();
}

void TTuningForm::RetuneClick() {
    State.Retune();
    for (auto& row : rows_) row->Read(); // the octave expansion may have changed them
}

void TTuningForm::RebaseClick() {
    State.Rebase();
    for (auto& row : rows_) row->Read();
}

void TTuningForm::InitClick() {
    if (Confirm("Do you really want to initialize tuning?"))
        State.Init();
    else
        part_.MarkModified();
    Reload();
}

void TTuningForm::LoadClick() {
    ui::FileDialogOptions o;
    o.title = "Load Tuning";
    o.defaultExt = "zqt";
    o.filter = kFilter;
    o.fileName = State.LastFileName();
    o.mustExist = true;
    // Cancelling leaves the state and the rows as they are.
    if (!ui::openFileDialog(application(), o)) return;
    // A refused file gives the state's own reason, and the rows are not read again.
    if (State.Load(o.fileName))
        Reload();
    else
        ShowErrorBox(State.LoadRefusal());
}

void TTuningForm::SaveClick() {
    ui::FileDialogOptions o;
    o.title = "Save Tuning";
    o.defaultExt = "zqt";
    o.filter = kFilter;
    o.overwritePrompt = true;
    if (!ui::saveFileDialog(application(), o)) return;
    if (!State.Save(o.fileName)) ShowErrorBox("Cannot write file:\r\r" + o.fileName);
    // The rows are read back whether or not the file could be written; only a cancelled dialog
    // skips this.
    for (auto& row : rows_) row->Read();
}

} // namespace mv
