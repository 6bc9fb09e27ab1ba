/*
 * Keeps editable UTF-8 text as one string with two byte offsets, and draws and edits it from
 * mouse, keyboard and clipboard input. The selection lies between caret_ and anchor_ and is empty
 * when they are equal. Typing, deleting, cutting and pasting go through insertText, which replaces
 * the selection, scrolls the caret into view, repaints and then reports through changed(); setText
 * does the same for a whole new text. Lines are not stored: the position helpers search for '\n'
 * each time. Deletion works by first stretching the selection over one character and then
 * inserting nothing.
 */
#include "platform/ui/Edit.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

#include <algorithm>

namespace ui {
namespace {

// Pixels between the control's edge and the text. Painting, hit testing and scrolling all use it,
// so a click lands on the character drawn there.
constexpr int kMargin = 2;

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. In "aé", three bytes long,
// position 3 gives 1, not 2. Position 0 stays 0.
size_t prevChar(const std::string& s, size_t pos) {
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

size_t nextChar(const std::string& s, size_t pos) {
    if (pos >= s.size()) return s.size();
    nextCodePoint(s, pos);
    return pos;
}

// Counts characters, not bytes, because maxLength is in characters while the string's size is in
// bytes.
size_t charCount(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
    return n;
}

// Looks at single bytes, which works for UTF-8 because the bytes of a multi-byte character are all
// 0x80 or above and so count as part of a word.
bool isWordChar(char c) {
    return c != ' ' && c != '\t' && c != '\n';
}

} // namespace

Edit::Edit(Control* parent) : Edit(parent, false) {}

Edit::Edit(Control* parent, bool multiLine) : Control(parent), multiLine_(multiLine) {
    tabStop = true;
    setColor(colors::White);
    font.color = colors::Black;
    setBounds(0, 0, 121, 23);
}

// Falls back to 96 pixels per inch while the control is on no form, so measuring works before it
// is placed.
int Edit::lineHeight() const {
    return ScaledFont::get(font, form() ? form()->ppi() : 96).height();
}

// Called last by setText and insertText, so a handler sees the new text, caret and scroll
// position.
void Edit::changed() {
    if (onChange) onChange();
}

// A one-line edit keeps only what precedes the first CR or LF. The caret goes to the end, and
// changed() runs even when the text is the same as before. Neither readOnly nor maxLength is
// consulted here.
void Edit::setText(const std::string& t) {
    text_ = multiLine_ ? t : t.substr(0, t.find_first_of("\r\n"));
    caret_ = anchor_ = text_.size();
    scroll_ = {};
    scrollToCaret();
    invalidate();
    changed();
}

// Both ends are clamped to the text and then widened outwards, start backwards and end forwards,
// so a character that is only partly covered is selected whole.
void Edit::setSelection(size_t start, size_t length) {
    start = std::min(start, text_.size());
    while (start > 0 && start < text_.size() && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80)
        --start;
    size_t end = std::min(text_.size(), start + length);
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
    anchor_ = start;
    caret_ = end;
    scrollToCaret();
    invalidate();
}

void Edit::setCaret(size_t pos) {
    setSelection(pos, 0);
}

// Does not look at readOnly: the key and clipboard paths test it before calling, while setSelText
// goes straight through. Line breaks are brought to this class's form first, cut off in a one-line
// edit and turned into '\n' in a multi-line one, so that CR LF counts as one character against
// maxLength.
void Edit::insertText(std::string t) {
    if (!multiLine_) {
        const size_t cut = t.find_first_of("\r\n");
        if (cut != std::string::npos) t.erase(cut);
    } else {
        std::string clean;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\r') {
                clean += '\n';
                if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
            } else {
                clean += t[i];
            }
        }
        t = std::move(clean);
    }
    // The selected characters are about to go, so they free room. With maxLength 5 and two of five
    // characters selected, three stay and two may come in; the rest of t is dropped.
    const size_t start = selStart(), len = selLength();
    if (maxLength) {
        const size_t room =
            maxLength - std::min(maxLength, charCount(text_) - charCount(text_.substr(start, len)));
        size_t keep = 0, n = 0;
        while (keep < t.size() && n < room) {
            nextCodePoint(t, keep);
            ++n;
        }
        t.erase(keep);
    }
    // Nothing removed and nothing added: return before changed(), so Backspace at the start or
    // Delete at the end raises no onChange.
    if (len == 0 && t.empty()) return;
    text_.replace(start, len, t);
    caret_ = anchor_ = start + t.size();
    wantedX_ = -1;
    scrollToCaret();
    invalidate();
    changed();
}

void Edit::setSelText(const std::string& t) {
    insertText(t);
}

// An empty selection leaves the clipboard as it was.
void Edit::copy() {
    if (selLength() && app()) app()->setClipboardText(selText());
}

void Edit::cut() {
    if (readOnly) return;
    copy();
    if (selLength()) insertText({});
}

void Edit::paste() {
    if (readOnly || !app()) return;
    insertText(app()->clipboardText());
}

// Searches strictly before pos, so a position on a '\n' belongs to the line which that break ends.
// In "ab\ncd", 2 gives 0 and 3 gives 3. Position 0 is handled apart because pos - 1 would wrap
// round and search the whole text.
size_t Edit::lineStart(size_t pos) const {
    const size_t p = pos == 0 ? std::string::npos : text_.rfind('\n', pos - 1);
    return p == std::string::npos ? 0 : p + 1;
}

size_t Edit::lineEnd(size_t pos) const {
    const size_t p = text_.find('\n', pos);
    return p == std::string::npos ? text_.size() : p;
}

int Edit::lineOf(size_t pos) const {
    return int(std::count(text_.begin(), text_.begin() + long(std::min(pos, text_.size())), '\n'));
}

int Edit::xOf(size_t pos) const {
    const ScaledFont& f = ScaledFont::get(font, form() ? form()->ppi() : 96);
    const size_t s = lineStart(pos);
    return textWidth(f, std::string_view(text_).substr(s, pos - s));
}

// A line number past the end stops at the last line. Within the line, x goes to the nearer side of
// a character: for a first character 10 pixels wide, x = 5 gives the position before it and x = 6
// the one after.
size_t Edit::posAt(int line, int x) const {
    size_t s = 0;
    for (int l = 0; l < line; ++l) {
        const size_t e = text_.find('\n', s);
        if (e == std::string::npos) break;
        s = e + 1;
    }
    const size_t e = lineEnd(s);
    const ScaledFont& f = ScaledFont::get(font, form() ? form()->ppi() : 96);
    int w = 0;
    size_t i = s;
    while (i < e) {
        size_t n = i;
        const int a = f.advance(nextCodePoint(text_, n));
        if (w + a / 2 >= x) break;
        w += a;
        i = n;
    }
    return i;
}

size_t Edit::hitTest(Point p) const {
    const int lh = std::max(1, lineHeight());
    int line = 0;
    if (multiLine_) line = std::max(0, scroll_.y + (p.y - kMargin) / lh);
    return posAt(line, p.x - kMargin + scroll_.x);
}

// Going right, the view moves just far enough; going left, it moves a third of the width further,
// so that some text before the caret shows. At width 121 the room is 116: a caret at x = 150
// scrolls to 34, and one then moved to x = 20 scrolls back to 0.
void Edit::scrollToCaret() {
    const int room = std::max(1, width() - 2 * kMargin - 1);
    const int x = xOf(caret_);
    if (x - scroll_.x > room) scroll_.x = x - room;
    if (x < scroll_.x) scroll_.x = std::max(0, x - room / 3);
    if (multiLine_) {
        const int lines = std::max(1, (height() - 2 * kMargin) / std::max(1, lineHeight()));
        const int l = lineOf(caret_);
        if (l < scroll_.y) scroll_.y = l;
        if (l >= scroll_.y + lines) scroll_.y = l - lines + 1;
    }
}

// With extend the anchor stays put, so the selection grows or shrinks from it; without, the
// selection collapses at the new caret.
void Edit::moveCaret(size_t pos, bool extend) {
    caret_ = std::min(pos, text_.size());
    if (!extend) anchor_ = caret_;
    scrollToCaret();
    invalidate();
}

void Edit::paint(Canvas& c) {
    const ScaledFont& f = c.scaledFont();
    const int lh = f.height();
    if (border) {
        c.brush.color = colors::Shadow;
        c.frameRect(clientRect());
    }
    c.intersectClipRect(clientRect().inflate(-1, -1));
    const size_t s0 = selStart(), s1 = s0 + selLength();
    const bool showSel = s1 > s0 && focused();
    int y = multiLine_ ? kMargin : (height() - lh) / 2;
    size_t pos = 0;
    // The <= lets an empty text, or the empty line after a final '\n', have its turn, so the caret
    // is drawn there too.
    for (int line = 0; pos <= text_.size(); ++line) {
        const size_t end = lineEnd(pos);
        if (line >= scroll_.y) {
            if (y >= height()) break;
            const std::string_view lineText = std::string_view(text_).substr(pos, end - pos);
            const int x0 = kMargin - scroll_.x;
            if (showSel && s1 > pos && s0 <= end) {
                const size_t a = std::max(s0, pos), b = std::min(s1, end);
                const int xa = x0 + textWidth(f, lineText.substr(0, a - pos));
                // Four extra pixels mark a selected line break, which also makes a selected empty
                // line visible.
                const int xb = x0 + textWidth(f, lineText.substr(0, b - pos)) + (s1 > end ? 4 : 0);
                c.brush.color = colors::Highlight;
                c.fillRect({xa, y, xb, y + lh});
            }
            // A clear brush keeps the text's background from covering the highlight; it is set
            // back to solid below for the next line's fill.
            c.brush.style = BrushStyle::Clear;
            c.font.color = enabledInTree() ? font.color : colors::Gray;
            c.textOut(x0, y, lineText);
            if (showSel && s1 > pos && s0 <= end) {
                // The selected part again in the highlight's text colour.
                const size_t a = std::max(s0, pos), b = std::min(s1, end);
                const int xa = x0 + textWidth(f, lineText.substr(0, a - pos));
                c.font.color = colors::White;
                c.textOut(xa, y, lineText.substr(a - pos, b - a));
            }
            c.brush.style = BrushStyle::Solid;
            if (focused() && caret_ >= pos && caret_ <= end) {
                const int cx = x0 + textWidth(f, lineText.substr(0, caret_ - pos));
                c.pen.color = font.color;
                c.pen.style = PenStyle::Solid;
                c.line({cx, y}, {cx, y + lh});
            }
            y += lh;
        }
        if (end >= text_.size()) break;
        pos = end + 1;
    }
    Control::paint(c);
}

// A press flagged as double leaves the caret and selection alone; dblClick does the selecting.
void Edit::mouseDown(const MouseEvent& e) {
    if (e.button == MouseButton::Left && !(e.shift & shift::Double))
        moveCaret(hitTest(e.pos), e.shift & shift::Shift);
    Control::mouseDown(e);
}

void Edit::mouseMove(const MouseEvent& e) {
    if ((e.shift & shift::Left) && app() && app()->captureControl() == this) moveCaret(hitTest(e.pos), true);
    Control::mouseMove(e);
}

// Grows from the caret both ways to the nearest space, tab or line break: in "foo bar" with the
// caret at 5, bytes 4 to 7 are selected.
void Edit::dblClick() {
    size_t a = caret_, b = caret_;
    while (a > 0 && isWordChar(text_[a - 1])) --a;
    while (b < text_.size() && isWordChar(text_[b])) ++b;
    anchor_ = a;
    caret_ = b;
    invalidate();
    Control::dblClick();
}

// Up, Down and the page keys are claimed only with several lines, since keyDown does nothing with
// them in a one-line edit.
bool Edit::wantsKey(int key, ShiftState) const {
    return key == vk::Left || key == vk::Right || key == vk::Home || key == vk::End ||
           (multiLine_ && (key == vk::Up || key == vk::Down || key == vk::Prior || key == vk::Next));
}

void Edit::keyDown(int& key, ShiftState s) {
    Control::keyDown(key, s);
    const bool ext = s & shift::Shift, ctrl = s & shift::Ctrl;
    switch (key) {
    case vk::Left: {
        // With Ctrl, separators are skipped first and then the word before them: in "ab cd" from
        // 3, the caret lands at 0.
        size_t p = prevChar(text_, caret_);
        if (ctrl) {
            while (p > 0 && !isWordChar(text_[p])) p = prevChar(text_, p);
            while (p > 0 && isWordChar(text_[p - 1])) p = prevChar(text_, p);
        }
        moveCaret(p, ext);
        wantedX_ = -1;
        break;
    }
    case vk::Right: {
        size_t p = nextChar(text_, caret_);
        if (ctrl) {
            while (p < text_.size() && isWordChar(text_[p])) ++p;
            while (p < text_.size() && !isWordChar(text_[p])) ++p;
        }
        moveCaret(p, ext);
        wantedX_ = -1;
        break;
    }
    case vk::Home:
        moveCaret(ctrl ? 0 : lineStart(caret_), ext);
        wantedX_ = -1;
        break;
    case vk::End:
        moveCaret(ctrl ? text_.size() : lineEnd(caret_), ext);
        wantedX_ = -1;
        break;
    case vk::Up:
    case vk::Down:
    case vk::Prior:
    case vk::Next: {
        if (!multiLine_) break;
        // The column is taken at the first vertical move and kept for the following ones, so
        // passing through a short line does not lose it. Horizontal keys and insertText set it
        // back to -1.
        if (wantedX_ < 0) wantedX_ = xOf(caret_);
        // A page is one line less than fits, so one line of the old view stays: height 90 with
        // 15-pixel lines fits 5 and moves 4.
        const int page = std::max(1, (height() - 2 * kMargin) / std::max(1, lineHeight()) - 1);
        const int step = key == vk::Up ? -1 : key == vk::Down ? 1 : key == vk::Prior ? -page : page;
        const int line = std::max(0, lineOf(caret_) + step);
        moveCaret(posAt(line, wantedX_), ext);
        break;
    }
    case vk::Delete:
        if (readOnly) break;
        if (ext) {
            cut();
        } else {
            // Without a selection the anchor moves over the next character, which the empty insert
            // then removes.
            if (!selLength()) anchor_ = nextChar(text_, caret_);
            insertText({});
        }
        break;
    case vk::Insert:
        if (ctrl)
            copy();
        else if (ext)
            paste();
        break;
    default:
        break;
    }
}

// Must agree with keyPress. Select all and copy work on read-only text because they do not alter
// it.
bool Edit::takesCharacter(char32_t ch) const {
    // What keyPress acts on: the editing controls (select all, copy, paste, cut, backspace) and text.
    if (ch == 1 || ch == 3) return true;
    if (readOnly) return false;
    return ch == 8 || ch == 22 || ch == 24 || (ch >= 32 && ch != 127 && acceptChar(ch));
}

// The base class runs first and may set ch to 0, which ends the handling here.
void Edit::keyPress(char32_t& ch) {
    Control::keyPress(ch);
    switch (ch) {
    case 0:
        return;
    case 1:
        selectAll();
        return;
    case 3:
        copy();
        return;
    case 22:
        paste();
        return;
    case 24:
        cut();
        return;
    case 8:
        if (readOnly) return;
        if (!selLength()) anchor_ = prevChar(text_, caret_);
        insertText({});
        return;
    default:
        break;
    }
    if (ch < 32 || ch == 127 || readOnly || !acceptChar(ch)) return;
    std::string t;
    appendUtf8(t, ch);
    insertText(t);
}

void Edit::enter() {
    if (autoSelect && !multiLine_) selectAll();
    Control::enter();
}

// The caret and the highlight are drawn only with the focus, so losing it needs a repaint.
void Edit::exit() {
    invalidate();
    Control::exit();
}

MaskEdit::MaskEdit(Control* parent) : Edit(parent) {}

// "00:00;1;_" leaves the mask "00:00" and a maxLength of 5. An empty mask gives 0, which means no
// limit, and acceptChar then takes any character.
void MaskEdit::setEditMask(const std::string& mask) {
    mask_ = mask.substr(0, mask.find(';'));
    maxLength = mask_.size();
}

// The mask position is the number of characters before the selection, because a typed character
// replaces the selection. With mask "00:00" and the caret after "12", the position is 2 and only
// ':' is accepted.
bool MaskEdit::acceptChar(char32_t ch) const {
    if (mask_.empty()) return true;
    size_t at = 0;
    for (size_t i = 0; i < selStart();) {
        nextCodePoint(text_, i);
        ++at;
    }
    if (at >= mask_.size()) return false;
    const bool digit = ch >= '0' && ch <= '9';
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 0xC0;
    switch (mask_[at]) {
    case '0':
    case '9':
        return digit;
    case '#':
        return digit || ch == '+' || ch == '-';
    case 'L':
    case 'l':
        return letter;
    case 'A':
    case 'a':
        return letter || digit;
    case 'C':
    case 'c':
        return true;
    default:
        return ch == char32_t(static_cast<unsigned char>(mask_[at]));
    }
}

Memo::Memo(Control* parent) : Edit(parent, true) {
    autoSelect = false;
    setBounds(0, 0, 185, 90);
}

// There is one more line than there are breaks: "a\n" gives "a" and "", and an empty text gives
// one empty line.
std::vector<std::string> Memo::lines() const {
    std::vector<std::string> out;
    size_t s = 0;
    for (;;) {
        const size_t e = text_.find('\n', s);
        out.push_back(text_.substr(s, e == std::string::npos ? std::string::npos : e - s));
        if (e == std::string::npos) break;
        s = e + 1;
    }
    return out;
}

// setText leaves the caret at the end, so it is moved to the start afterwards to show the first
// lines. onChange runs once, before that move.
void Memo::setLines(const std::vector<std::string>& lines) {
    std::string t;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) t += '\n';
        t += lines[i];
    }
    setText(t);
    setCaret(0);
}

bool Memo::wantsKey(int key, ShiftState s) const {
    if (key == vk::Return) return wantReturns;
    if (key == vk::Tab) return wantTabs;
    return Edit::wantsKey(key, s);
}

// Return and Tab are inserted here because Edit::keyPress drops characters below 32. The base
// class still sees them first and can cancel them by setting ch to 0.
void Memo::keyPress(char32_t& ch) {
    if (ch == '\r' && wantReturns && !readOnly) {
        Control::keyPress(ch);
        if (ch) insertText("\n");
        return;
    }
    if (ch == '\t' && wantTabs && !readOnly) {
        Control::keyPress(ch);
        if (ch) insertText("\t");
        return;
    }
    Edit::keyPress(ch);
}

// Scrolls without moving the caret, one line per 40 units, so a delta of 120 goes up three lines.
// The limit lets the last line reach the top of the view.
bool Memo::mouseWheel(int delta, ShiftState s, Point pos) {
    if (Control::mouseWheel(delta, s, pos)) return true;
    const int lines = int(std::count(text_.begin(), text_.end(), '\n')) + 1;
    scroll_.y = std::clamp(scroll_.y - delta / 40, 0, std::max(0, lines - 1));
    invalidate();
    return true;
}

} // namespace ui
