#include "host/windows/WindowRun.h"

#include "host/app/DolvaneHost.h"
#include "host/sequence/Sequencer.h"
#include "host/windows/HostWindowSettings.h"
#include "host/windows/ProgressBox.h"
#include "host/windows/TDolvaneForm.h"
#include "host/windows/WindowDialogs.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/Application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dv {

namespace {

// Counts what the dialogs showed, for the exit status.
class CountingDialogs final : public IHostDialogs {
public:
    explicit CountingDialogs(ui::Application& app) : windows_(app) {}
    int Errors = 0;
    void ShowError(const std::string& text) override {
        ++Errors;
        windows_.ShowError(text);
    }
    DialogAnswer Ask(const std::string& question, DialogButtons buttons) override {
        return windows_.Ask(question, buttons);
    }
    bool ChooseFile(FileDialogRequest& request, std::string& file) override {
        return windows_.ChooseFile(request, file);
    }

private:
    WindowDialogs windows_;
};

} // namespace

int RunWithWindows(const HeadlessOptions& o, const HeadlessContext& c, ui::Application& app) {
    std::unique_ptr<midi::MidiSystem> midi = MidiSystemFor(o);
    CountingDialogs dialogs(app);
    TDolvaneForm* form = nullptr;

    HostEnvironment env;
    env.ProgramFolder = c.ProgramFolder;
    env.DataFolder = c.DataFolder;
    env.RegistryPath = c.RegistryPath;
    env.Midi = midi.get();
    env.Dialogs = &dialogs;
    env.Stop = c.Stop;
    env.MakeSequencer = [](ISequencerHost& h) { return std::make_unique<Sequencer>(h); };
    env.EditorParent = [&form](int32_t slot) { return form != nullptr ? form->EditorParent(slot) : nullptr; };
    env.GenericEditor = [&form](int32_t slot) {
        return form != nullptr ? form->GenericEditor(slot) : std::pair<int32_t, int32_t>{0, 0};
    };
    env.EditorResized = [&form] {
        if (form != nullptr) form->Refresh();
    };
    // The window answers while a plug-in opens: it shows the wait and refuses its commands.
    env.WhilePluginWaits = [&app, &form] {
        if (form != nullptr) form->Refresh();
        if (!app.pump()) app.backend().wait(5);
        return !app.quitting();
    };
    env.MonitorMessage = [&form](uint32_t message, uint8_t portByte) {
        if (form != nullptr) form->MonitorMessage(message, portByte);
    };
    env.ReadWindowSettings = [&app](const mv::XIniFile& ini) { return ReadHostWindowSettings(app, ini); };
    env.ShowProgress = [&app, &form](const std::string& text) {
        if (text.empty()) {
            HideProgressBox();
            return;
        }
        if (form != nullptr) ProgressAnchor() = form->bounds();
        ShowProgressBox(app, text);
    };
    DolvaneHost host(env);
    app.onException = [&c](const std::string& message) {
        std::fprintf(c.Errors, "dolvane: %s\n", message.c_str());
    };

    int status = -1;
    {
        TDolvaneForm main(&app, host);
        form = &main;
        main.showForm(); // the synthesizer's editor opens inside it during start-up
        // A time limit or a signal ends the run without questions, as in the headless run; it also
        // ends an error box shown during start-up (modal loops end when the application quits).
        const auto started = std::chrono::steady_clock::now();
        bool timeUp = false;
        ui::Timer watch(&app);
        watch.setInterval(50);
        watch.onTimer = [&] {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // The time limit waits for a plug-in's open under way (it is no reason to give it up).
            if ((c.Stop != nullptr && c.Stop->load()) ||
                (o.Seconds >= 0.0 && seconds >= o.Seconds && !host.Core().Waiting())) {
                watch.setEnabled(false);
                timeUp = true;
                app.quit();
            }
        };
        watch.setEnabled(true);
        status = StartFromOptions(host, o, dialogs, *midi);
        // A quit during the start-up (the window closed while a plug-in opened) ends the run too.
        if (status < 0 && !timeUp && !app.quitting()) {
            main.Refresh();
            ReportAudio(host, c.Out);
            for (int32_t s = 0; s < DolvaneHost::kSlots; ++s)
                if (host.Core().Vst.VstPlugins(s).EditVisible())
                    std::fprintf(c.Out, "the editor of %s is open\n",
                                 DolvaneHost::SlotName(s, false).c_str());
            std::fflush(c.Out);
            app.run(&main);
        }
        watch.setEnabled(false);
        if (!host.Closed()) host.FormClose();
        host.ProcessCommands();
        HideProgressBox();
        form = nullptr;
    }
    if (const int errors = app.backend().protocolErrors(); errors > 0)
        std::fprintf(c.Errors, "dolvane: the display reported %d X errors\n", errors);
    if (status < 0) status = dialogs.Errors - host.MendedErrors() <= 0 ? 0 : 2;
    if (host.Core().MustEndAtOnce()) {
        // A thread is still inside a plug-in, or the plug-ins were left open: no destructor may
        // run under them.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace dv
