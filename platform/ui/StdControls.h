#pragma once
// The plain controls: Panel (a filled, optionally framed container; align it to lay out a window),
// PaintBox (drawn by its onPaint), Label (a caption; "&" underlines the access key), Shape (rectangle,
// rounded rectangle or ellipse with a pen and a brush) and StatusBar (one line of text at the bottom).
#include "platform/ui/Control.h"

#include <string>

namespace ui {

class Panel : public Control {
public:
    explicit Panel(Control* parent);
    std::string caption;
    bool framed = false;
    Color frameColor = colors::Shadow;
    void paint(Canvas& canvas) override;
};

class PaintBox : public Control {
public:
    explicit PaintBox(Control* parent);
};

enum class Alignment { Left, Right, Center };

class Label : public Control {
public:
    explicit Label(Control* parent, const std::string& caption = {});
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& c);
    Alignment alignment = Alignment::Left;
    bool centerVertically = false;
    bool wordWrap = false;
    bool showAccelChar = true;
    // Sizes the label to its text when the caption changes.
    bool autoSize = false;
    void adjustSize();
    void paint(Canvas& canvas) override;

private:
    std::string caption_;
};

class Shape : public Control {
public:
    enum class Kind { Rectangle, RoundRect, Ellipse };
    explicit Shape(Control* parent, Kind kind = Kind::Rectangle);
    Kind kind;
    Pen pen;
    Brush brush;
    void paint(Canvas& canvas) override;
};

class StatusBar : public Control {
public:
    explicit StatusBar(Control* parent);
    const std::string& simpleText() const { return text_; }
    void setSimpleText(const std::string& t) {
        text_ = t;
        invalidate();
    }
    void paint(Canvas& canvas) override;

private:
    std::string text_;
};

} // namespace ui
