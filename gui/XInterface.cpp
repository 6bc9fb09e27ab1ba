#include "gui/XInterface.h"

#include "gui/EditorSettings.h"
#include "gui/TInterfaceForm.h"
#include "gui/ValueEntry.h"
#include "gui/ValueText.h"
#include "gui/XEdit.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSlider.h"

#include "platform/ui/Application.h"
#include "platform/vst2/AudioEffectX.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace mv {

namespace {

constexpr int32_t kIndexMask = 0xFFFFFF;

int16_t clampRect(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// The range a normalised value spans: the value field's entry range with "Extended", else the
// slider's normal range.
void sliderRange(const XParamSlider& s, bool extended, double& min, double& max) {
    s.PublishedRange(extended, min, max);
}

void anchor(XParamSlider& s) {
    if (s.Slider) s.Slider->AnchorPosition = s.Slider->Position;
}

// The application the editors of one thread share when the host runs none of ours. Each editor
// holds a reference and deletes only its own window, so the application (and with it whatever
// forms are left) goes with the last editor, never under another instance's window.
std::mutex editorAppsLock;
std::vector<std::pair<std::thread::id, std::weak_ptr<ui::Application>>>& editorApps() {
    static std::vector<std::pair<std::thread::id, std::weak_ptr<ui::Application>>> all;
    return all;
}

// The shared application when current is none or the shared one itself; null when the host's
// own application runs on this thread (the editor then uses that and owns nothing of it).
std::shared_ptr<ui::Application> editorApplication(ui::Application* current) {
    std::lock_guard<std::mutex> lock(editorAppsLock);
    auto& all = editorApps();
    std::erase_if(all, [](const auto& e) { return e.second.expired(); });
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& [thread, weak] : all)
        if (thread == self) {
            std::shared_ptr<ui::Application> app = weak.lock();
            return app && (current == nullptr || current == app.get()) ? app : nullptr;
        }
    if (current != nullptr) return nullptr;
    std::shared_ptr<ui::Application> app = ui::Application::create(ui::BackendKind::X11);
    if (app) all.emplace_back(self, app);
    return app;
}

} // namespace

XInterface::XInterface(vst::AudioEffectX* effect, FormFactory factory)
    : vst::AEffEditor(effect), Effect(effect), factory_(std::move(factory)) {
    if (effect) effect->setEditor(this);
}

XInterface::~XInterface() {
    postTarget_.store(nullptr);
    while (posting_.load() != 0) std::this_thread::yield();
    if (form_) {
        form_->Interface = nullptr;
        form_.reset();
    }
    Registry.Reset();
    sharedApp_.reset();
}

void XInterface::SetSize(int32_t width, int32_t height) {
    Rect.top = 0;
    Rect.left = 0;
    Rect.right = clampRect(width);
    Rect.bottom = clampRect(height);
}

TInterfaceForm* XInterface::EnsureForm() {
    if (form_) return form_.get();
    ui::Application* app = ui::Application::current();
    sharedApp_ = editorApplication(app);
    if (sharedApp_) app = sharedApp_.get();
    if (app == nullptr || !factory_) return nullptr;
    // Without DPIScaling the metrics ignore the display's density: so do the fonts. A density held
    // down (the editor would not fit the screen) holds the fonts with the metrics.
    const XEditorSettings& settings = EditorSettings();
    if (!settings.DPIScaling)
        app->setFixedPpi(96);
    else if (const int held = int(std::lround(96.0 * settings.DisplayScale)); held < app->ppi())
        app->setFixedPpi(held);
    form_ = factory_(*app, *this);
    if (form_) {
        Registry.Publish();
        postTarget_.store(form_.get(), std::memory_order_release);
    }
    return form_.get();
}

bool XInterface::PostControllerMessage(const uint8_t bytes[4]) {
    posting_.fetch_add(1);
    TInterfaceForm* form = postTarget_.load();
    const bool posted = form != nullptr && form->PostControllerMessage(bytes);
    posting_.fetch_sub(1, std::memory_order_release);
    return posted;
}

void XInterface::ReleaseForm() {
    if (!form_) return;
    postTarget_.store(nullptr);
    while (posting_.load() != 0) std::this_thread::yield();
    // Readers of other threads may still hold the list that named the controls.
    Registry.WaitForReaders();
    form_->Interface = nullptr;
    form_.reset();
    Built = 0;
}

bool XInterface::getRect(vst::ERect** rect) {
    if (rect) *rect = &Rect;
    return true;
}

bool XInterface::open(void* parent) {
    vst::AEffEditor::open(parent);
    return openWindow(parent);
}

bool XInterface::openWindow(void* parent) {
    const vst::ERect before = Rect;
    TInterfaceForm* form = EnsureForm();
    if (form == nullptr) return false;
    // The first build measures the pages: a host that sized its window from the earlier rectangle
    // is asked for the new size, or it would cut off the bottom rows.
    const bool resized = Rect.right - Rect.left != before.right - before.left ||
                         Rect.bottom - Rect.top != before.bottom - before.top;
    if (parent != nullptr && resized)
        if (auto* effect = dynamic_cast<vst::AudioEffectX*>(getEffect()))
            effect->sizeWindow(Rect.right - Rect.left, Rect.bottom - Rect.top);
    form->Opened = 0;
    form->setNativeParent(reinterpret_cast<ui::NativeHandle>(parent));
    const int x = parent ? 0 : Rect.left, y = parent ? 0 : Rect.top;
    form->setBounds(x, y, Rect.right - Rect.left, Rect.bottom - Rect.top);
    // A free-standing editor window opens where the user left it.
    if (parent == nullptr && !form->ChildWindow)
        form->ShowPlaced();
    else
        form->showForm();
    form->Opened = 1;
    return true;
}

void XInterface::close() {
    vst::AEffEditor::close();
    TInterfaceForm* form = form_.get();
    if (form == nullptr || EditorSettings().Detached) return;
    form->Opened = 0;
    form->hideForm();
    // The window goes now: the host may destroy its own window right after this call.
    form->destroyWindow();
    form->setNativeParent(0);
    form->application().pump();
}

void XInterface::idle() {
    if (form_) form_->application().pump();
}

bool XInterface::onKeyDown(int32_t, int32_t virtualKey, float) {
    return form_ && !PerformanceMode && form_->HandleKeyDown(virtualKey);
}

bool XInterface::onKeyUp(int32_t, int32_t virtualKey, float) {
    return form_ && !PerformanceMode && form_->HandleKeyUp(virtualKey);
}

void XInterface::Build() {
    Built = 1;
    // The rectangle is measured in metrics that carry the display's ppi already (DisplayScale):
    // scaling it again would leave a third of a 144 ppi window empty.
    Registry.Publish();
}

void XInterface::QueueCommand(int32_t) {}

void XInterface::QueueParameter(int32_t, const uint32_t&) {}

void XInterface::SetCaption() {
    if (!form_) return;
    std::string name, vendor;
    if (Effect) {
        Effect->getEffectName(name);
        Effect->getVendorString(vendor);
    }
    const std::string caption = !name.empty() && !vendor.empty() ? name + " by " + vendor
                                : name.empty()                   ? vendor
                                                                 : name;
    form_->setBorderStyle(ui::BorderStyle::Single);
    form_->setCaption(caption);
    form_->ChildWindow = 0;
    form_->KeepSize = 0;
}

void XInterface::ShowAt(int32_t x, int32_t y) {
    TInterfaceForm* form = EnsureForm();
    if (form == nullptr) return;
    if (x < 0 || y < 0) {
        const ui::Rect screen = form->application().screenRect();
        x = (screen.width() - Rect.right) / 2;
        y = (screen.height() - Rect.bottom) / 2;
    }
    const int w = Rect.right - Rect.left, h = Rect.bottom - Rect.top;
    Rect.left = clampRect(x);
    Rect.top = clampRect(y);
    Rect.right = clampRect(int64_t(x) + w);
    Rect.bottom = clampRect(int64_t(y) + h);
    open(nullptr);
}

void XInterface::Hide() {
    if (form_) form_->hideForm();
}

// ---- Parameters -------------------------------------------------------------------------------

ParamBinding XInterface::bindingAt(int32_t index) const {
    return bindingIn(*Registry.Snapshot(), index);
}

ParamBinding XInterface::bindingIn(const ParamTable& list, int32_t index) {
    if (index < 0 || index >= int32_t(list.size())) return {};
    return list[size_t(index)].Binding;
}

namespace {

// The item a combo shows for a code: the code's, else (a code no item carries) the item of 0;
// -1 for none.
int32_t comboItem(const ParamCell& c, float shown) {
    for (const float code : {shown, 0.0f})
        for (size_t i = 0; i < c.Codes.size(); ++i)
            if (float(c.Codes[i]) == code) return int32_t(i);
    return -1;
}

// The shown value of a cell as the normalised value over its range.
float normalisedCell(const ParamCell& c, float shown, bool extended) {
    if (c.CellKind == ParamCell::Kind::Button) return shown != 0.0f ? 1.0f : 0.0f;
    if (c.CellKind == ParamCell::Kind::Combo) {
        const auto count = int32_t(c.Codes.size());
        const int32_t i = comboItem(c, shown);
        return i <= 0 || count <= 1 ? 0.0f : float(i) / float(count - 1);
    }
    const double min = extended ? c.LimitMin : c.Min, max = extended ? c.LimitMax : c.Max;
    return min == max ? shown : float((double(shown) - min) / (max - min));
}

// What a cell's control shows for the shown value: the value field's text in the row's picture,
// the caption of the item with that code (none: an empty combo), or the button's state.
std::string cellText(const ParamCell& c, float shown) {
    switch (c.CellKind) {
    case ParamCell::Kind::Button:
        return shown != 0.0f ? "On" : "Off";
    case ParamCell::Kind::Combo: {
        const int32_t i = comboItem(c, shown);
        return i >= 0 && size_t(i) < c.Captions.size() ? c.Captions[size_t(i)] : std::string();
    }
    case ParamCell::Kind::Float:
    case ParamCell::Kind::Whole:
    case ParamCell::Kind::Integer:
        break;
    }
    return ValueDisplayText(shown, c.Hex, c.Format ? std::string_view(c.Format) : EditorSettings().EditMask);
}

} // namespace

float XInterface::GetParameter(int32_t index) const {
    if (index == 0) return Extended.load() ? 1.0f : 0.0f;
    const auto list = Registry.Snapshot();
    const ParamBinding b = bindingIn(*list, index);
    float shown = 0.0f;
    if (!b.HasControl() && b.Cell && ReadCell(*b.Cell, shown))
        return normalisedCell(*b.Cell, shown, Extended.load() != 0);
    if (b.Slider) {
        double min, max;
        sliderRange(*b.Slider, Extended.load() != 0, min, max);
        const float v = b.Slider->PublishedValue();
        if (min == max) return v;
        return float((double(v) - min) / (max - min));
    }
    if (b.Combo) {
        const int32_t count = b.Combo->ItemCount();
        return count <= 1 ? 0.0f : float(std::max(0, b.Combo->PublishedIndex())) / float(count - 1);
    }
    if (b.Button) return b.Button->PublishedState() ? 1.0f : 0.0f;
    return 0.0f;
}

void XInterface::SetParameter(int32_t index, float value) {
    SetParameterEx(index, std::bit_cast<uint32_t>(value));
}

void XInterface::SetParameterEx(int32_t code, const uint32_t& value) {
    ApplyParameterEx(code, value, true);
}

void XInterface::ApplyParameterEx(int32_t code, uint32_t value, bool controls) {
    const int32_t index = code & kIndexMask;
    ParamBinding b = bindingAt(index);
    if (!controls) b.Slider = nullptr, b.Combo = nullptr, b.Button = nullptr;
    if (code >= kRawInteger || code >= kRawFloat) {
        setRaw(b, code >= kRawInteger, value);
        return;
    }
    if (std::isnan(std::bit_cast<float>(value))) return;
    const float x = std::clamp(std::bit_cast<float>(value), 0.0f, 1.0f);
    if (index == 0) {
        Extended.store(RoundHalfEven(x) != 0 ? 1 : 0);
        return;
    }
    if (!b.HasControl() && b.Cell) {
        WriteCell(*b.Cell, CellWrite::Normalised, std::bit_cast<uint32_t>(x));
        return;
    }
    if (b.Slider) {
        double min, max;
        sliderRange(*b.Slider, Extended.load() != 0, min, max);
        // A rounded slider takes whole numbers from a host as from a drag.
        b.Slider->SetValueWrite(true, true, float(min + double(x) * (max - min)), 0);
        anchor(*b.Slider);
    } else if (b.Combo) {
        b.Combo->SetIndex(int(RoundHalfEven(double(x) * double(std::max(0, b.Combo->ItemCount() - 1)))));
    } else if (b.Button) {
        b.Button->SetState(RoundHalfEven(x) != 0);
    }
}

void XInterface::setRaw(const ParamBinding& b, bool integer, uint32_t bits) {
    // A denormal float is taken as 0: a patch file cannot hold it, so the part would save 0 while
    // it played the value (a wet level of 1e-40 still switches its effect on).
    if (!integer && std::fpclassify(std::bit_cast<float>(bits)) == FP_SUBNORMAL) bits = 0;
    const float f = std::bit_cast<float>(bits);
    const int32_t n = std::bit_cast<int32_t>(bits);
    if (!b.HasControl() && b.Cell) {
        WriteCell(*b.Cell, integer ? CellWrite::RawInteger : CellWrite::RawFloat, bits);
        return;
    }
    if (b.Slider) {
        const double lo = b.Slider->Slider ? b.Slider->Slider->LimitMin : 0.0;
        const double hi = b.Slider->Slider ? b.Slider->Slider->LimitMax : 0.0;
        float v;
        if (integer) {
            const int64_t ilo = int64_t(std::trunc(float(lo))), ihi = int64_t(std::trunc(float(hi)));
            v = float(std::clamp<int64_t>(n, ilo, std::max(ilo, ihi)));
        } else {
            if (std::isnan(f)) return;
            v = float(std::clamp(double(f), lo, std::max(lo, hi)));
        }
        b.Slider->SetValueWrite(true, true, v, 0);
        anchor(*b.Slider);
    } else if (b.Combo) {
        const int32_t last = std::max(0, b.Combo->ItemCount() - 1);
        int64_t i;
        if (integer)
            i = n;
        else
            i = std::isfinite(f) ? int64_t(std::clamp(double(std::trunc(f)), -1e12, 1e12)) : 0;
        b.Combo->SetIndex(int(std::clamp<int64_t>(i, 0, last)));
    } else if (b.Button) {
        b.Button->SetState(integer ? n != 0 : RoundHalfEven(f) != 0);
    }
}

std::string XInterface::GetParameterDisplay(int32_t index) const {
    if (index == 0) return Extended.load() ? "On" : "Off";
    const auto list = Registry.Snapshot();
    const ParamBinding b = bindingIn(*list, index);
    float shown = 0.0f;
    if (!b.HasControl() && b.Cell && ReadCell(*b.Cell, shown)) return cellText(*b.Cell, shown);
    if (b.Slider) return b.Slider->PublishedText();
    if (b.Combo) return b.Combo->PublishedText();
    if (b.Button) return b.Button->PublishedText();
    return {};
}

std::string XInterface::GetParameterLabel(int32_t index) const {
    if (index == 0 || bindingAt(index).HasObject()) return "[" + std::to_string(index) + "]";
    return {};
}

std::string XInterface::GetParameterName(int32_t index) const {
    const auto list = Registry.Snapshot();
    if (index < 0 || index >= int32_t(list->size())) return "?";
    std::string name = (*list)[size_t(index)].Name;
    if (EditorSettings().LegacyParams) {
        const size_t dot = name.find('.');
        if (dot != std::string::npos) name.erase(0, dot + 1);
    }
    return name;
}

std::string XInterface::GetParamList() const {
    const auto list = Registry.Snapshot();
    std::string out;
    for (size_t i = 1; i < list->size(); ++i) {
        if (i > 1) out += '\r';
        out += (*list)[i].Name;
    }
    return out;
}

int32_t XInterface::GetParamIndex(const std::string& name) const {
    return ParamRegistry::IndexOf(*Registry.Snapshot(), name);
}

ParamBinding XInterface::FindParam(const std::string& name) const {
    return bindingAt(GetParamIndex(name));
}

const TParamProperties* XInterface::GetParamPropsByIndex(int32_t index) {
    const ParamBinding b = bindingAt(index);
    if (b.Slider) return &b.Slider->GetProperties();
    if (b.Combo) return &b.Combo->GetProperties();
    if (b.Button) return &ButtonProperties();
    return nullptr;
}

const TParamProperties* XInterface::GetParamPropsByName(const std::string& name) {
    return GetParamPropsByIndex(GetParamIndex(name));
}

int32_t XInterface::GetIntegerParamByIndex(int32_t index) const {
    const auto list = Registry.Snapshot();
    const ParamBinding b = bindingIn(*list, index);
    if (float shown = 0.0f; !b.HasControl() && b.Cell && ReadCell(*b.Cell, shown))
        return std::isfinite(shown)
                   ? int32_t(std::clamp(std::trunc(double(shown)), -2147483648.0, 2147483647.0))
                   : 0;
    if (b.Slider) {
        const float v = b.Slider->PublishedValue();
        return std::isfinite(v) ? int32_t(std::clamp(std::trunc(double(v)), -2147483648.0, 2147483647.0)) : 0;
    }
    if (b.Combo) return b.Combo->PublishedValue();
    if (b.Button) return b.Button->PublishedState() ? 1 : 0;
    return 0;
}

int32_t XInterface::GetIntegerParamByName(const std::string& name) const {
    return GetIntegerParamByIndex(GetParamIndex(name));
}

float XInterface::GetFloatParamByIndex(int32_t index) const {
    const auto list = Registry.Snapshot();
    const ParamBinding b = bindingIn(*list, index);
    if (float shown = 0.0f; !b.HasControl() && b.Cell && ReadCell(*b.Cell, shown)) return shown;
    if (b.Slider) return b.Slider->PublishedValue();
    if (b.Combo) return float(b.Combo->PublishedValue());
    if (b.Button) return b.Button->PublishedState() ? 1.0f : 0.0f;
    return 0.0f;
}

float XInterface::GetFloatParamByName(const std::string& name) const {
    return GetFloatParamByIndex(GetParamIndex(name));
}

void XInterface::SetIntegerParamByIndex(int32_t index, int32_t value) {
    setRaw(bindingAt(index), true, std::bit_cast<uint32_t>(value));
}

void XInterface::SetIntegerParamByName(const std::string& name, int32_t value) {
    SetIntegerParamByIndex(GetParamIndex(name), value);
}

void XInterface::SetFloatParamByIndex(int32_t index, float value) {
    setRaw(bindingAt(index), false, std::bit_cast<uint32_t>(value));
}

void XInterface::SetFloatParamByName(const std::string& name, float value) {
    SetFloatParamByIndex(GetParamIndex(name), value);
}

void XInterface::QueIntegerParamByIndex(int32_t index, int32_t value) {
    if (!bindingAt(index).HasObject()) return;
    QueueParameter(-((index + 1) | kRawInteger), std::bit_cast<uint32_t>(value));
}

void XInterface::QueIntegerParamByName(const std::string& name, int32_t value) {
    QueIntegerParamByIndex(GetParamIndex(name), value);
}

void XInterface::QueFloatParamByIndex(int32_t index, float value) {
    if (!bindingAt(index).HasObject()) return;
    QueueParameter(-((index + 1) | kRawFloat), std::bit_cast<uint32_t>(value));
}

void XInterface::QueFloatParamByName(const std::string& name, float value) {
    QueFloatParamByIndex(GetParamIndex(name), value);
}

} // namespace mv
