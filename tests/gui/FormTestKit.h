// A toolkit form inside an editor object on the offscreen backend, with helpers that add bound
// controls the way the layout builder does (owned, named, put into view groups).
#pragma once

#include "gui/TInterfaceForm.h"
#include "gui/XInterface.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/gui/GuiTestKit.h"

#include <memory>
#include <string>
#include <vector>

namespace guitest {

// An editor object that records what it is asked to queue.
class RecordingInterface : public mv::XInterface {
public:
    using mv::XInterface::XInterface;
    // Keeps each code and value in call order and leaves the base class out, so a test can read
    // back what was queued.
    void QueueParameter(int32_t code, const uint32_t& value) override { queued.push_back({code, value}); }
    std::vector<std::pair<int32_t, uint32_t>> queued;
};

// Builds the editor object and its form at once, then stacks controls on PagesPanel. The slider,
// combo and button builders take the same steps: create at nextTop, bind, read the value, build
// the name, then set groups and visibility. Sliders all use the Cutoff field, combos Mode and
// buttons Switch, so two controls of one kind share a value.
struct FormEnv : uitest::OffscreenApp {
    explicit FormEnv(int pages = 1)
        : editor(nullptr, [this](ui::Application& a, mv::XInterface& e) {
              return std::make_unique<mv::TInterfaceForm>(&a, &e, &engine);
          }) {
        form = editor.EnsureForm();
        form->setBounds(0, 0, 640, 480);
        form->SetPageCount(pages);
        form->showForm();
        pump();
    }
    // Repeats until the application reports nothing more to do, so work started by handling one
    // message is also done on return.
    void pump() {
        while (app->pump()) {}
    }
    // Written by name_ and then copied into the new control's Name; the next control overwrites
    // it.
    std::string lastName;

    void bind(mv::XBindingState& b, int32_t offset) {
        b.Synthesizer = &engine;
        b.Offset = offset;
        b.BindRecord(&record, &record);
    }
    // A slider of view `view` in the groups given; hidden as the Alt and Extra variants start.
    mv::XParamSlider& slider(const std::string& name, int view = 0, unsigned groups = 0, double min = 0.0,
                             double max = 10.0, double limitMin = mv::XParamSlider::kNoLimit,
                             double limitMax = mv::XParamSlider::kNoLimit) {
        auto& s = form->Own(std::make_unique<mv::XParamSlider>(form->PagesPanel, name, 4, nextTop, min, max,
                                                               limitMin, limitMax));
        nextTop += 24;
        bind(s, GUI_OFFSET(Cutoff));
        // Has to follow bind, which supplies the record and the offset to read from.
        s.ReadFromData();
        name_(view, name, nullptr, mv::ParamBinding::Of(&s));
        s.Name = lastName;
        place(s, view, groups);
        return s;
    }
    mv::XParamCombo& combo(const std::string& name, const std::string& items, int view = 0,
                           unsigned groups = 0) {
        auto& c = form->Own(std::make_unique<mv::XParamCombo>(form->PagesPanel, name, 4, nextTop, items));
        nextTop += 24;
        bind(c, GUI_OFFSET(Mode));
        c.ReadFromData();
        name_(view, name, nullptr, mv::ParamBinding::Of(&c));
        c.Name = lastName;
        place(c, view, groups);
        return c;
    }
    mv::XParamButton& button(const std::string& name, int view = 0, unsigned groups = 0) {
        auto* b = new mv::XParamButton(form->PagesPanel, name, 4, nextTop);
        nextTop += 24;
        bind(*b, GUI_OFFSET(Switch));
        b->ReadFromData();
        name_(view, name, nullptr, mv::ParamBinding::Of(b));
        b->Name = lastName;
        place(*b, view, groups);
        return *b;
    }
    mv::XSection& section(const std::string& name, int view = 0, unsigned groups = 0) {
        auto* h = new mv::XSection(form->PagesPanel, 4, nextTop);
        nextTop += 20;
        h->Data = &record;
        h->Patch = &record;
        form->MakeCurrentSection(*h, view);
        name_(view, name, h, {});
        if (groups) form->AddToGroups({h, nullptr}, groups);
        if (view != 0) h->setVisible(false);
        return *h;
    }

    TestRecord record;
    StubEngine engine;
    // Members are destroyed in reverse order, so the editor goes before engine and record, which
    // the controls point at.
    RecordingInterface editor;
    mv::TInterfaceForm* form;
    // Top of the next control: after a slider and a section, a button lands at 4 + 24 + 20 = 48.
    int nextTop = 4;

private:
    // CreationView is set for this one call and put back to 0, so controls a test makes directly
    // afterwards do not inherit the view.
    void name_(int view, const std::string& name, mv::XSection* section, const mv::ParamBinding& b) {
        form->CreationView = uint8_t(view);
        form->BuildParamName(view, name, lastName, section, b);
        form->CreationView = 0;
    }
    // A groups value of 0 joins no group; any view other than 0 starts hidden.
    void place(mv::IParamView& v, int view, unsigned groups) {
        if (groups) form->AddToGroups({&v, nullptr}, groups);
        if (view != 0) v.SetVisible(false, false);
    }
};

} // namespace guitest
