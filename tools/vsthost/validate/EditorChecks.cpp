// Level 3, editors: two instances of one plug-in with both editors open in one host window each, as a
// host shows two tracks' instruments; each closes while the other stays, in both orders. Needs a
// display (an X server; Xvfb will do), and is skipped with the reason without one.
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/NativeHost.h"
#include "tools/vsthost/validate/CheckSupport.h"

#include <chrono>
#include <memory>

namespace vsthost::validate {

namespace {

// One instance with its editor in a window of ours.
struct OpenEditor {
    TestHost host;
    std::unique_ptr<ui::Form> form;
    ui::NativeHost* view = nullptr;
    bool open = false;

    std::string openIn(ui::Application& app, int left) {
        vst::ERect* rect = nullptr;
        host.dispatch(vst::effEditGetRect, 0, 0, &rect);
        int width = 400, height = 300;
        if (rect != nullptr && rect->right > rect->left && rect->bottom > rect->top)
            width = rect->right - rect->left, height = rect->bottom - rect->top;
        form = std::make_unique<ui::Form>(&app);
        form->setCaption("vsthost validate");
        form->setBounds(left, 20, width, height);
        view = &form->add<ui::NativeHost>();
        view->setAlign(ui::Align::Client);
        form->showForm();
        app.pump();
        const ui::NativeHandle parent = view->nativeHandle();
        if (!parent) return "no window for the editor";
        host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
        open = true;
        return {};
    }
    void close(ui::Application& app) {
        if (open) host.dispatch(vst::effEditClose);
        open = false;
        if (view != nullptr) view->destroyNativeWindow();
        if (form) form->destroyWindow();
        app.pump();
        form.reset();
        view = nullptr;
        host.close();
    }
};

// Idles the open editors for `ms` milliseconds as a host's timer does (every 20 ms) while its own
// window events are handled, rendering a block of each instance now and then.
void idle(ui::Application& app, std::vector<OpenEditor*> editors, int ms, OutputScan& scan) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        app.pump();
        for (OpenEditor* editor : editors) {
            editor->host.dispatch(vst::effEditIdle);
            editor->host.process(editor->host.blockSize(), scan);
        }
        app.backend().wait(20);
    }
}

Outcome twoEditors(const CheckContext& context) {
    std::string error;
    auto app = ui::Application::create(ui::BackendKind::X11, &error);
    if (!app) return Outcome::skip("no display for editors (" + error + "); run under Xvfb to check them");
    OutputScan scan;
    for (const bool firstGoesFirst : {true, false}) {
        const std::string order =
            firstGoesFirst ? "the first editor closed first" : "the second closed first";
        OpenEditor a, b;
        Outcome failure;
        if (!startInstance(a.host, context, 44100.0, 256, failure)) return failure;
        if ((a.host.effect()->flags & vst::effFlagsHasEditor) == 0)
            return Outcome::skip("the plug-in has no editor");
        if (!startInstance(b.host, context, 44100.0, 256, failure)) return failure;
        if (std::string why = a.openIn(*app, 20); !why.empty()) return Outcome::fail(why);
        idle(*app, {&a}, 100, scan);
        if (std::string why = b.openIn(*app, 600); !why.empty()) return Outcome::fail(why);
        idle(*app, {&a, &b}, 300, scan);
        OpenEditor& gone = firstGoesFirst ? a : b;
        OpenEditor& stays = firstGoesFirst ? b : a;
        std::fprintf(stderr, "validate: %s\n", order.c_str());
        gone.close(*app);
        idle(*app, {&stays}, 300, scan);
        stays.close(*app);
    }
    if (!scan.clean()) return Outcome::fail("rendering beside the editors: " + scan.faults());
    return Outcome::pass("two editors open at once, closed in both orders");
}

} // namespace

void addEditorChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"editor.two-editors", 3,
         "two instances' editors open at once, each closed while the other stays (needs a display)",
         &twoEditors});
}

} // namespace vsthost::validate
