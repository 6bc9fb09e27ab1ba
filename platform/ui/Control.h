#pragma once
// Control: the windowless, owner-drawn element every window is built from. Controls form a tree
// under a Form (one native window); children are drawn after (above) their parent in the order of
// the children list, and a parent owns its children (deleting a control deletes its subtree).
//
// Geometry: bounds() are in the parent's client coordinates; a scrolling parent (ScrollBox) moves its
// children by scrollOffset(). A control paints only inside its own bounds and its parent's.
//
// Painting: invalidate() marks the control (or a part) dirty; the form repaints dirty rectangles when
// the application goes idle and presents only those. repaint() does the same at once.
//
// Input: the virtuals below are called by the Application (see Application.h for the rules of mouse
// capture, clicks, double clicks, the wheel, keys and focus). Each virtual's default runs the matching
// handler slot (onClick, onMouseDown, ...), so a control can be used by assigning slots or by
// overriding. Exceptions thrown by handlers are caught and reported by the Application.
//
// Posted calls: post() runs a function later on the GUI thread only while the control still exists
// (it holds a weak reference, WeakRef). Call it on the GUI thread; other threads use
// Application::post with a WeakRef taken on the GUI thread.
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Events.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Application;
class Form;
class Control;

enum class Align { None, Top, Bottom, Left, Right, Client };
namespace anchor {
constexpr unsigned Left = 1, Top = 2, Right = 4, Bottom = 8;
} // namespace anchor

// A reference that turns null when its control is deleted.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::weak_ptr<Control*> life) : life_(std::move(life)) {}
    T* get() const {
        auto p = life_.lock();
        return p ? static_cast<T*>(*p) : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::weak_ptr<Control*> life_;
};

class Control {
public:
    explicit Control(Control* parent);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Creates a child control: parent.add<Button>(args...) is new Button(&parent, args...).
    template <class T, class... A>
    T& add(A&&... args) {
        return *new T(this, std::forward<A>(args)...);
    }

    Control* parent() const { return parent_; }
    // The form at the root of the tree (this one when it is a form); null while detached.
    Form* form() const;
    Application* app() const;
    const std::vector<Control*>& children() const { return children_; }
    // Moves the control (with its subtree) to another parent, on top of its new siblings.
    void setParent(Control* parent);
    template <class T>
    WeakRef<T> weak() {
        return WeakRef<T>(life_);
    }

    // Geometry.
    const Rect& bounds() const { return bounds_; }
    int left() const { return bounds_.left; }
    int top() const { return bounds_.top; }
    int width() const { return bounds_.width(); }
    int height() const { return bounds_.height(); }
    Rect clientRect() const { return {0, 0, width(), height()}; }
    void setBounds(Rect r);
    void setBounds(int left, int top, int width, int height) {
        setBounds(Rect::ofSize(left, top, width, height));
    }
    void setLeft(int x) { setBounds(x, top(), width(), height()); }
    void setTop(int y) { setBounds(left(), y, width(), height()); }
    void setWidth(int w) { setBounds(left(), top(), w, height()); }
    void setHeight(int h) { setBounds(left(), top(), width(), h); }
    // How far the children are scrolled (ScrollBox).
    virtual Point scrollOffset() const { return {}; }
    Point toForm(Point local) const;
    Point fromForm(Point formPoint) const;
    Point toScreen(Point local) const;
    Point fromScreen(Point screen) const;
    Rect formRect() const; // the bounds in form coordinates

    Align align() const { return align_; }
    void setAlign(Align a);
    unsigned anchors = anchor::Left | anchor::Top;
    // Lays out aligned and anchored children again (after the client size changed).
    void realign();

    bool visible() const { return visible_; }
    void setVisible(bool v);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    // Visible here and in every parent up to a visible form.
    bool showing() const;
    bool enabled() const { return enabled_; }
    void setEnabled(bool e);
    bool enabledInTree() const;

    Color color() const { return color_; }
    void setColor(Color c) {
        color_ = c;
        invalidate();
    }
    // Fill the background with color() before paint (off: the parent shows through).
    bool opaque = true;
    FontSpec font;
    void setFont(const FontSpec& f) {
        font = f;
        invalidate();
    }

    std::string hint;
    bool showHint = false;
    std::string name;
    intptr_t tag = 0;

    // Focus: only controls with tabStop take it; tabOrder sorts the Tab cycle (ties by creation).
    bool tabStop = false;
    int tabOrder = 0;
    bool focused() const;
    // Makes this the active control of its form (nothing when it cannot take the focus).
    void setFocus();
    virtual bool canFocus() const;
    // Keys the control handles itself instead of the form (Tab, Enter, Escape, arrows).
    virtual bool wantsKey(int key, ShiftState shift) const;
    // A typed character the control takes (text entry): the key is used even when keyDown let it by.
    virtual bool takesCharacter(char32_t) const { return false; }

    void invalidate();
    void invalidate(Rect local);
    void repaint();
    void bringToFront();
    void sendToBack();
    // The deepest visible child at a point in client coordinates (this when none); disabled controls
    // are skipped unless asked for.
    Control* controlAt(Point local, bool includeDisabled = false);

    // Runs fn later on the GUI thread while this control exists.
    void post(std::function<void()> fn);
    // Deletes the control after the current event.
    void deleteLater();

    // Virtuals the application calls.
    virtual void paint(Canvas& canvas);
    virtual void mouseDown(const MouseEvent& e);
    virtual void mouseMove(const MouseEvent& e);
    virtual void mouseUp(const MouseEvent& e);
    virtual void click();
    virtual void dblClick();
    // delta: 120 a notch, positive away from the user; true when handled (else it goes to the parent).
    virtual bool mouseWheel(int delta, ShiftState shift, Point pos);
    virtual void mouseEnter();
    virtual void mouseLeave();
    // Setting key to 0 (or the character to 0) consumes it.
    virtual void keyDown(int& key, ShiftState shift);
    virtual void keyPress(char32_t& character);
    virtual void keyUp(int& key, ShiftState shift);
    virtual void enter(); // got the focus
    virtual void exit();  // the focus left
    virtual void resized();

    std::function<void()> onClick, onDblClick, onEnter, onExit, onResize, onMouseEnter, onMouseLeave;
    std::function<void(const MouseEvent&)> onMouseDown, onMouseMove, onMouseUp;
    std::function<bool(int delta, ShiftState shift, Point pos)> onMouseWheel;
    std::function<void(int&key, ShiftState shift)> onKeyDown, onKeyUp;
    std::function<void(char32_t& character)> onKeyPress;
    std::function<void(Canvas& canvas)> onPaint;

protected:
    // For Form: a root without a parent.
    struct RootTag {};
    explicit Control(RootTag);
    virtual void visibilityChanged() {}
    virtual void boundsChanged(const Rect& /*old*/) {}

private:
    friend class Form;
    friend class Application;
    void detach();
    void realignChildren(Size oldClient);

    Control* parent_ = nullptr;
    std::vector<Control*> children_;
    std::shared_ptr<Control*> life_;
    Rect bounds_;
    Align align_ = Align::None;
    bool visible_ = true;
    bool enabled_ = true;
    Color color_ = colors::Face;
    uint64_t creation_ = 0;
};

} // namespace ui
