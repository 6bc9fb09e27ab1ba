/*
 * Reads the host's settings file to fix the pixel density of its windows, applying it to the
 * application and returning it for layout.
 */
#include "host/windows/HostWindowSettings.h"

#include "gui/EditorSettings.h"

namespace dv {

namespace {

mv::EditorSettingsContext hostContext(ui::Application& app) {
    mv::EditorSettingsContext context;
    context.OwnHost = true;
    context.SoundEditor = false;
    context.ScreenWidth = app.workArea().width();
    context.Ppi = app.backend().ppi();
    return context;
}

} // namespace

int32_t HostWindowPpi(ui::Application& app, const mv::XIniFile& ini) {
    const mv::EditorSettingsContext context = hostContext(app);
    mv::XEditorSettings settings;
    mv::ReadEditorSettings(ini, context, settings);
    // Zero leaves the density unfixed. Both lines must follow the same switch, or fonts and layout
    // would differ in scale.
    app.setFixedPpi(settings.DPIScaling ? 0 : 96);
    return settings.DPIScaling ? context.Ppi : 96;
}

int32_t ReadHostWindowSettings(ui::Application& app, const mv::XIniFile& ini) {
    mv::LoadEditorSettings(ini, hostContext(app));
    return HostWindowPpi(app, ini);
}

} // namespace dv
