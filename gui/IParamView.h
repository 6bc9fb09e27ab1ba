#pragma once
// IParamView: what the form base asks of every bound control and section header without knowing
// its class: fold state (Open), page-view hiding (Hidden), marks (bit 0: on a knob of the external
// controller, bit 1: under the mouse), hint, section number, row position, visibility (on the page
// or, with randomPage, on its randomizer companion page) and repainting.
// Implemented once for the bindings (XParam) and once for the controls that are their own view
// (XControlView.h).
#include <cstdint>
#include <string>

namespace mv {

class IParamView {
public:
    virtual ~IParamView() = default;
    virtual bool GetOpen() const = 0;
    virtual void SetOpen(bool open) = 0;
    virtual uint8_t GetMarks() const = 0;
    virtual void AddMark(int bit) = 0;
    virtual void RemoveMark(int bit) = 0;
    virtual bool GetHidden() const = 0;
    virtual void SetHidden(bool hidden) = 0;
    virtual void SetHint(const std::string& text) = 0;
    virtual int32_t GetSection() const = 0;
    virtual void SetSection(int32_t section) = 0;
    virtual int32_t GetTop() const = 0;
    virtual bool GetVisible() const = 0;
    virtual void SetVisible(bool visible, bool randomPage) = 0;
    virtual void Repaint() = 0;
};

// Mark bits.
inline constexpr int kKnobMark = 0;
inline constexpr int kHoverMark = 1;

} // namespace mv
