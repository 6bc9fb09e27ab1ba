// The XCB backend on a real X server (ctest runs this under xvfb-run): a form maps, paints and
// takes a click; a form inside another connection's window maps at its size, closes, and outlives
// the parent's destruction; clipboard text crosses connections; the ppi is Xft.dpi.
#include "platform/ui/Application.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/NativeHost.h"
#include "tests/platform/ui/UiTestKit.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ui;

std::unique_ptr<Application> makeApp() {
    std::string error;
    auto app = Application::create(BackendKind::X11, &error);
    if (!app) std::fprintf(stderr, "x11: %s\n", error.c_str());
    return app;
}

// The bound is against a hang only: a busy machine's X server may take seconds to answer.
bool pumpUntil(Application& app, const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        app.pump();
        if (done()) return true;
        app.backend().wait(10);
    }
    return done();
}

// A second connection, standing for a host program.
struct Peer {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    ~Peer() { xcb_disconnect(c); }
    xcb_window_t makeWindow(int w, int h) {
        const xcb_window_t win = xcb_generate_id(c);
        const uint32_t v[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, v);
        xcb_map_window(c, win);
        sync(); // the window exists before another connection uses it
        return win;
    }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r != nullptr ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    bool viewable(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return v;
    }
    Size size(xcb_window_t w) {
        auto* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        Size s = r ? Size{r->width, r->height} : Size{};
        std::free(r);
        return s;
    }
    uint8_t keycodeOf(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
        uint8_t code = 0;
        if (r) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
            for (int k = 0; k < count && !code; ++k)
                if (syms[k * r->keysyms_per_keycode] == keysym) code = uint8_t(setup->min_keycode + k);
        }
        std::free(r);
        return code;
    }
    void key(xcb_window_t w, bool press, uint8_t code, uint32_t time, uint16_t state = 0) {
        xcb_key_press_event_t e{};
        e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        e.detail = code;
        e.time = time;
        e.event = w;
        e.root = screen->root;
        e.state = state;
        e.same_screen = 1;
        xcb_send_event(c, 0, w, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&e));
    }
    void button(xcb_window_t w, bool press, int x, int y) {
        xcb_button_press_event_t e{};
        e.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
        e.detail = 1;
        e.event = w;
        e.root = screen->root;
        e.event_x = int16_t(x);
        e.event_y = int16_t(y);
        e.root_x = int16_t(x);
        e.root_y = int16_t(y);
        e.same_screen = 1;
        xcb_send_event(c, 0, w, press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c);
    }
};

#define NEED_DISPLAY(app)                                                                                    \
    if (!(app)) {                                                                                            \
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no X display";                                     \
        GTEST_SKIP() << "no X display";                                                                      \
    }

TEST(X11, AFormMapsPaintsAndTakesAClick) {
    auto app = makeApp();
    NEED_DISPLAY(app);
    Peer peer;
    Form f(app.get());
    f.setBounds(40, 40, 200, 120);
    f.setCaption("ui test");
    f.setColor(colors::White);
    auto& b = f.add<Button>("Press");
    b.setBounds(20, 20, 100, 40);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    f.showForm();
    const xcb_window_t w = xcb_window_t(f.nativeHandle());
    ASSERT_TRUE(pumpUntil(*app, [&] { return peer.viewable(w); }));
    EXPECT_EQ(peer.size(w), (Size{200, 120}));
    f.invalidate();
    app->pump();
    Bitmap shot;
    ASSERT_TRUE(f.capture(shot)); // read back from the server
    ASSERT_EQ(shot.width(), 200);
    EXPECT_EQ(shot.pixel(150, 100), colors::White);
    EXPECT_EQ(shot.pixel(60, 25), colors::Face);
    peer.button(w, true, 60, 40);
    peer.button(w, false, 60, 40);
    EXPECT_TRUE(pumpUntil(*app, [&] { return clicks == 1; }));
}

// A window manager's close of a modal box and a click on the window under it, read in one go (a
// slow paint lets both arrive): the box's loop ends, and the click reaches the window below.
TEST(X11, AClickRightAfterAModalBoxClosesReachesTheWindowBelow) {
    auto app = makeApp();
    NEED_DISPLAY(app);
    Peer peer;
    Form main(app.get()), box(app.get());
    main.setBounds(40, 40, 200, 120);
    auto& b = main.add<Button>("Press");
    b.setBounds(20, 20, 100, 40);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    main.showForm();
    const xcb_window_t w = xcb_window_t(main.nativeHandle());
    ASSERT_TRUE(pumpUntil(*app, [&] { return peer.viewable(w); }));
    box.setBounds(60, 60, 100, 60);
    Timer send(app.get());
    send.setInterval(20);
    bool sent = false;
    send.onTimer = [&] {
        const xcb_window_t boxWindow = xcb_window_t(box.nativeHandle());
        if (sent || boxWindow == 0 || !peer.viewable(boxWindow)) return;
        sent = true;
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = boxWindow;
        m.type = peer.atom("WM_PROTOCOLS");
        m.data.data32[0] = peer.atom("WM_DELETE_WINDOW");
        xcb_send_event(peer.c, 0, boxWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        peer.button(w, true, 60, 40);
        peer.button(w, false, 60, 40);
        peer.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // all three reach the socket
    };
    send.setEnabled(true);
    EXPECT_EQ(box.showModal(), modal::Cancel);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(pumpUntil(
        *app, [&] { return clicks == 1; }, 5000));
}

TEST(X11, KeysArriveWithCodesAndCharactersAndRepeatWithoutKeyUp) {
    auto app = makeApp();
    NEED_DISPLAY(app);
    Peer peer;
    Form f(app.get());
    f.setBounds(0, 0, 100, 100);
    std::vector<std::string> log;
    auto& r = f.add<uitest::Recorder>("R", log);
    r.setBounds(0, 0, 50, 50);
    r.tabStop = true;
    f.showForm();
    const xcb_window_t w = xcb_window_t(f.nativeHandle());
    ASSERT_TRUE(pumpUntil(*app, [&] { return peer.viewable(w); }));
    log.clear();
    const uint8_t a = peer.keycodeOf('a');
    ASSERT_NE(a, 0);
    peer.key(w, true, a, 100);
    peer.key(w, false, a, 130); // auto-repeat: a release and a press at the same time
    peer.key(w, true, a, 130);
    peer.key(w, false, a, 200);
    peer.key(w, true, a, 300, XCB_MOD_MASK_SHIFT);
    peer.key(w, false, a, 310, XCB_MOD_MASK_SHIFT);
    peer.sync(); // all six are with the server before this connection reads them
    pumpUntil(*app, [&] { return log.size() >= 8; });
    const std::vector<std::string> expected = {"R.keyDown:65", "R.press:a",    "R.keyDown:65", "R.press:a",
                                               "R.keyUp:65",   "R.keyDown:65", "R.press:A",    "R.keyUp:65"};
    EXPECT_EQ(log, expected);
}

TEST(X11, AFormInsideAnotherConnectionsWindow) {
    auto app = makeApp();
    NEED_DISPLAY(app);
    Peer host;
    {
        // effEditOpen, effEditClose, then the host destroys its window.
        const xcb_window_t parent = host.makeWindow(300, 200);
        Form editor(app.get());
        editor.setBorderStyle(BorderStyle::None);
        editor.setNativeParent(parent);
        editor.setBounds(0, 0, 240, 160);
        editor.showForm();
        const xcb_window_t w = xcb_window_t(editor.nativeHandle());
        ASSERT_TRUE(pumpUntil(*app, [&] { return host.viewable(w); }));
        EXPECT_EQ(host.size(w), (Size{240, 160}));
        auto* tree = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, w), nullptr);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->parent, parent);
        std::free(tree);
        editor.destroyWindow();
        app->pump();
        xcb_destroy_window(host.c, parent);
        xcb_flush(host.c);
        app->pump();
        EXPECT_EQ(editor.nativeHandle(), 0u);
    }
    {
        // The host destroys its window while the editor is still open.
        const xcb_window_t parent = host.makeWindow(300, 200);
        Form editor(app.get());
        editor.setNativeParent(parent);
        editor.setBounds(0, 0, 240, 160);
        editor.showForm();
        const xcb_window_t w = xcb_window_t(editor.nativeHandle());
        ASSERT_TRUE(pumpUntil(*app, [&] { return host.viewable(w); }));
        xcb_destroy_window(host.c, parent);
        xcb_flush(host.c);
        EXPECT_TRUE(pumpUntil(*app, [&] { return editor.nativeHandle() == 0; }));
        editor.invalidate();
        app->pump(); // painting a window that is gone does nothing
        editor.destroyWindow();
    }
    // The connection still works.
    Form later(app.get());
    later.setBounds(0, 0, 50, 50);
    later.showForm();
    const xcb_window_t w = xcb_window_t(later.nativeHandle());
    EXPECT_TRUE(pumpUntil(*app, [&] { return host.viewable(w); }));
}

// A host's form with a panel for a plug-in's editor; the editor, on a connection of its own, sits
// inside the panel's window. Keys the editor does not use reach the host's form (its shortcuts work
// while the editor holds the keyboard); a click on the host's form takes the keyboard back.
TEST(X11, KeysAnEditorInsideAHostsWindowDoesNotUseReachTheHost) {
    auto hostApp = makeApp();
    NEED_DISPLAY(hostApp);
    auto editorApp = makeApp();
    ASSERT_TRUE(editorApp);
    Peer peer;

    struct KeyLog : Form {
        using Form::Form;
        std::vector<int> downs, ups;
        int eat = 0; // the key this form uses
        void keyDown(int& key, ShiftState) override {
            downs.push_back(key);
            if (key == eat) key = 0;
        }
        void keyUp(int& key, ShiftState) override { ups.push_back(key); }
    };
    KeyLog hostForm(hostApp.get());
    hostForm.keyPreview = true;
    hostForm.setBounds(0, 0, 320, 240);
    auto& panel = hostForm.add<NativeHost>();
    panel.setBounds(0, 40, 300, 180);
    hostForm.showForm();
    const xcb_window_t hostWindow = xcb_window_t(hostForm.nativeHandle());
    ASSERT_TRUE(pumpUntil(*hostApp, [&] { return peer.viewable(hostWindow); }));
    const xcb_window_t panelWindow = xcb_window_t(panel.nativeHandle());
    ASSERT_NE(panelWindow, 0u);
    ASSERT_TRUE(pumpUntil(*hostApp, [&] { return peer.viewable(panelWindow); }));

    KeyLog editor(editorApp.get());
    editor.keyPreview = true;
    editor.eat = 'A';
    editor.setBorderStyle(BorderStyle::None);
    editor.setNativeParent(panelWindow);
    editor.setBounds(0, 0, 240, 160);
    auto& field = editor.add<Edit>();
    field.setBounds(10, 10, 100, 20);
    field.tabStop = false; // no control holds the editor's keys yet
    editor.showForm();
    editor.setActiveControl(nullptr);
    const xcb_window_t editorWindow = xcb_window_t(editor.nativeHandle());
    // The panel the editor sits in is the host connection's: its map may still wait in that
    // connection's queue, so both are pumped.
    ASSERT_TRUE(pumpUntil(*editorApp, [&] {
        hostApp->pump();
        return peer.viewable(editorWindow);
    }));

    auto type = [&](uint32_t keysym, uint32_t time) {
        const uint8_t code = peer.keycodeOf(keysym);
        ASSERT_NE(code, 0) << keysym;
        peer.key(editorWindow, true, code, time);
        peer.key(editorWindow, false, code, time + 50);
        peer.sync();
        const size_t before = editor.ups.size();
        ASSERT_TRUE(pumpUntil(*editorApp, [&] { return editor.ups.size() > before; }));
    };
    auto hostSees = [&](int key) {
        return pumpUntil(*hostApp, [&] {
            editorApp->pump();
            return std::count(hostForm.downs.begin(), hostForm.downs.end(), key) > 0 &&
                   std::count(hostForm.ups.begin(), hostForm.ups.end(), key) > 0;
        });
    };
    // 'a' is the editor's; 'b' and F8 are nobody's there: they go on to the host, press and release.
    type('a', 100);
    type('b', 200);
    EXPECT_TRUE(hostSees('B'));
    type(0xFFC5 /* F8 */, 300);
    EXPECT_TRUE(hostSees(vk::F1 + 7));
    EXPECT_EQ(std::count(hostForm.downs.begin(), hostForm.downs.end(), 'A'), 0) << "the editor used it";
    EXPECT_EQ(editor.downs, (std::vector<int>{'A', 'B', vk::F1 + 7}));

    // With the editor's text field focused, typed letters are its; F8 still goes on.
    field.tabStop = true;
    field.setFocus();
    const size_t hostKeys = hostForm.downs.size();
    type('c', 400);
    EXPECT_EQ(field.text(), "c");
    type(0xFFC5, 500);
    EXPECT_TRUE(pumpUntil(*hostApp, [&] {
        editorApp->pump();
        return hostForm.downs.size() > hostKeys;
    }));
    EXPECT_EQ(std::vector<int>(hostForm.downs.begin() + long(hostKeys), hostForm.downs.end()),
              (std::vector<int>{vk::F1 + 7}));

    // The editor holds the keyboard; a click on the host's form takes it back.
    xcb_set_input_focus(peer.c, XCB_INPUT_FOCUS_PARENT, editorWindow, XCB_CURRENT_TIME);
    peer.sync();
    auto focus = [&] {
        auto* r = xcb_get_input_focus_reply(peer.c, xcb_get_input_focus(peer.c), nullptr);
        const xcb_window_t w = r ? r->focus : XCB_NONE;
        std::free(r);
        return w;
    };
    ASSERT_EQ(focus(), editorWindow);
    peer.button(hostWindow, true, 10, 10);
    peer.button(hostWindow, false, 10, 10);
    EXPECT_TRUE(pumpUntil(*hostApp, [&] { return focus() == hostWindow; }));
    editor.destroyWindow();
    editorApp->pump();
}

// The keyboard moving to a window inside a form (a plug-in's editor in its panel) leaves the form
// active; moving to a window outside it deactivates the form.
TEST(X11, AFormStaysActiveWhileAWindowInsideItHasTheKeyboard) {
    auto app = makeApp();
    NEED_DISPLAY(app);
    Peer peer;
    Form f(app.get());
    f.setBounds(0, 0, 320, 240);
    auto& panel = f.add<NativeHost>();
    panel.setBounds(0, 40, 300, 180);
    std::vector<char> log;
    f.onActivate = [&] { log.push_back('A'); };
    f.onDeactivate = [&] { log.push_back('D'); };
    f.showForm();
    const xcb_window_t formWindow = xcb_window_t(f.nativeHandle());
    const xcb_window_t panelWindow = xcb_window_t(panel.nativeHandle());
    ASSERT_TRUE(pumpUntil(*app, [&] { return peer.viewable(formWindow) && peer.viewable(panelWindow); }));
    const xcb_window_t outside = peer.makeWindow(50, 50);
    auto focusOn = [&](xcb_window_t w) {
        xcb_set_input_focus(peer.c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
        peer.sync();
    };
    focusOn(outside);
    focusOn(formWindow);
    ASSERT_TRUE(pumpUntil(*app, [&] { return !log.empty() && log.back() == 'A'; }));
    log.clear();
    focusOn(panelWindow);
    focusOn(formWindow);
    focusOn(outside);
    ASSERT_TRUE(pumpUntil(*app, [&] { return !log.empty() && log.back() == 'D'; }));
    EXPECT_EQ(log, std::vector<char>{'D'}) << "deactivated only when the keyboard left the form";
}

// Without a window manager the keyboard follows the pointer until a window takes it. A plug-in's
// editor inside the form taking it on a click (from the pointer or from the form) leaves the form
// active: the form is deactivated only by the keyboard leaving it, and was active until then.
TEST(X11, AFormStaysActiveWhenAWindowInsideItTakesTheKeyboard) {
    const struct {
        const char* what;
        bool pointerRoot; // the keyboard follows the pointer (over the editor) before the click
    } cases[] = {{"from the pointer", true}, {"from the form", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = makeApp();
        NEED_DISPLAY(app);
        Peer peer;
        Form f(app.get());
        f.setBounds(0, 0, 320, 240);
        auto& panel = f.add<NativeHost>();
        panel.setBounds(0, 40, 300, 180);
        std::string log;
        f.onActivate = [&] { log += 'A'; };
        f.onDeactivate = [&] { log += 'D'; };
        // A close request after the focus changes marks their end (and activates nothing).
        bool closeAsked = false;
        std::string logAtClose;
        f.onCloseQuery = [&](bool& canClose) {
            closeAsked = true;
            logAtClose = log;
            canClose = false;
        };
        f.showForm();
        const xcb_window_t formWindow = xcb_window_t(f.nativeHandle());
        const xcb_window_t panelWindow = xcb_window_t(panel.nativeHandle());
        ASSERT_TRUE(pumpUntil(*app, [&] { return peer.viewable(formWindow) && peer.viewable(panelWindow); }));
        // The plug-in's editor: a window of another connection inside the panel.
        const xcb_window_t editor = xcb_generate_id(peer.c);
        xcb_create_window(peer.c, XCB_COPY_FROM_PARENT, editor, panelWindow, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, peer.screen->root_visual, 0, nullptr);
        xcb_map_window(peer.c, editor);
        const xcb_window_t outside = peer.makeWindow(50, 50);
        ASSERT_TRUE(pumpUntil(*app, [&] { return peer.viewable(editor); }));
        auto focusOn = [&](xcb_window_t w) {
            xcb_set_input_focus(peer.c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
            peer.sync();
        };
        if (c.pointerRoot) {
            xcb_warp_pointer(peer.c, XCB_NONE, editor, 0, 0, 0, 0, 20, 20);
            focusOn(XCB_INPUT_FOCUS_POINTER_ROOT);
        } else {
            focusOn(formWindow);
        }
        focusOn(editor);
        focusOn(outside);
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = formWindow;
        close.type = peer.atom("WM_PROTOCOLS");
        close.data.data32[0] = peer.atom("WM_DELETE_WINDOW");
        xcb_send_event(peer.c, 0, formWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
        peer.sync();
        ASSERT_TRUE(pumpUntil(*app, [&] { return closeAsked; }));
        ASSERT_GE(logAtClose.size(), 2u) << logAtClose;
        EXPECT_EQ(logAtClose.substr(logAtClose.size() - 2), "AD")
            << "the form went inactive while its editor had the keyboard: " << logAtClose;
        xcb_destroy_window(peer.c, editor);
        peer.sync();
    }
}

TEST(X11, ClipboardTextCrossesConnections) {
    auto app = makeApp();
    NEED_DISPLAY(app);
    const std::string text = "Pr\xC3\xA9set \xE2\x9C\x93 1.5";
    std::atomic<bool> owned{false}, stop{false};
    std::thread owner([&] {
        auto other = makeApp(); // another connection on its own thread
        if (!other) return;
        other->setClipboardText(text);
        owned = true;
        while (!stop) {
            other->pump();
            other->backend().wait(10);
        }
    });
    while (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(app->clipboardText(), text);
    stop = true;
    owner.join();
    // And back: this connection owns it now, a peer reads it.
    app->setClipboardText("back");
    std::atomic<bool> done{false};
    std::string got;
    std::thread reader([&] {
        auto other = makeApp();
        if (other) got = other->clipboardText();
        done = true;
    });
    pumpUntil(*app, [&] { return done.load(); });
    reader.join();
    EXPECT_EQ(got, "back");
}

// The display's ppi is Xft.dpi of the server's resource database (as desktops set it for HiDPI),
// both for an application and for settings read before any window exists; 96 without it.
TEST(X11, PpiFollowsXftDpi) {
    {
        auto app = makeApp();
        NEED_DISPLAY(app);
    }
    Peer peer;
    auto setDatabase = [&](const std::string& db) {
        if (db.empty())
            xcb_delete_property(peer.c, peer.screen->root, XCB_ATOM_RESOURCE_MANAGER);
        else
            xcb_change_property(peer.c, XCB_PROP_MODE_REPLACE, peer.screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                XCB_ATOM_STRING, 8, uint32_t(db.size()), db.data());
        peer.sync();
    };
    const struct {
        const char* database;
        int ppi;
    } cases[] = {{"Xft.antialias:\t1\nXft.dpi:\t144\n", 144}, {"Xft.dpi: 192\n", 192}, {"", 96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        setDatabase(c.database);
        EXPECT_EQ(Application::displayPpi(), c.ppi);
        auto app = makeApp();
        ASSERT_TRUE(app);
        EXPECT_EQ(app->ppi(), c.ppi);
    }
}

} // namespace
