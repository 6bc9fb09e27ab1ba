#pragma once
// XParamButton: a toggle button bound to an int32 field with an on and an off value, compared and
// stored as raw 32-bit patterns (a float field is bound by the bit patterns of two floats). The
// field reads as on when it holds anything but the off value.
#include "gui/XButton.h"
#include "gui/XControlView.h"
#include "gui/XOwned.h"
#include "gui/XParam.h"

#include <atomic>
#include <functional>

namespace mv {

class XParamButton : public XButton, public XBindingState, public XFieldControlView<XParamButton> {
public:
    XParamButton(ui::Control* parent, const std::string& caption, int left, int top);
    ~XParamButton() override;

    bool State = false;
    int32_t OffValue = 0;
    int32_t OnValue = -1;
    // The randomizer companion on the form's random page, or none.
    XOwned<XButton> Companion;
    XLinkSet<XParamButton> Links;
    std::function<void(XParamButton&)> OnRead, OnWrite;
    std::function<void(XParamButton&, bool& state)> OnChange;

    void ReadFromData();
    void WriteToData();
    void SetState(bool state);
    void ApplyRandomFlag(bool onlyStore);
    void LoadRandomFlag();
    void PlaceCompanion();
    // RightClicked (XButton): the click that changed the state was made with the right button
    // (cycling buttons step back).

    // From any thread: the state last stored or read, and its text "On" or "Off".
    bool PublishedState() const { return published_.load(std::memory_order_relaxed); }
    std::string PublishedText() const { return PublishedState() ? "On" : "Off"; }

    // IParamView: the rest is XFieldControlView's.
    bool GetOpen() const override { return Open; }
    void SetOpen(bool open) override { Open = open; }
    void SetVisible(bool visible, bool randomPage) override;

protected:
    IParamView* ParamView() override { return this; }
    void Toggled() override { SetState(Down); }

private:
    void publish() { published_.store(State, std::memory_order_relaxed); }
    std::atomic<bool> published_{false};
};

} // namespace mv
