/*
 * Keeps a toggle button, its record field and its linked copies in step. A click arrives through
 * Toggled in SetState, which notifies, lets OnChange alter the state, publishes it and writes the
 * field. ReadFromData goes the other way, from field to button. The companion button holds the
 * randomizer choice, stored by name in the record's list.
 */
#include "gui/XParamButton.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "gui/EditorSettings.h"
#include "gui/NameValueList.h"
#include "gui/TParamProperties.h"

namespace mv {

const TParamProperties& ButtonProperties() {
    static const char kItems[] = "Off\rOn";
    static const TParamProperties record{1, 0.0f, 1.0f, 0.0f, 1.0f, 0, 1, 0, 1, kItems, nullptr};
    return record;
}

XParamButton::XParamButton(ui::Control* parent, const std::string& caption, int left, int top)
    : XButton(parent, left, top) {
    Latched = true;
    font.size = std::max(1, EditorSettings().FontSize - 1);
    Caption = caption;
}

XParamButton::~XParamButton() {
    // Linked buttons hold plain pointers to each other; staying in the set would let a later write
    // call a destroyed button.
    Links.Leave(*this);
}

void XParamButton::ReadFromData() {
    if (Offset < 0) {
        State = false;
    } else {
        // Without a record 0 is compared, so the button reads as off only when OffValue is 0.
        const int32_t v = Data ? LoadCell<int32_t>(Data, Offset) : 0;
        State = v != OffValue;
    }
    // OnRead may correct State, so it runs before the state is shown and published.
    if (OnRead) OnRead(*this);
    Down = State;
    publish();
    invalidate();
}

void XParamButton::WriteToData() {
    const XControlWriteScope scope(Synthesizer);
    if (Bound()) StoreCell<int32_t>(Data, Offset, State ? OnValue : OffValue);
    if (OnWrite) OnWrite(*this);
    Down = State;
    invalidate();
    // The copies read rather than write, so the update cannot bounce back.
    for (XParamButton* other : Links.Others(*this)) other->ReadFromData();
}

void XParamButton::SetState(bool state) {
    NotifyModified();
    if (OnChange) OnChange(*this, state);
    State = state;
    publish();
    WriteToData();
    invalidate();
}

void XParamButton::ApplyRandomFlag(bool onlyStore) {
    XNameValueList* list = RandomizerList();
    if (!Companion || !list) return;
    if (!Companion->Down) {
        DeleteListName(*list, Name);
        return;
    }
    SetListValue(*list, Name, "1");
    // A draw of 0.3 switches on, 0.7 off, through the full change path. Synthesizer is not null
    // here, because the list came from it.
    if (!onlyStore) SetState(Synthesizer->Random() < 0.5f);
}

void XParamButton::LoadRandomFlag() {
    XNameValueList* list = RandomizerList();
    if (!EditorSettings().Randomizer || !Companion || !list) return;
    int32_t v = 0;
    // A missing or unreadable entry counts as not chosen.
    if (!TryParseInt(Trim(ListValue(*list, Name)), v)) v = 0;
    Companion->Down = v != 0;
    Companion->invalidate();
}

void XParamButton::PlaceCompanion() {
    if (Companion) Companion->setBounds(bounds());
}

void XParamButton::SetVisible(bool v, bool randomPage) {
    if (randomPage) {
        if (Companion) Companion->setVisible(v);
    } else {
        setVisible(v);
    }
}

} // namespace mv
