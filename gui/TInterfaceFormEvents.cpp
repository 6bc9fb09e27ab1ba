// The GUI events of TInterfaceForm: posting into the ring from any thread, the drain on the event
// timer and the base dispatch.
#include "gui/TInterfaceForm.h"

#include "gui/MsgBoxUnit.h"
#include "gui/XCombo.h"
#include "gui/XListBox.h"
#include "gui/XParamCombo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace mv {

namespace {

// The open windows (newest last) and the builders' messages not yet shown. Windows come and go on
// GUI threads while a message may come from a loading thread, hence the lock.
struct DspMessages {
    static constexpr size_t kMaxWaiting = 16; // a burst of failed files: the log has them all
    std::mutex lock;
    std::vector<TInterfaceForm*> forms;
    std::vector<std::string> waiting;
};

DspMessages& dspMessages() {
    static DspMessages m;
    return m;
}

} // namespace

void TInterfaceForm::enlistForMessages(TInterfaceForm* form, bool open) {
    DspMessages& m = dspMessages();
    std::lock_guard hold(m.lock);
    std::erase(m.forms, form);
    if (open) m.forms.push_back(form);
}

bool TInterfaceForm::PostDspMessage(const std::string& text) {
    DspMessages& m = dspMessages();
    std::lock_guard hold(m.lock);
    if (m.forms.empty()) return false;
    if (m.waiting.size() < DspMessages::kMaxWaiting) m.waiting.push_back(text);
    m.forms.back()->PostGuiEvent(TGuiEventKind::DspMessage, 0);
    return true;
}

void TInterfaceForm::ShowDspMessage(const std::string& text) {
    ShowErrorBox(text);
}

bool TInterfaceForm::PostGuiEvent(TGuiEventKind kind, int32_t value, const void* payload, int32_t length,
                                  void* sender) {
    return GuiEvents.Post(kind, value, payload, length, sender);
}

void TInterfaceForm::SendGuiEvent(TGuiEventKind kind, int32_t value, const void* payload, int32_t length,
                                  void* sender) {
    if (length < 0 || length > TGuiEvent::kPayloadSize || (length > 0 && payload == nullptr)) return;
    TGuiEvent e;
    e.Kind = kind;
    e.Value = value;
    e.Length = length;
    e.Sender = sender;
    if (length > 0) std::memcpy(e.Payload, payload, size_t(length));
    DispatchGuiEvent(e);
}

bool TInterfaceForm::PostControllerMessage(const uint8_t bytes[4]) {
    return PostGuiEvent(TGuiEventKind::ControllerMessage, PackMidiBytes(bytes));
}

void TInterfaceForm::PostFromEngine(void* window, int32_t kind, int32_t value, const void* payload,
                                    int32_t length, void* sender) {
    if (window == nullptr || kind < 1 || kind > int32_t(TGuiEventKind::ParameterMessage)) return;
    static_cast<TInterfaceForm*>(window)->PostGuiEvent(TGuiEventKind(kind), value, payload, length, sender);
}

void TInterfaceForm::EventTimer() {
    DrainGuiEvents();
}

void TInterfaceForm::DrainGuiEvents() {
    GuiEvents.Drain([this](const TGuiEvent& e) { DispatchGuiEvent(e); },
                    [this] { application().reportException("GUI event"); });
}

void TInterfaceForm::DispatchGuiEvent(const TGuiEvent& e) {
    // Only the list events carry a combo; others carry a part or a control.
    const bool listEvent = e.Kind == TGuiEventKind::CommitList || e.Kind == TGuiEventKind::ScrollList ||
                           e.Kind == TGuiEventKind::OpenList;
    auto* combo = listEvent ? static_cast<XParamCombo*>(e.Sender) : nullptr;
    XListBox* list = combo && combo->Combo ? combo->Combo->ListBox.get() : nullptr;
    switch (e.Kind) {
    case TGuiEventKind::CommitList:
        if (list) list->Select();
        break;
    case TGuiEventKind::ScrollList: {
        if (list == nullptr || !list->visible()) break;
        // The items the controller may reach; the reserved tail stays out of its way.
        const int last = list->count() - combo->ControllerExcluded - 1;
        if (last < 0) break;
        list->setItemIndex(std::clamp(list->itemIndex() + e.Value, 0, last));
        break;
    }
    case TGuiEventKind::OpenList:
        if (combo && combo->Combo) combo->Combo->Drop();
        break;
    case TGuiEventKind::RefreshKnobRow: {
        const int32_t page = CurrentPage();
        ClearKnobRow(page, e.Value);
        AssignKnobRow(page, e.Value, 0);
        break;
    }
    case TGuiEventKind::ControllerMessage: {
        uint8_t bytes[4];
        UnpackMidiBytes(e.Value, bytes);
        ControllerMessage(bytes);
        break;
    }
    case TGuiEventKind::DspMessage: {
        std::vector<std::string> shown;
        {
            std::lock_guard hold(dspMessages().lock);
            shown.swap(dspMessages().waiting);
        }
        for (const std::string& text : shown) ShowDspMessage(text);
        break;
    }
    default:
        break;
    }
}

} // namespace mv
