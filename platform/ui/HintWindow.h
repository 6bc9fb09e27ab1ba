#pragma once
// A small pop-up window with text: the application's control hints, and a base for value pop-ups
// that paint themselves.
#include "platform/ui/Form.h"

#include <string>

namespace ui {

class HintWindow : public Form {
public:
    explicit HintWindow(Application* app = nullptr);
    // Sizes the window to the text and shows it with its top-left at `screen`, without activating it.
    void activateHint(Point screen, const std::string& text);
    const std::string& text() const { return text_; }
    void paint(Canvas& canvas) override;

protected:
    std::string text_;
};

} // namespace ui
