/*
 * Opens a plug-in's editor inside a host window, keeps it running for a time, optionally saves a
 * picture of it, and tears everything down again. Control runs straight through one function on
 * the calling thread, which both pumps window events and sends the idle calls. The child window
 * must exist before the editor opens in it and must outlast the editor's close call.
 */
#include "tools/vsthost/program/EditorWindow.h"

#include "platform/ui/Application.h"
#include "platform/ui/NativeHost.h"

#include <algorithm>
#include <chrono>

namespace vsthost {

bool showEditor(PluginHost& host, double seconds, const std::string& png, std::string& error) {
    vst::AEffect* effect = host.effect();
    if (!(effect->flags & vst::effFlagsHasEditor)) {
        error = "the plug-in has no editor";
        return false;
    }
    auto app = ui::Application::create(ui::BackendKind::X11, &error);
    if (!app) return false;
    // An answer that is missing, empty or inverted gives the fallback, so the form always gets the
    // last usable size.
    auto editorSize = [&](ui::Size fallback) {
        vst::ERect* rect = nullptr;
        host.dispatch(vst::effEditGetRect, 0, 0, &rect);
        if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return fallback;
        return ui::Size{rect->right - rect->left, rect->bottom - rect->top};
    };
    ui::Size size = editorSize({640, 480});
    ui::Form form(app.get());
    form.setCaption("vsthost editor");
    form.setBorderStyle(ui::BorderStyle::Single);
    form.setBounds(40, 40, size.width, size.height);
    auto& view = form.add<ui::NativeHost>();
    view.setAlign(ui::Align::Client);
    form.showForm();
    app->pump();
    const ui::NativeHandle parent = view.nativeHandle();
    if (!parent) {
        error = "no window for the editor";
        return false;
    }
    host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
    // Some editors know their size only once open.
    const ui::Size opened = editorSize(size);
    if (!(opened == size)) form.setBounds(form.left(), form.top(), opened.width, opened.height);

    using Clock = std::chrono::steady_clock;
    // A negative time counts as 0, which skips the loop; 2.5 becomes 2500 ms.
    const auto end = Clock::now() + std::chrono::milliseconds(int64_t(std::max(0.0, seconds) * 1000.0));
    auto nextIdle = Clock::now();
    while (form.visible() && Clock::now() < end) {
        app->pump();
        if (Clock::now() >= nextIdle) {
            host.dispatch(vst::effEditIdle);
            // Taken after the idle call returns, so a slow editor still gets 20 ms between calls.
            nextIdle = Clock::now() + std::chrono::milliseconds(20);
        }
        app->backend().wait(10);
    }
    bool ok = true;
    // The capture has to come before effEditClose, while the editor's content is still in the
    // window.
    if (!png.empty()) {
        ui::Bitmap shot;
        if (!form.capture(shot) || !shot.savePng(png)) {
            error = "cannot write " + png;
            ok = false;
        }
    }
    host.dispatch(vst::effEditClose);
    view.destroyNativeWindow();
    form.destroyWindow();
    app->pump();
    return ok;
}

} // namespace vsthost
