#pragma once
// Text entry: Edit (one line), MaskEdit (one line limited by an edit mask) and Memo (several lines).
// The text is UTF-8; the caret and the selection are byte offsets on character boundaries. Keys as in
// the system's edit controls: arrows (with Shift to select, Ctrl by words), Home, End, Backspace,
// Delete, Ctrl+A / Ctrl+C / Ctrl+V / Ctrl+X (as the characters 1, 3, 22 and 24, which a subclass may
// take first in keyPress), Ctrl+Insert, Shift+Insert, Shift+Delete. paste() is virtual so a subclass
// can filter pasted text. onChange runs after every change of the text.
#include "platform/ui/Control.h"

#include <string>
#include <vector>

namespace ui {

class Edit : public Control {
public:
    explicit Edit(Control* parent);

    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    size_t selStart() const { return std::min(caret_, anchor_); }
    size_t selLength() const { return caret_ > anchor_ ? caret_ - anchor_ : anchor_ - caret_; }
    std::string selText() const { return text_.substr(selStart(), selLength()); }
    // Selects bytes [start, start + length) (moved to character boundaries); the caret goes to the end.
    void setSelection(size_t start, size_t length);
    void selectAll() { setSelection(0, text_.size()); }
    // Replaces the selection (inserts at the caret when there is none).
    void setSelText(const std::string& t);
    size_t caret() const { return caret_; }
    void setCaret(size_t pos);

    bool readOnly = false;
    bool autoSelect = true; // select everything when the focus arrives
    bool border = true;
    size_t maxLength = 0; // characters; 0 = no limit
    Color textColor() const { return font.color; }
    std::function<void()> onChange;

    virtual void copy();
    virtual void cut();
    virtual void paste();

    void paint(Canvas& canvas) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMove(const MouseEvent& e) override;
    void dblClick() override;
    void keyDown(int& key, ShiftState shift) override;
    void keyPress(char32_t& character) override;
    void enter() override;
    void exit() override;
    bool wantsKey(int key, ShiftState shift) const override;
    bool takesCharacter(char32_t character) const override;

protected:
    Edit(Control* parent, bool multiLine);
    virtual void changed();
    // Whether a typed character may go in at the caret (MaskEdit narrows this).
    virtual bool acceptChar(char32_t) const { return true; }
    void insertText(std::string t);
    size_t hitTest(Point p) const;
    int lineHeight() const;
    void scrollToCaret();

    bool multiLine_;
    std::string text_;
    size_t caret_ = 0, anchor_ = 0;
    Point scroll_; // pixels across, lines down
    bool dragging_ = false;
    int wantedX_ = -1; // column kept while moving up and down

private:
    size_t lineStart(size_t pos) const;
    size_t lineEnd(size_t pos) const;
    int lineOf(size_t pos) const;
    int xOf(size_t pos) const;
    size_t posAt(int line, int x) const;
    void moveCaret(size_t pos, bool extend);
};

// Accepts what the mask allows at each position: 0 and 9 digits, # digits and signs, L and l letters,
// A and a letters and digits, C and c any character; other mask characters are literals that are
// typed as they are. Text after the first ";" of the mask (the system's save and blank parts) is
// ignored. The mask's length limits the text.
class MaskEdit : public Edit {
public:
    explicit MaskEdit(Control* parent);
    const std::string& editMask() const { return mask_; }
    void setEditMask(const std::string& mask);

protected:
    bool acceptChar(char32_t ch) const override;

private:
    std::string mask_;
};

class Memo : public Edit {
public:
    explicit Memo(Control* parent);
    std::vector<std::string> lines() const;
    void setLines(const std::vector<std::string>& lines);
    bool wantReturns = true;
    bool wantTabs = false;
    bool wantsKey(int key, ShiftState shift) const override;
    void keyPress(char32_t& character) override;
    bool mouseWheel(int delta, ShiftState shift, Point pos) override;
};

} // namespace ui
