// Helpers of the toolkit tests: editor settings from an ini text, a record with fields of each
// kind, an engine stand-in that counts what the bindings tell it, and a form that implements the
// toolkit's form interface and records what the controls ask of it.
#pragma once

#include "common/IniFiles.h"
#include "gui/EditorSettings.h"
#include "gui/IToolkitEngine.h"
#include "gui/IToolkitForm.h"
#include "gui/XScrollBox.h"
#include "gui/XSlider.h"
#include "tests/platform/ui/UiTestKit.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace guitest {

// The process's editor settings as a settings text gives them ([Editor] keys), read afresh.
inline void UseSettings(const std::string& editorKeys = {}, mv::EditorSettingsContext context = {}) {
    mv::XIniFile ini("settings.ini");
    ini.LoadFromText("[Editor]\r\n" + editorKeys);
    mv::XEditorSettings fresh;
    mv::ReadEditorSettings(ini, context, fresh);
    mv::EditorSettingsForSetup() = fresh;
}

// A part record with a field of each kind a binding stores.
struct TestRecord {
    float Cutoff = 0.25f;
    int32_t Mode = 0;
    float Rate = 0.0f;
    float RateDerived = 0.0f;
    int32_t Steps = 0;
    int32_t Switch = 0;
    alignas(16) float Lanes[4] = {};
    float Spare = 0.0f;
};
inline int32_t offsetOf(size_t o) {
    return int32_t(o);
}
#define GUI_OFFSET(field) guitest::offsetOf(offsetof(guitest::TestRecord, field))

class StubEngine : public mv::IToolkitEngine {
public:
    void SetModified() override { ++modified; }
    bool NotificationInProgress() const override { return notifying; }
    void SetPartModified(mv::XPartHandle part) override { partsModified.push_back(part); }
    int32_t PartIndex(const void* record) const override {
        auto it = partIndex.find(record);
        return it == partIndex.end() ? 1 : it->second;
    }
    mv::XNameValueList* RandomizerList(void* record) override { return &randomizer[record]; }
    mv::XNameValueList* SectionList(void* record) override { return &sections[record]; }
    float Randomizator(const void*) const override { return randomizator; }
    float RateFromOversampleBase(const void*, float value) const override { return value * 2.0f; }
    float RateFromRealSampleBase(float value) const override { return value * 3.0f; }
    float Random() override {
        if (randoms.empty()) return 0.5f;
        const float r = randoms.front();
        randoms.erase(randoms.begin());
        return r;
    }

    int modified = 0;
    bool notifying = false;
    std::vector<mv::XPartHandle> partsModified;
    std::map<const void*, int32_t> partIndex;
    std::map<void*, mv::XNameValueList> randomizer, sections;
    float randomizator = 1.0f;
    std::vector<float> randoms;
};

class StubForm : public ui::Form, public mv::IToolkitForm {
public:
    using ui::Form::Form;
    void SetStickySlider(mv::XSlider* slider) override {
        if (sticky && sticky != slider) {
            sticky->Highlighted = false;
            sticky->invalidate();
        }
        sticky = slider;
        if (slider && (mv::EditorSettings().FlatSliders & 7) == 0 && slider->ShowBar)
            slider->Highlighted = true;
    }
    mv::XSlider* StickySlider() const override { return sticky; }
    void ShowValuePopup(mv::XSlider&, ui::Point screen, const std::string& text) override {
        popups.push_back(text);
        popupAt = screen;
    }
    void HideValuePopup() override { ++popupsHidden; }
    void ControlTouched(mv::IParamView& binding) override { touched.push_back(&binding); }
    bool ControllerShift() const override { return controllerShift; }

    mv::XSlider* sticky = nullptr;
    std::vector<std::string> popups;
    ui::Point popupAt;
    int popupsHidden = 0;
    std::vector<mv::IParamView*> touched;
    bool controllerShift = false;
};

// An offscreen application with a shown stub form of the given size, holding one page that
// has the focus (so the page routes the wheel).
struct GuiEnv : uitest::OffscreenApp {
    explicit GuiEnv(int width = 400, int height = 300) {
        form = new StubForm(app.get());
        form->setBounds(100, 100, width, height);
        form->setColor(mv::EditorSettings().WindowColor);
        page = new mv::XScrollBox(form);
        page->setColor(mv::EditorSettings().WindowColor);
        page->setAlign(ui::Align::Client);
        form->showForm();
        app->pump();
    }
    ~GuiEnv() { delete form; }
    // Runs what is pending (injected events, timers due, repaints).
    void pump() {
        while (app->pump()) {}
    }
    // A control's point in form coordinates.
    ui::Point at(const ui::Control& c, int x, int y) const { return c.toForm({x, y}); }
    void click(const ui::Control& c, int x, int y, ui::MouseButton b = ui::MouseButton::Left,
               ui::ShiftState s = 0) {
        backend->click(*form, at(c, x, y), b, s);
        pump();
    }
    void wheel(const ui::Control& c, int notches, ui::ShiftState s = 0) {
        backend->wheel(*form, at(c, 2, 2), 120 * notches, s);
        pump();
    }
    void advance(uint32_t ms) {
        backend->advanceClock(ms);
        pump();
    }
    // Types text into the focused control, one character every 60 ms (past "SearchBounce").
    void type(const std::string& text) {
        for (char c : text) {
            backend->typeText(std::string(1, c));
            pump();
            advance(60);
        }
    }
    void key(int virtualKey, ui::ShiftState s = 0) {
        backend->typeKey(virtualKey, s);
        pump();
        advance(60);
    }
    StubForm* form;
    mv::XScrollBox* page;
};

} // namespace guitest
