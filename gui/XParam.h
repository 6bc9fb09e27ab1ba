#pragma once
// The parameter bindings. A binding ties one field of a part record to the controls that show
// and edit it: XParamSlider, XParamCombo, XParamButton and the lighter XParamEdit, XParamInteger
// and XParamSingle. Every binding holds the state below; XParamButton is a button control that
// carries it too.
//
// Records are plain memory: Data is the record's address and Offset the field's byte offset
// (-1: unbound). The audio thread renders from the same record while a binding writes it, so
// every bound store and read is a relaxed atomic access (common/RelaxedCells.h). Whatever must be
// recomputed consistently runs in the callbacks under the editor's part lock.
//
// The change path of every set operation: unless Silent, the part's modified flag (unless
// SkipPartModified) and the engine's SetModified; then OnChange may replace the value; the value
// is stored and shown; then WriteToData writes the field, runs OnWrite and lets every linked copy
// read its own field again.
//
// Hosts read values and texts from their own threads: each binding publishes its value
// atomically, and its texts are formatted from that value, never read from a control.
//
// Ownership: a binding owns the controls it creates and deletes them when it goes. It must go
// before the window they are in (the form base destroys its bindings first).
#include "gui/IParamView.h"
#include "gui/IToolkitEngine.h"
#include "gui/TParamKind.h"

#include "platform/ui/Color.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Control;
}

namespace mv {

inline constexpr int kUndoParts = 32;

// Held while a control stores its cell and runs its change hooks (IToolkitEngine).
struct XControlWriteScope {
    IToolkitEngine* Engine;
    explicit XControlWriteScope(IToolkitEngine* engine) : Engine(engine) {
        if (Engine) Engine->BeginControlWrite();
    }
    ~XControlWriteScope() {
        if (Engine) Engine->EndControlWrite();
    }
    XControlWriteScope(const XControlWriteScope&) = delete;
    XControlWriteScope& operator=(const XControlWriteScope&) = delete;
};

// The state every binding holds.
struct XBindingState {
    IToolkitEngine* Synthesizer = nullptr; // notified on every change; null: none
    XPartHandle Patch = nullptr;           // the part shown; its modified flag is set on a change
    void* Data = nullptr;                  // the bound record
    int32_t Offset = -1;                   // byte offset of the field from Data; -1 = unbound
    int32_t Lane = 0;                      // set by the builders for the change callbacks
    int32_t SubIndex = 0;
    int32_t Section = 0;
    int32_t Top = 0; // layout y below the control
    std::string Name;
    bool Open = true;
    bool Hidden = false;
    bool Silent = false;
    bool SkipPartModified = false;
    int32_t UndoIndex = 0; // the shown part's index - 1

    bool Bound() const { return Offset >= 0 && Data != nullptr; }
    bool NotificationInProgress() const { return Synthesizer && Synthesizer->NotificationInProgress(); }
    // Step 1 of the change path.
    void NotifyModified();
    // Binds the record of a part: Data, Patch and the undo index from the record's part index.
    void BindRecord(void* record, XPartHandle part);
    // The record's Randomizer list, or null.
    XNameValueList* RandomizerList() const;
};

// The base of the bindings that are no button: the state, the marks and the view interface on
// the state's fields.
class XParam : public XBindingState, public IParamView {
public:
    uint8_t Marks = 0;

    bool GetOpen() const override { return Open; }
    void SetOpen(bool open) override { Open = open; }
    uint8_t GetMarks() const override { return Marks; }
    void AddMark(int bit) override {
        Marks = uint8_t(Marks | (1u << bit));
        MarksChanged();
    }
    void RemoveMark(int bit) override {
        Marks = uint8_t(Marks & ~(1u << bit));
        MarksChanged();
    }
    bool GetHidden() const override { return Hidden; }
    void SetHidden(bool hidden) override { Hidden = hidden; }
    void SetHint(const std::string&) override {}
    int32_t GetSection() const override { return Section; }
    void SetSection(int32_t section) override { Section = section; }

protected:
    virtual void MarksChanged() {}
};

// With the setting "ParamHints" and a text: the controls show it as their hint.
void SetControlHints(const std::string& text, std::initializer_list<ui::Control*> controls);
// The colour of a caption (and value field) whose binding carries marks.
ui::Color MarkedColor(uint8_t marks);

// One undo history per part: values pushed before a change, taken back by Undo.
template <class T>
class XUndoLists {
public:
    std::vector<T>& List(int32_t index) { return lists_[size_t(std::clamp(index, 0, kUndoParts - 1))]; }
    void Clear(int32_t index) { List(index).clear(); }

private:
    std::array<std::vector<T>, kUndoParts> lists_;
};

// A set of bindings that show the same field (a control and its copies on the custom page):
// after one writes the field, the others read it again. A binding that goes leaves the set alone.
template <class T>
class XLinkSet {
public:
    // Puts a and b (with the sets they are in) into one set.
    static void Link(T& a, T& b) {
        auto& ga = a.Links.group_;
        if (ga && ga == b.Links.group_) return;
        if (!ga) ga = std::make_shared<std::vector<T*>>(1, &a);
        const std::vector<T*> moving = b.Links.group_ ? *b.Links.group_ : std::vector<T*>(1, &b);
        for (T* m : moving) {
            m->Links.group_ = ga;
            ga->push_back(m);
        }
    }
    void Leave(T& self) {
        if (!group_) return;
        group_->erase(std::remove(group_->begin(), group_->end(), &self), group_->end());
        group_.reset();
    }
    // Every other member of the set.
    std::vector<T*> Others(const T& self) const {
        std::vector<T*> out;
        if (group_)
            for (T* m : *group_)
                if (m != &self) out.push_back(m);
        return out;
    }

private:
    std::shared_ptr<std::vector<T*>> group_;
};

} // namespace mv
