/*
 * Shows a tree of menu items as a chain of popup windows and runs the handler of the item picked.
 * popup() keeps the first window on its stack and blocks in showModal(); a window owns its open
 * submenu through sub_ and points back through parentMenu_. Mouse handlers search the chain from
 * the root by screen position, while keys act on the deepest window. A choice is stored in the
 * root, whose modal result ends the loop.
 */
#include "platform/ui/PopupMenu.h"

#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>

namespace ui {

MenuItem& MenuItem::add(std::string caption, std::function<void()> onClick) {
    // Items are allocated one by one, so the returned reference stays valid when more are added.
    items_.push_back(std::make_unique<MenuItem>(std::move(caption), std::move(onClick)));
    return *items_.back();
}

MenuItem* MenuItem::find(const std::string& c) const {
    for (auto& i : items_)
        if (i->caption == c) return i.get();
    return nullptr;
}

char32_t MenuItem::accessKey() const {
    int index = -1;
    const std::string plain = stripPrefix(caption, &index);
    if (index < 0) return 0;
    size_t pos = 0;
    char32_t cp = 0;
    // The index counts characters, not bytes, so the text is decoded up to it: "Save &As" gives
    // the plain text "Save As" and index 5, and the sixth character decoded is 'A'.
    for (int i = 0; i <= index && pos < plain.size(); ++i) cp = nextCodePoint(plain, pos);
    return cp < 128 ? char32_t(std::toupper(int(cp))) : cp;
}

MenuItem* PopupMenu::popup(Application& app, Point screen) {
    // Runs before the window is built, because the constructor measures the items; captions and
    // visibility changed here still count.
    if (onPopup) app.guard("menu", onPopup);
    MenuWindow w(&app, items, nullptr);
    const Rect work = app.workArea();
    int x = screen.x, y = screen.y;
    if (x + w.width() > work.right) x = std::max(work.left, work.right - w.width());
    // A menu too tall for the space below opens upward from the point: with the work area ending
    // at 1040, y = 1000 and a height of 200 give 800.
    if (y + w.height() > work.bottom) y = std::max(work.top, y - w.height());
    w.setBounds(x, y, w.width(), w.height());
    // Clears window_ even when showModal() leaves by an exception.
    struct Reset {
        PopupMenu* m;
        ~Reset() { m->window_ = nullptr; }
    } reset{this};
    window_ = &w;
    w.onShow = [&] { app.backend().grabPointer(w.nativeHandle(), true); };
    w.onHide = [&] { app.backend().grabPointer(w.nativeHandle(), false); };
    w.showModal();
    MenuItem* chosen = w.chosen;
    window_ = nullptr;
    // The handler runs after the modal loop has ended and window_ is null again.
    if (chosen && chosen->onClick) app.guard("menu item", chosen->onClick);
    return chosen;
}

MenuWindow::MenuWindow(Application* app, MenuItem& items, MenuWindow* parentMenu)
    : Form(app), menu_(items), parentMenu_(parentMenu) {
    popup = true;
    setBorderStyle(BorderStyle::None);
    setColor(colors::Face);
    font.color = colors::Black;
    keyPreview = true;
    layout();
}

MenuWindow::~MenuWindow() {
    // The submenu's destructor deletes its own submenu in turn, so the whole chain below goes.
    delete sub_;
    sub_ = nullptr;
}

// Row numbers such as hot_ and the arguments of itemRect, openSub and choose index this list, not
// menu_.items(); hiding an item shifts those after it.
std::vector<MenuItem*> MenuWindow::visibleItems() const {
    std::vector<MenuItem*> out;
    for (auto& i : menu_.items())
        if (i->visible) out.push_back(i.get());
    return out;
}

void MenuWindow::layout() {
    // The bitmap serves only to get a canvas for measuring text.
    Bitmap scratch(1, 1);
    Canvas c(scratch, ppi());
    c.font = font;
    rowHeight_ = c.textHeight() + px(6);
    // The 4 is the margin of 2 above and below the rows. Row heights here must match those in
    // itemRect, or the last rows would not fit the window.
    int w = px(60), h = px(4);
    for (MenuItem* i : visibleItems()) {
        if (i->separator()) {
            h += px(8);
            continue;
        }
        // At 96 ppi the 48 covers the insets paint uses, 20 on the left for the check mark and 16
        // on the right for the arrow, and the two side margins of 2, with 8 to spare.
        w = std::max(w, c.textWidth(stripPrefix(i->caption)) + px(48));
        h += rowHeight_;
    }
    setBounds(left(), top(), w, h);
}

Rect MenuWindow::itemRect(int index) const {
    const auto items = visibleItems();
    const int margin = px(2);
    int y = margin;
    for (int i = 0; i < int(items.size()); ++i) {
        const int h = items[size_t(i)]->separator() ? px(8) : rowHeight_;
        if (i == index) return {margin, y, width() - margin, y + h};
        y += h;
    }
    return {};
}

int MenuWindow::itemAtPoint(Point p) const {
    const auto items = visibleItems();
    // Separators give -1 like the margins, but a disabled item gives its index, so it can become
    // hot_; paint then leaves it without the highlight.
    for (int i = 0; i < int(items.size()); ++i)
        if (itemRect(i).contains(p)) return items[size_t(i)]->separator() ? -1 : i;
    return -1;
}

void MenuWindow::paint(Canvas& c) {
    c.brush.color = colors::Shadow;
    c.frameRect(clientRect());
    const auto items = visibleItems();
    for (int i = 0; i < int(items.size()); ++i) {
        MenuItem* it = items[size_t(i)];
        const Rect r = itemRect(i);
        if (it->separator()) {
            c.pen.color = colors::Shadow;
            c.line({r.left + px(2), r.top + px(4)}, {r.right - px(2), r.top + px(4)});
            continue;
        }
        const bool hot = i == hot_ && it->enabled;
        if (hot) {
            c.brush.color = colors::Highlight;
            c.fillRect(r);
        }
        const Color ink = !it->enabled ? colors::Gray : hot ? colors::White : colors::Black;
        c.pen.color = ink;
        if (it->checked) {
            const int cy = (r.top + r.bottom) / 2, a = r.left + px(5), b = r.left + px(8),
                      e = r.left + px(14);
            // The same check mark is drawn again one pixel lower on each pass to make it thicker.
            for (int k = 0; k < px(2); ++k)
                c.polyline({{a, cy + k}, {b, cy + (b - a) + k}, {e, cy + (b - a) - (e - b) + k}});
        }
        if (!it->items().empty()) {
            const int cy = (r.top + r.bottom) / 2, x = r.right - px(10), n = px(4);
            // Vertical lines that shorten from left to right form the arrow: with n = 4 they run
            // from cy - 3 to cy + 4 at first and from cy to cy + 1 at the tip.
            for (int k = 0; k < n; ++k) c.line({x + k, cy - (n - 1) + k}, {x + k, cy + n - k});
        }
        c.font.color = ink;
        c.brush.style = BrushStyle::Clear;
        Rect t{r.left + px(20), r.top, r.right - px(16), r.bottom};
        c.drawText(t, it->caption, text::VCenter | text::SingleLine);
        c.brush.style = BrushStyle::Solid;
    }
}

MenuWindow* MenuWindow::rootMenu() {
    MenuWindow* m = this;
    while (m->parentMenu_) m = m->parentMenu_;
    return m;
}

MenuWindow* MenuWindow::deepest() {
    MenuWindow* m = this;
    while (m->sub_) m = m->sub_;
    return m;
}

void MenuWindow::highlight(int i) {
    if (i == hot_) return;
    hot_ = i;
    invalidate();
}

void MenuWindow::openSub(int i) {
    const auto items = visibleItems();
    if (i < 0 || i >= int(items.size())) return;
    MenuItem* it = items[size_t(i)];
    // Keeps an open submenu while the pointer moves within its row; without this test each move
    // would rebuild it.
    if (sub_ && &sub_->menu_ == it) return;
    delete sub_;
    sub_ = nullptr;
    if (it->items().empty() || !it->enabled) return;
    sub_ = new MenuWindow(&application(), *it, this);
    const Rect r = itemRect(i);
    // The submenu overlaps this window by 2 pixels, and is raised by 2 so that at 96 ppi its first
    // row lines up with the row that opened it.
    sub_->setBounds(left() + width() - 2, top() + r.top - 2, sub_->width(), sub_->height());
    sub_->showForm();
}

void MenuWindow::choose(int i) {
    const auto items = visibleItems();
    if (i < 0 || i >= int(items.size())) return;
    MenuItem* it = items[size_t(i)];
    if (it->separator() || !it->enabled) return;
    if (!it->items().empty()) {
        openSub(i);
        return;
    }
    MenuWindow* t = rootMenu();
    t->chosen = it;
    // The result goes to the root because submenus are opened with showForm() and run no modal
    // loop of their own.
    t->setModalResult(modal::Ok);
}

// Pointer events reach the window the press started in; the chain of open menus decides which one
// the pointer is over.
void MenuWindow::mouseMove(const MouseEvent& e) {
    for (MenuWindow* m = rootMenu(); m; m = m->sub_) {
        if (!m->bounds().contains(e.screen)) continue;
        const int i = m->itemAtPoint(e.screen - m->bounds().topLeft());
        m->highlight(i);
        if (i >= 0) m->openSub(i);
        // The walk must stop here: openSub may have deleted the windows further down the chain.
        // Over a margin or separator the highlight goes but an open submenu stays.
        return;
    }
}

void MenuWindow::mouseDown(const MouseEvent& e) {
    // A press inside the chain does nothing yet, since mouseUp makes the choice; a press outside
    // cancels the whole menu.
    for (MenuWindow* m = rootMenu(); m; m = m->sub_)
        if (m->bounds().contains(e.screen)) return;
    rootMenu()->setModalResult(modal::Cancel);
}

void MenuWindow::mouseUp(const MouseEvent& e) {
    for (MenuWindow* m = rootMenu(); m; m = m->sub_) {
        if (!m->bounds().contains(e.screen)) continue;
        // choose ignores -1, so letting go on a margin or separator leaves the menu open.
        m->choose(m->itemAtPoint(e.screen - m->bounds().topLeft()));
        return;
    }
}

void MenuWindow::keyDown(int& key, ShiftState s) {
    MenuWindow* m = deepest();
    const auto items = m->visibleItems();
    const int n = int(items.size());
    auto step = [&](int dir) {
        if (!n) return;
        int i = m->hot_;
        for (int k = 0; k < n; ++k) {
            // Adding n keeps the remainder from going negative: Up from row 0 of 5 gives 4. The
            // limit of n tries ends the search when no row can be picked.
            i = (i + dir + n) % n;
            if (!items[size_t(i)]->separator() && items[size_t(i)]->enabled) break;
        }
        m->highlight(i);
    };
    switch (key) {
    case vk::Down:
        step(1);
        break;
    case vk::Up:
        step(-1);
        break;
    case vk::Right:
        m->openSub(m->hot_);
        if (m->sub_) m->sub_->highlight(0);
        break;
    case vk::Left:
        if (m->parentMenu_) {
            // The parent is fetched first because deleting its sub_ frees m.
            MenuWindow* p = m->parentMenu_;
            delete p->sub_;
            p->sub_ = nullptr;
        }
        break;
    case vk::Return:
        m->choose(m->hot_);
        break;
    case vk::Escape:
        if (m->parentMenu_) {
            MenuWindow* p = m->parentMenu_;
            delete p->sub_;
            p->sub_ = nullptr;
        } else {
            // Without a parent m is this window, as deepest() only goes down, so the result lands
            // on the root.
            setModalResult(modal::Cancel);
        }
        break;
    default:
        (void)s;
        // Other keys return before key is zeroed and so stay unhandled.
        return;
    }
    key = 0;
}

void MenuWindow::keyPress(char32_t& ch) {
    MenuWindow* m = deepest();
    const char32_t up = ch < 128 ? char32_t(std::toupper(int(ch))) : ch;
    const auto items = m->visibleItems();
    for (int i = 0; i < int(items.size()); ++i) {
        // The test of up keeps a character of 0 from matching items without an access key, which
        // also give 0. The first match wins; if it is disabled, it is highlighted but choose does
        // nothing.
        if (items[size_t(i)]->accessKey() == up && up) {
            m->highlight(i);
            m->choose(i);
            break;
        }
    }
    // Characters are swallowed whether or not they matched.
    ch = 0;
}

} // namespace ui
