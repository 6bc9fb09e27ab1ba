#pragma once
// Pop-up menus: a tree of MenuItem (caption with an "&" access key, check mark, enabled, visible,
// submenus; the caption "-" is a separator). PopupMenu::popup shows the menu at a screen point and
// returns when an item was chosen or the menu was dismissed (a press outside, Escape); the chosen
// item's onClick runs after the menu has closed. Keys: Up, Down, Right (open a submenu), Left (close
// it), Enter, Escape and the access letters.
#include "platform/ui/Form.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class MenuItem {
public:
    explicit MenuItem(std::string caption = {}, std::function<void()> onClick = {})
        : caption(std::move(caption)), onClick(std::move(onClick)) {}
    std::string caption;
    bool checked = false, enabled = true, visible = true;
    intptr_t tag = 0;
    std::function<void()> onClick;

    MenuItem& add(std::string caption, std::function<void()> onClick = {});
    MenuItem& addSeparator() { return add("-"); }
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }
    MenuItem* find(const std::string& caption) const;
    void clear() { items_.clear(); }
    bool separator() const { return caption == "-"; }
    // The access letter (upper case) or 0.
    char32_t accessKey() const;

private:
    std::vector<std::unique_ptr<MenuItem>> items_;
};

class MenuWindow;

class PopupMenu {
public:
    PopupMenu() = default;
    MenuItem items;
    std::function<void()> onPopup;
    // Shows the menu and returns the chosen item (null when dismissed). The menu's windows exist
    // while it is open (window() is the top level one).
    MenuItem* popup(Application& app, Point screen);
    MenuWindow* window() const { return window_; }

private:
    MenuWindow* window_ = nullptr;
};

// One level of an open menu.
class MenuWindow : public Form {
public:
    MenuWindow(Application* app, MenuItem& items, MenuWindow* parentMenu);
    ~MenuWindow() override;
    MenuItem& menu() { return menu_; }
    MenuWindow* submenu() const { return sub_; }
    int highlighted() const { return hot_; }
    Rect itemRect(int index) const;
    MenuItem* chosen = nullptr; // on the top-level window

    void paint(Canvas& canvas) override;
    void mouseMove(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void mouseDown(const MouseEvent& e) override;
    void keyDown(int& key, ShiftState shift) override;
    void keyPress(char32_t& ch) override;

private:
    std::vector<MenuItem*> visibleItems() const;
    int itemAtPoint(Point p) const;
    void highlight(int i);
    void openSub(int i);
    void choose(int i);
    MenuWindow* rootMenu();
    MenuWindow* deepest();
    void layout();

    MenuItem& menu_;
    MenuWindow* parentMenu_;
    MenuWindow* sub_ = nullptr;
    int hot_ = -1;
    int rowHeight_ = 20;
    // A size laid out at 96 ppi at the density the menu's text is drawn at.
    int px(int n) const { return (n * ppi() + 48) / 96; }
};

} // namespace ui
