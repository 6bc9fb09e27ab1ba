// uidemo: shows the window layer's controls and dialogs.
//   uidemo [--backend offscreen|x11] [--png FILE] [--seconds N]
// --png writes the window's picture (x11: read back from the server); --seconds ends the run after N
// seconds (offscreen: N seconds of its clock). Without either, an x11 run lasts until the window
// closes.
#include "platform/ui/OffscreenBackend.h"
#include "tools/uidemo/DemoForm.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    std::string backend = "x11", png;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "--backend" || a == "--png" || a == "--seconds") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--backend")
                backend = v;
            else if (a == "--png")
                png = v;
            else
                seconds = std::atof(v.c_str());
        } else {
            std::fprintf(stderr, "usage: uidemo [--backend offscreen|x11] [--png FILE] [--seconds N]\n");
            return 2;
        }
    }
    if (backend != "x11" && backend != "offscreen") {
        std::fprintf(stderr, "uidemo: unknown backend %s\n", backend.c_str());
        return 2;
    }
    std::string error;
    auto app =
        ui::Application::create(backend == "x11" ? ui::BackendKind::X11 : ui::BackendKind::Offscreen, &error);
    if (!app) {
        std::fprintf(stderr, "uidemo: %s\n", error.c_str());
        return 1;
    }
    uidemo::DemoForm form(*app);
    form.showForm();
    if (backend == "offscreen") {
        auto& off = static_cast<ui::OffscreenBackend&>(app->backend());
        const int steps = seconds > 0 ? int(seconds * 10) : 1;
        for (int i = 0; i < steps; ++i) {
            off.advanceClock(100);
            app->pump();
        }
    } else if (seconds >= 0 || !png.empty()) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(seconds >= 0 ? int(seconds * 1000) : 300);
        while (form.visible() && std::chrono::steady_clock::now() < until) {
            if (!app->pump()) app->backend().wait(20);
        }
    } else {
        app->run(&form);
    }
    if (!png.empty()) {
        ui::Bitmap shot;
        if (!form.capture(shot) || !shot.savePng(png)) {
            std::fprintf(stderr, "uidemo: cannot write %s\n", png.c_str());
            return 1;
        }
        std::printf("wrote %s (%dx%d)\n", png.c_str(), shot.width(), shot.height());
    }
    return 0;
}
