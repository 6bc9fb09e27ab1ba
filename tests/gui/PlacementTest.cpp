// Window placement in the per-user store: what a stored place, size and state do to a window at
// its first placed show, what a window writes when it goes, the windows that keep nothing, the
// windows' own settings beside the placement, and the modal show's flags.
#include "gui/TInterfaceForm.h"
#include "gui/XInterface.h"
#include "platform/os/KeyValueStore.h"
#include "tests/gui/GuiTestKit.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

const char* const kKey = "\\Software\\Ostrobelkin\\MervalundaPlacementTest";

class KeyedEngine : public guitest::StubEngine {
public:
    std::string ProductKeyName() const override { return product; }
    void SetModalDialog(bool on) override { modalDialog = on; }
    std::string product = "MervalundaPlacementTest";
    bool modalDialog = false;
};

// A window with one setting of its own, kept beside its placement.
class SettingForm : public mv::TInterfaceForm {
public:
    using TInterfaceForm::TInterfaceForm;
    ~SettingForm() override { SavePosition(); }
    void LoadSettings() override { zoom = ReadSetting("Zoom", 3); }
    void SaveSettings() override { WriteSetting("Zoom", zoom); }
    int32_t zoom = 0;
};

class PlacementTest : public ::testing::Test {
protected:
    PlacementTest() {
        mvtest::SetUserFolders(dir.path("data"), dir.path("config"));
        clearStore();
    }
    ~PlacementTest() override { clearStore(); }

    static void clearStore() {
        os::KeyValueStore store;
        for (const char* v : {".Left", ".Top", ".Width", ".Height", ".WindowState", ".Zoom"})
            store.deleteValue(kKey, std::string("Contour") + v);
        store.flush();
    }
    static void store(const char* value, int32_t n) {
        os::KeyValueStore s;
        s.writeInt(kKey, std::string("Contour") + value, n);
        s.flush();
    }
    static std::optional<int32_t> stored(const char* value) {
        return os::KeyValueStore().readInt(kKey, std::string("Contour") + value);
    }

    // A free-standing window named "Contour" of 300 x 200 at (50, 60).
    std::unique_ptr<SettingForm> window(bool keepSize = false) {
        auto f = std::make_unique<SettingForm>(ui.app.get(), nullptr, &engine);
        f->name = "Contour";
        f->ChildWindow = 0;
        f->KeepSize = keepSize;
        f->setMinSize({120, 80});
        f->setBounds(50, 60, 300, 200);
        return f;
    }

    mvtest::TempDir dir;
    uitest::OffscreenApp ui;
    KeyedEngine engine;
};

TEST_F(PlacementTest, StoredValuesPlaceTheWindowAtItsFirstPlacedShow) {
    struct Case {
        const char* what;
        bool keepSize;
        std::vector<std::pair<const char*, int32_t>> values;
        ui::Rect expected; // left, top, right, bottom
        ui::WindowState state;
    };
    // The work area is 1920 x 1040; the window's minimum is 120 x 80.
    const Case cases[] = {
        {"nothing stored keeps the default place", false, {}, {50, 60, 350, 260}, ui::WindowState::Normal},
        {"a stored place",
         false,
         {{".Left", 400}, {".Top", 300}},
         {400, 300, 700, 500},
         ui::WindowState::Normal},
        {"a negative left becomes 0",
         false,
         {{".Left", -20}, {".Top", 10}},
         {0, 10, 300, 210},
         ui::WindowState::Normal},
        {"sizes are ignored without KeepSize",
         false,
         {{".Width", 500}, {".Height", 400}},
         {50, 60, 350, 260},
         ui::WindowState::Normal},
        {"sizes are read with KeepSize",
         true,
         {{".Width", 500}, {".Height", 400}},
         {50, 60, 550, 460},
         ui::WindowState::Normal},
        {"a size below the minimum grows to it",
         true,
         {{".Width", 3}, {".Height", -5}},
         {50, 60, 170, 140},
         ui::WindowState::Normal},
        {"a size beyond the work area shrinks to it",
         true,
         {{".Left", 0}, {".Top", 0}, {".Width", 99999}, {".Height", 99999}},
         {0, 0, 1920, 1040},
         ui::WindowState::Normal},
        {"maximized opens maximized at the stored normal place",
         false,
         {{".Left", 100}, {".Top", 120}, {".WindowState", 2}},
         {100, 120, 400, 320},
         ui::WindowState::Maximized},
        {"minimized opens normal", false, {{".WindowState", 1}}, {50, 60, 350, 260}, ui::WindowState::Normal},
        {"an unknown state opens normal",
         false,
         {{".WindowState", 7}},
         {50, 60, 350, 260},
         ui::WindowState::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearStore();
        for (const auto& [value, n] : c.values) store(value, n);
        auto f = window(c.keepSize);
        f->ShowPlaced();
        EXPECT_TRUE(f->visible());
        EXPECT_EQ(f->bounds(), c.expected);
        EXPECT_EQ(f->windowState(), c.state);
        f->PositionLoaded = 0; // leave the store as the case made it
    }
}

TEST_F(PlacementTest, AWindowWritesItsPlaceWhenItGoesAndReadsItBackOnce) {
    {
        auto f = window(true);
        f->ShowPlaced();
        f->setBounds(210, 220, 330, 240);
        f->setWindowState(ui::WindowState::Maximized);
        f->zoom = 5;
    }
    EXPECT_EQ(stored(".Left"), 210);
    EXPECT_EQ(stored(".Top"), 220);
    EXPECT_EQ(stored(".Width"), 330);
    EXPECT_EQ(stored(".Height"), 240);
    EXPECT_EQ(stored(".WindowState"), 2);
    EXPECT_EQ(stored(".Zoom"), 5);

    auto again = window(true);
    again->ShowPlaced();
    EXPECT_EQ(again->bounds(), (ui::Rect{210, 220, 540, 460}));
    EXPECT_EQ(again->zoom, 5);
    // Read once: moving the stored place does not move an open window at its next show.
    store(".Left", 700);
    again->hideForm();
    again->ShowPlaced();
    EXPECT_EQ(again->left(), 210);
    // Back to normal: the state value goes.
    again->setWindowState(ui::WindowState::Normal);
    again.reset();
    EXPECT_EQ(stored(".WindowState"), std::nullopt);
}

TEST_F(PlacementTest, WindowsThatKeepNoPlaceNeverTouchTheStore) {
    auto nothingStored = [] {
        for (const char* v : {".Left", ".Top", ".WindowState", ".Zoom"})
            if (stored(v)) return false;
        return true;
    };
    { // never shown placed or modally
        auto f = window();
        f->showForm();
    }
    EXPECT_TRUE(nothingStored());
    { // a child window inside a host window
        auto f = window();
        f->ChildWindow = 1;
        EXPECT_FALSE(f->LoadPosition());
    }
    EXPECT_TRUE(nothingStored());
    { // an engine without a product key name
        engine.product.clear();
        auto f = window();
        EXPECT_FALSE(f->LoadPosition());
        engine.product = "MervalundaPlacementTest";
    }
    EXPECT_TRUE(nothingStored());
    { // the window of an embedded editor
        mv::XInterface editor(nullptr, nullptr);
        editor.Embedded = 1;
        SettingForm f(ui.app.get(), &editor, &engine);
        f.name = "Contour";
        f.ChildWindow = 0;
        EXPECT_FALSE(f.LoadPosition());
    }
    EXPECT_TRUE(nothingStored());
    // Settings are read as the default, and go nowhere, without an open store.
    auto f = window();
    EXPECT_EQ(f->ReadSetting("Zoom", 9), 0);
    f->WriteSetting("Zoom", 4);
    EXPECT_EQ(f->PlacementKey, nullptr);
    EXPECT_TRUE(nothingStored());
}

TEST_F(PlacementTest, ACentredWindowTakesItsDefaultSizeInTheMiddleOfTheScreen) {
    ui.backend->setScreen({0, 0, 1000, 800}, {0, 0, 1000, 760}, 96);
    auto f = window();
    f->CenteredPosition = true;
    f->DefaultWidth = 400;
    f->DefaultHeight = 300;
    f->ShowPlaced();
    EXPECT_EQ(f->bounds(), (ui::Rect{297, 250, 697, 550}));
    EXPECT_EQ(f->DefaultLeft, 297);
    EXPECT_EQ(f->zoom, 3); // the default of its own setting
}

TEST_F(PlacementTest, AModalShowRaisesTheFlagsOnlyWhileItRuns) {
    auto f = window();
    store(".Left", 444);
    bool flagDuring = false, openedDuring = false;
    ui.app->post([&] {
        flagDuring = engine.modalDialog;
        openedDuring = f->Opened != 0;
        f->setModalResult(ui::modal::Ok);
    });
    EXPECT_EQ(f->ShowModal(), ui::modal::Ok);
    EXPECT_TRUE(flagDuring);
    EXPECT_TRUE(openedDuring);
    EXPECT_FALSE(engine.modalDialog);
    EXPECT_EQ(f->Opened, 0);
    EXPECT_EQ(f->left(), 444);
}

} // namespace
