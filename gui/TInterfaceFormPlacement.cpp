// Window placement and the windows' own settings in the per-user store, and the placed and modal
// shows that read them.
#include "gui/EditorSettings.h"
#include "gui/TInterfaceForm.h"
#include "gui/XInterface.h"

#include "platform/os/KeyValueStore.h"

#include <algorithm>
#include <exception>

namespace mv {

namespace {

// Restores the place, size and state of a window from the per-user store before it is shown, and
// writes them back on request. ShowPlaced and ShowModal both go through LoadPosition, which does
// its work once per window; SavePosition does nothing until that has happened. While either of
// them has the store open, OpenStore points PlacementKey at it, and only then do ReadSetting and
// WriteSetting reach stored values, so LoadSettings and SaveSettings are called inside that span.
// Standard exceptions from the store are swallowed, so a failure costs only the saved state.
constexpr int32_t kStateMinimized = 1, kStateMaximized = 2;

// Keeps PlacementKey set only while the store is open, also when reading or writing throws.
class OpenStore {
public:
    explicit OpenStore(os::KeyValueStore*& slot) : slot_(slot) { slot_ = &store_; }
    // The pointer is cleared before store_ is destroyed. A second OpenStore on the same slot would
    // leave it null when the inner one ends, so they must not be nested.
    ~OpenStore() { slot_ = nullptr; }
    OpenStore(const OpenStore&) = delete;
    OpenStore& operator=(const OpenStore&) = delete;
    os::KeyValueStore& store() { return store_; }

private:
    os::KeyValueStore store_;
    os::KeyValueStore*& slot_;
};

} // namespace

// An empty path means that the window keeps no placement: it is a child, it is embedded, or there
// is no synthesizer with a product name.
std::string TInterfaceForm::placementKeyPath() const {
    if (ChildWindow || (Interface && Interface->Embedded) || Synthesizer == nullptr) return {};
    const std::string product = Synthesizer->ProductKeyName();
    if (product.empty()) return {};
    return "\\Software\\Ostrobelkin\\" + product;
}

int32_t TInterfaceForm::ReadSetting(const std::string& settingName, int32_t defaultValue) const {
    // With the store closed the result is 0 whatever defaultValue says; the default covers only a
    // value missing from an open store.
    if (PlacementKey == nullptr) return 0;
    return PlacementKey->readInt(placementKeyPath(), name + "." + settingName).value_or(defaultValue);
}

void TInterfaceForm::WriteSetting(const std::string& settingName, int32_t value) {
    if (PlacementKey == nullptr) return;
    PlacementKey->writeInt(placementKeyPath(), name + "." + settingName, value);
}

bool TInterfaceForm::LoadPosition() {
    const std::string key = placementKeyPath();
    if (key.empty() || PositionLoaded) return false;
    // Set before the store is opened, so a failed read is not tried again and SavePosition may
    // still write later.
    PositionLoaded = 1;
    try {
        OpenStore open(PlacementKey);
        os::KeyValueStore& store = open.store();
        // Centering comes first so that the defaults taken below, which stand in for missing
        // values, describe the centered window.
        if (CenteredPosition) {
            setBounds(left(), top(), DefaultWidth > 0 ? DefaultWidth : width(),
                      DefaultHeight > 0 ? DefaultHeight : height());
            CenterOnScreen();
        }
        DefaultLeft = left();
        DefaultTop = top();
        DefaultWidth = width();
        DefaultHeight = height();
        auto read = [&](const char* suffix, int32_t fallback) {
            return store.readInt(key, name + suffix).value_or(fallback);
        };
        // A stored negative place is moved to the edge, so -200 becomes 0.
        const int32_t x = std::max(0, read(".Left", DefaultLeft));
        const int32_t y = std::max(0, read(".Top", DefaultTop));
        int32_t w = width(), h = height();
        if (KeepSize) {
            // Stored sizes are only a wish: never below the window's minimum nor beyond the screen.
            const ui::Rect work = application().workArea();
            const ui::Size least = minSize();
            // The upper bound includes the minimum size because std::clamp needs its low end not
            // above its high end. A minimum of 800 on a work area 640 wide gives exactly 800.
            w = std::clamp(read(".Width", w), std::max(1, least.width),
                           std::max({1, least.width, work.width()}));
            h = std::clamp(read(".Height", h), std::max(1, least.height),
                           std::max({1, least.height, work.height()}));
        }
        if (x != left() || y != top() || w != width() || h != height()) {
            setBounds(x, y, w, h);
            CenteredPosition = false;
        }
        const int32_t state = read(".WindowState", 0);
        if (state == kStateMaximized) {
            CenteredPosition = false;
            setWindowState(ui::WindowState::Maximized);
        } else if (state == kStateMinimized) {
            // A window stored as minimized is not minimized again; it only gives up centering and
            // keeps its present state.
            CenteredPosition = false;
        } else {
            setWindowState(ui::WindowState::Normal);
        }
        LoadSettings();
    } catch (const std::exception&) {
        // A store that cannot be read leaves the window where it is.
    }
    // This also runs after a failed read. Up to here a stored left and top have been limited only
    // from below.
    pullOntoScreen();
    return true;
}

void TInterfaceForm::SavePosition() {
    const std::string key = placementKeyPath();
    // Without this test a window that was never placed would overwrite the stored place with its
    // initial one.
    if (key.empty() || !PositionLoaded) return;
    try {
        OpenStore open(PlacementKey);
        os::KeyValueStore& store = open.store();
        store.createKey(key);
        store.writeInt(key, name + ".Left", left());
        store.writeInt(key, name + ".Top", top());
        if (KeepSize) {
            store.writeInt(key, name + ".Width", width());
            store.writeInt(key, name + ".Height", height());
        }
        switch (windowState()) {
        case ui::WindowState::Minimized:
            store.writeInt(key, name + ".WindowState", kStateMinimized);
            break;
        case ui::WindowState::Maximized:
            store.writeInt(key, name + ".WindowState", kStateMaximized);
            break;
        case ui::WindowState::Normal:
            // Normal is stored as no value at all, which LoadPosition reads as 0.
            store.deleteValue(key, name + ".WindowState");
            break;
        }
        // Must come before the flush so that the window's own settings are part of it.
        SaveSettings();
        store.flush();
    } catch (const std::exception&) {
        // Placement is a convenience: a store that cannot be written costs only the place.
    }
}

void TInterfaceForm::ShowPlaced() {
    LoadPosition();
    showForm();
}

int TInterfaceForm::ShowModal() {
    LoadPosition();
    // The destructor clears both flags after showModal returns and also when it throws.
    struct ModalFlags {
        TInterfaceForm& form;
        explicit ModalFlags(TInterfaceForm& f) : form(f) {
            if (form.Synthesizer) form.Synthesizer->SetModalDialog(true);
            form.Opened = 1;
        }
        ~ModalFlags() {
            if (form.Synthesizer) form.Synthesizer->SetModalDialog(false);
            form.Opened = 0;
        }
    } flags(*this);
    return showModal();
}

} // namespace mv
