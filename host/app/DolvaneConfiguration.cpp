// The audio and MIDI configuration: the driver, output, input, routing, MIDI-input and control
// menus, and the configuration's reader and writers (settings file, project or registry).
#include "host/app/DolvaneHost.h"

#include "host/audio/HostHelpers.h"
#include "platform/os/Files.h"

namespace dv {

namespace {

// Moves the audio and MIDI setup between its stored form, the menus and the render path. Reading
// finds the configuration's home, selects the driver, turns stored names into list positions and
// replays them through the same click handlers the menus use. A pair or device tag holds the
// position in its low byte and the output or input number above it. The handlers set
// ConfigurationModified, which decides whether a later save writes anything, and restart audio
// while AudioConfigured is set, so bulk changes clear that flag first. Writers store names, since
// positions depend on the driver and devices present.
constexpr const char* kRoutingCaption = "Output #1 &Routing";

} // namespace

// Looks for the first usable home: the settings file if it claims a configuration, else the
// project file when there are no overrides, else the registry. A file without a matching section
// falls through to the registry, so a settings file that claims one but lacks it doesn't lead to
// the project. The caller owns file and registry and must keep them as long as it uses the source,
// because the readers are made from references to them.
ConfigurationSource DolvaneHost::configurationSource(std::unique_ptr<mv::XIniFile>& file,
                                                     std::unique_ptr<mv::XRegistry>& registry) {
    auto fromFile = [&](const std::string& name) {
        file = std::make_unique<mv::XIniFile>(name);
        bool exists = false;
        const std::string section = ResolveConfigurationSection(*file, instance_, computerSuffix_, exists);
        if (exists)
            return std::optional<ConfigurationSource>(ConfigurationSource(
                ConfigurationSource::FileReader(*file, section), configurationOverrides_));
        file.reset();
        return std::optional<ConfigurationSource>();
    };
    if (settings_.IniHasConfiguration) {
        if (auto source = fromFile(settingsFileName_)) return *source;
    } else if (configurationOverrides_.empty() && projectHasFile()) {
        if (auto source = fromFile(projectFileName_)) return *source;
    }
    try {
        registry = openRegistry();
        return ConfigurationSource(ConfigurationSource::RegistryReader(*registry), configurationOverrides_);
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
    // With no registry either, the overrides are still applied on top of an empty reader.
    return ConfigurationSource(ConfigurationSource::NoReader(), configurationOverrides_);
}

void DolvaneHost::clickMenuItem(THostMenu& menu, int32_t index) {
    // Lookups give a negative position for an absent item; the check then leaves the menu as it
    // is.
    if (index >= 0 && index < menu.Count()) menu.Check(index);
}

// Applies a whole stored configuration, and the order matters: the driver comes first because
// selecting it rebuilds the channel lists and menus in which the names below are looked up.
// Callers should have AudioConfigured cleared, or each output and input click stops and starts
// audio again.
void DolvaneHost::ReadConfiguration() {
    Selection.ConfigurationModified = false;
    ConfigurationMenu.Check(settings_.IniHasConfiguration || Selection.ConfigurationSource == 0 ? 0 : 1);
    std::unique_ptr<mv::XIniFile> file;
    std::unique_ptr<mv::XRegistry> registry;
    const ConfigurationSource source = configurationSource(file, registry);
    RealTimePath& path = core_->Path;

    const bool oversample = source.Bool("Oversample", false);
    std::string error;
    if (!path.SetOversampling(oversample, error)) ShowHostError(error);
    // Read back from the path and not taken from the stored value, so the check mark shows what is
    // in force when the change was refused.
    OversampleChecked = path.OversampleShift() != 0;

    const int32_t driver = AsioMenu.IndexOfCaption(source.String("ASIO.Driver", "None"));
    // A driver name not in the menu gives a negative position, and the present driver stays.
    if (driver >= 0) SelectAsioDriver(driver);
    std::array<int32_t, RealTimePath::kOutputPairs> outputs{};
    std::array<int32_t, RealTimePath::kInputPairs> inputs{};
    for (size_t k = 0; k < outputs.size(); ++k)
        outputs[k] = LookupConfigurationName(Lists.OutputNames,
                                             source.String("ASIO.Output" + std::to_string(k), "None"));
    for (size_t k = 0; k < inputs.size(); ++k)
        inputs[k] = LookupConfigurationName(Lists.InputNames,
                                            source.String("ASIO.Input" + std::to_string(k), "None"));
    path.StopAudio(false);
    for (int32_t k = 1; k < RealTimePath::kOutputPairs; ++k) {
        THostMenu& menu = OutputMenus[static_cast<size_t>(k)];
        const int32_t at = menu.IndexOfCaption(kRoutingCaption);
        // An output goes its own way by default: with Routing.Output2 absent the value is 2, not
        // 0, so the item is unchecked and 2 is stored. Only a stored 0 sends it to output #1.
        const bool shared = source.Int("Routing.Output" + std::to_string(k), k) == 0;
        if (at >= 0) menu.Items[static_cast<size_t>(at)].Checked = shared;
        path.OutputRouting[static_cast<size_t>(k)].store(shared ? 0 : k);
    }
    std::array<int32_t, HostCore::kMidiInputs> midiInputs{};
    for (size_t i = 0; i < midiInputs.size(); ++i)
        midiInputs[i] =
            LookupMidiDeviceName(Lists.MidiNames, source.String("MIDI.Input" + std::to_string(i), "None"));

    for (int32_t k = 0; k < RealTimePath::kOutputPairs; ++k)
        if (outputs[static_cast<size_t>(k)] > 0) AsioOutputClick(outputs[static_cast<size_t>(k)] | (k << 8));
    // Fallback that puts output #1 on the first pair when nothing was selected for it and the
    // driver offers at least one pair beside "None".
    if (firstOutputOnPair1_ && path.OutputSelection[0] == 0 && Lists.OutputNames.size() > 1)
        AsioOutputClick(1);
    for (int32_t k = 0; k < RealTimePath::kInputPairs; ++k)
        if (inputs[static_cast<size_t>(k)] > 0) AsioInputClick(inputs[static_cast<size_t>(k)] | (k << 8));
    for (int32_t i = 0; i < HostCore::kMidiInputs; ++i)
        if (midiInputs[static_cast<size_t>(i)] > 0)
            MidiInputClick(midiInputs[static_cast<size_t>(i)] | (i << 8));

    int32_t control = source.Int("MIDI.Control", 0);
    // ControlRoutingClick ignores values outside 0 to 2, so a bad stored number is turned into 0
    // here.
    if (control < 0 || control > 2) control = 0;
    ControlRoutingMenu.Check(control);
    ControlRoutingClick(control);
    if (!path.ApplyMidiFrameSize()) ShowHostError(RealTimePath::kPathDoesNotStop);
    // The clicks above have set the flag although nothing differs from the stored state; left set,
    // it would cause a needless save.
    Selection.ConfigurationModified = false;
}

// Takes a menu position, not a tag. Stops audio, opens the driver, then rebuilds the channel lists
// and menus with everything on "None". It doesn't start audio again; that is left to the caller.
void DolvaneHost::SelectAsioDriver(int32_t index) {
    if (index < 0 || index >= AsioMenu.Count()) return;
    RealTimePath& path = core_->Path;
    Selection.ConfigurationModified = true;
    AsioMenu.Check(index);
    path.StopAudio(false);
    const int32_t tag = AsioMenu.Items[static_cast<size_t>(index)].Tag;
    // Kept even if the driver fails to open, so a save still writes the name the user chose.
    Selection.DriverIndex = tag;
    // "None" stays at position 0 so that list positions equal the low byte of the menu tags; the
    // pairs follow from 1.
    Lists.OutputNames = {"None"};
    Lists.InputNames = {"None"};
    std::string error;
    bool open = false;
    if (tag > 0) {
        open = core_->Audio.SetDriverIndex(tag - 1, error);
        if (!open) ShowHostError(AsioMenu.Items[static_cast<size_t>(index)].Caption + ": " + error);
    } else {
        core_->Audio.SetDriverIndex(-1, error);
    }
    ControlPanelEnabled = open;
    // The MIDI inputs are the driver's own system's (JACK MIDI with JACK): a change of system closes
    // them and lists its devices.
    if (env_.Midi != nullptr &&
        env_.Midi->FollowAudioDriver(open ? AsioMenu.Items[static_cast<size_t>(index)].Caption
                                          : std::string())) {
        for (auto& input : core_->Inputs) input->RefreshDevices();
        // Earlier device positions mean nothing in the new list, so the choices go back to none
        // before the menus are rebuilt.
        Selection.MidiInput.fill(0);
        buildMidiMenus();
    }

    std::vector<std::string> outputNames, inputNames;
    if (audio::AudioDriver* d = core_->Audio.Driver()) {
        for (int32_t c = 0; c < d->OutputCount(); ++c) outputNames.push_back(d->OutputName(c));
        for (int32_t c = 0; c < d->InputCount(); ++c) inputNames.push_back(d->InputName(c));
    }
    const std::vector<ChannelItem> outputItems = ChannelPairItems("Output", outputNames);
    const std::vector<ChannelItem> inputItems = ChannelPairItems("Input", inputNames);
    for (const ChannelItem& item : outputItems) Lists.OutputNames.push_back(item.Name);
    for (const ChannelItem& item : inputItems) Lists.InputNames.push_back(item.Name);

    for (int32_t k = 0; k < RealTimePath::kOutputPairs; ++k) {
        THostMenu& menu = OutputMenus[static_cast<size_t>(k)];
        menu.Clear();
        menu.Add("None", k << 8);
        for (size_t p = 0; p < outputItems.size(); ++p)
            menu.Add(outputItems[p].Caption, static_cast<int32_t>(p + 1) | (k << 8));
        menu.Check(0);
        path.OutputSelection[static_cast<size_t>(k)] = 0;
        if (k > 0) {
            menu.AddSeparator();
            // The routing item's tag is plain k, which can't be mistaken for a pair: in menu 1 it
            // is 1, while the pair tags there start at 256. Its check comes from the path, so the
            // routing outlives a change of driver.
            THostMenuItem& routing = menu.Add(kRoutingCaption, k, false);
            routing.AutoCheck = true;
            routing.Checked = path.OutputRouting[static_cast<size_t>(k)].load() == 0;
        }
    }
    for (int32_t k = 0; k < RealTimePath::kInputPairs; ++k) {
        THostMenu& menu = InputMenus[static_cast<size_t>(k)];
        menu.Clear();
        menu.Add("None", k << 8);
        for (size_t p = 0; p < inputItems.size(); ++p)
            menu.Add(inputItems[p].Caption, static_cast<int32_t>(p + 1) | (k << 8));
        menu.Check(0);
        path.InputSelection[static_cast<size_t>(k)] = 0;
    }
    // The block-length checks of a driver reset.
    error.clear();
    path.AsioHostReset(error);
    if (!error.empty()) ShowHostError(error);
    path.AsioHostLatencyChanged();
}

void DolvaneHost::AsioDriverClick(int32_t tag) {
    RealTimePath& path = core_->Path;
    // Cleared so that the output click below neither stops nor starts audio; one start follows
    // when both driver and output are set.
    path.AudioConfigured.store(false);
    SelectAsioDriver(AsioMenu.IndexOfTag(tag));
    // A driver chosen by hand plays at once: output #1 on its first pair.
    if (Lists.OutputNames.size() > 1) AsioOutputClick(1);
    path.AudioConfigured.store(true);
    startAudioNow();
}

// Stops audio around the change only when the configuration is complete; during a bulk change the
// caller starts it once at the end. Tag 258 means output 1 on its second pair, tag 256 the same
// output on None.
void DolvaneHost::AsioOutputClick(int32_t tag) {
    const int32_t k = tag >> 8;
    if (k < 0 || k >= RealTimePath::kOutputPairs) return;
    RealTimePath& path = core_->Path;
    Selection.ConfigurationModified = true;
    const bool configured = path.AudioConfigured.load();
    if (configured) path.StopAudio(false);
    clickMenuItem(OutputMenus[static_cast<size_t>(k)], OutputMenus[static_cast<size_t>(k)].IndexOfTag(tag));
    path.OutputSelection[static_cast<size_t>(k)] = tag & 255;
    if (configured) startAudioNow();
}

void DolvaneHost::AsioInputClick(int32_t tag) {
    const int32_t k = tag >> 8;
    if (k < 0 || k >= RealTimePath::kInputPairs) return;
    RealTimePath& path = core_->Path;
    Selection.ConfigurationModified = true;
    const bool configured = path.AudioConfigured.load();
    if (configured) path.StopAudio(false);
    clickMenuItem(InputMenus[static_cast<size_t>(k)], InputMenus[static_cast<size_t>(k)].IndexOfTag(tag));
    path.InputSelection[static_cast<size_t>(k)] = tag & 255;
    if (configured) startAudioNow();
}

// Splits the clicks of an output menu: pair items go to AsioOutputClick by tag, while the
// self-checking routing item is toggled here.
void DolvaneHost::OutputMenuClick(int32_t output, int32_t tag) {
    if (output < 0 || output >= RealTimePath::kOutputPairs) return;
    THostMenu& menu = OutputMenus[static_cast<size_t>(output)];
    const int32_t at = menu.IndexOfTag(tag);
    if (at < 0) return;
    THostMenuItem& item = menu.Items[static_cast<size_t>(at)];
    if (!item.AutoCheck) {
        AsioOutputClick(tag);
        return;
    }
    // The routing item checks itself, then the routing follows its check.
    item.Checked = !item.Checked;
    OutputRoutingClick(output);
}

void DolvaneHost::OutputRoutingClick(int32_t output) {
    // Output 0 is the target the others are routed to and has no routing item of its own.
    if (output < 1 || output >= RealTimePath::kOutputPairs) return;
    const THostMenu& menu = OutputMenus[static_cast<size_t>(output)];
    const int32_t at = menu.IndexOfCaption(kRoutingCaption);
    const bool checked = at >= 0 && menu.Items[static_cast<size_t>(at)].Checked;
    // A checked item stores 0, the first output; otherwise the output's own number means it isn't
    // redirected.
    core_->Path.OutputRouting[static_cast<size_t>(output)].store(checked ? 0 : output);
}

void DolvaneHost::MidiInputClick(int32_t tag) {
    const int32_t input = tag >> 8;
    if (input < 0 || input >= HostCore::kMidiInputs) return;
    Selection.ConfigurationModified = true;
    THostMenu& menu = MidiInputMenus[static_cast<size_t>(input)];
    clickMenuItem(menu, menu.IndexOfTag(tag));
    TMidiInput& port = *core_->Inputs[static_cast<size_t>(input)];
    // The port is closed before anything else, so "None" leaves it closed and a new device never
    // opens on top of the old one.
    port.Close();
    const int32_t device = tag & 255;
    // Device positions start at 1, and Open takes one less. The choice is kept even when opening
    // fails, so its name can still be saved.
    Selection.MidiInput[static_cast<size_t>(input)] = device;
    if (device <= 0) return;
    try {
        port.Open(device - 1);
    } catch (const std::exception& e) {
        port.Close();
        ShowHostError(e.what());
    }
}

void DolvaneHost::ControlRoutingClick(int32_t tag) {
    if (tag < 0 || tag > 2) return;
    Selection.ControlRouting = tag;
    ControlRoutingMenu.Check(tag);
    // Entry 3 is the control input's port and copies the entry chosen by tag. The port goes into
    // the high four bits: port 2 is stored as 0x20.
    const int32_t port = Selection.MidiPorts[static_cast<size_t>(tag)];
    Selection.MidiPorts[3] = port;
    core_->Inputs[3]->PortNibble.store(static_cast<uint8_t>(port << 4));
}

void DolvaneHost::ConfigurationChange(int32_t tag) {
    RealTimePath& path = core_->Path;
    // Must come before the source changes: the save checks the old source to decide whether the
    // registry is written, and the read below clears the modified flag.
    SaveConfigurationToRegistry();
    const int32_t before = Selection.ConfigurationSource;
    Selection.ConfigurationSource = tag != 0 ? 1 : 0;
    path.StopAudio(false);
    path.AudioConfigured.store(false);
    ReadConfiguration();
    path.AudioConfigured.store(true);
    startAudioNow();
    if (before != Selection.ConfigurationSource) {
        // Set after ReadConfiguration, which ends by clearing this flag. The project counts as
        // modified too, because its file records the source.
        Selection.ConfigurationModified = true;
        projectModified_ = true;
    }
    UpdateCaptions(0);
}

void DolvaneHost::OversampleClick() {
    std::string error;
    if (!core_->Path.SetOversampling(core_->Path.OversampleShift() == 0, error)) ShowHostError(error);
    // Follows the path's real state, so a refused switch leaves the check mark unchanged.
    OversampleChecked = core_->Path.OversampleShift() != 0;
}

void DolvaneHost::SaveConfigurationToRegistry() {
    if (!Selection.ConfigurationModified) return;
    // Cleared before the tests below, so a fixed configuration or one kept in the project uses up
    // the flag without writing to the registry.
    Selection.ConfigurationModified = false;
    if (configurationFixed() || (!projectFileName_.empty() && Selection.ConfigurationSource != 0)) return;
    try {
        auto registry = openRegistry();
        RealTimePath& path = core_->Path;
        WriteBoolValue(*registry, "Audio", "Oversample", path.OversampleShift() != 0);
        const int32_t driver = AsioMenu.IndexOfTag(Selection.DriverIndex);
        if (Selection.DriverIndex >= 0 && driver >= 0)
            WriteStrValue(*registry, "ASIO", "Driver", AsioMenu.Items[static_cast<size_t>(driver)].Caption);
        // A position outside its list is skipped, which leaves the older registry value in place.
        // Position 0 is valid and writes "None", so a selection that was removed does replace the
        // old name.
        auto named = [](const std::vector<std::string>& list, int32_t at) {
            return at >= 0 && at < static_cast<int32_t>(list.size());
        };
        for (int32_t k = 0; k < RealTimePath::kOutputPairs; ++k)
            if (const int32_t s = path.OutputSelection[static_cast<size_t>(k)]; named(Lists.OutputNames, s))
                WriteStrValue(*registry, "ASIO", "Output" + std::to_string(k),
                              Lists.OutputNames[static_cast<size_t>(s)]);
        for (int32_t k = 0; k < RealTimePath::kInputPairs; ++k)
            if (const int32_t s = path.InputSelection[static_cast<size_t>(k)]; named(Lists.InputNames, s))
                WriteStrValue(*registry, "ASIO", "Input" + std::to_string(k),
                              Lists.InputNames[static_cast<size_t>(s)]);
        for (int32_t i = 0; i < HostCore::kMidiInputs; ++i)
            if (const int32_t s = Selection.MidiInput[static_cast<size_t>(i)]; named(Lists.MidiNames, s))
                WriteStrValue(*registry, "MIDI", "Input" + std::to_string(i),
                              Lists.MidiNames[static_cast<size_t>(s)]);
        // Entry 3 holds the port ControlRoutingClick copied from entries 0 to 2. As these hold 0,
        // 1 and 2 by default, the number reads back as the same menu choice.
        WriteIntValue(*registry, "MIDI", "Control", Selection.MidiPorts[3]);
        for (int32_t k = 1; k < RealTimePath::kOutputPairs; ++k)
            WriteIntValue(*registry, "Routing", "Output" + std::to_string(k),
                          path.OutputRouting[static_cast<size_t>(k)].load());
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
}

// Adds the configuration to a project's lines when the project is its source and it isn't fixed.
// The keys must match those ReadConfiguration asks for.
void DolvaneHost::AddConfigurationLines(std::vector<std::string>& lines) {
    if (configurationFixed() || Selection.ConfigurationSource != 1) return;
    RealTimePath& path = core_->Path;
    // This line belongs to the section already open in lines; the header after it starts a new
    // one, so whatever is appended later falls under [Configuration].
    lines.push_back("Configuration=1");
    lines.push_back("[Configuration]");
    lines.push_back(std::string("Oversample=") + (path.OversampleShift() != 0 ? "1" : "0"));
    const int32_t driver = AsioMenu.IndexOfTag(Selection.DriverIndex);
    if (Selection.DriverIndex >= 0 && driver >= 0)
        lines.push_back("ASIO.Driver=" + AsioMenu.Items[static_cast<size_t>(driver)].Caption);
    auto add = [&](const std::string& key, const std::vector<std::string>& list, int32_t at) {
        // An out-of-range position writes no line, and on reading the missing key counts as
        // "None".
        if (at >= 0 && at < static_cast<int32_t>(list.size()))
            lines.push_back(key + "=" + list[static_cast<size_t>(at)]);
    };
    for (int32_t k = 0; k < RealTimePath::kOutputPairs; ++k)
        add("ASIO.Output" + std::to_string(k), Lists.OutputNames,
            path.OutputSelection[static_cast<size_t>(k)]);
    for (int32_t k = 0; k < RealTimePath::kInputPairs; ++k)
        add("ASIO.Input" + std::to_string(k), Lists.InputNames, path.InputSelection[static_cast<size_t>(k)]);
    for (int32_t i = 0; i < HostCore::kMidiInputs; ++i)
        add("MIDI.Input" + std::to_string(i), Lists.MidiNames, Selection.MidiInput[static_cast<size_t>(i)]);
    lines.push_back("MIDI.Control=" + std::to_string(Selection.MidiPorts[3]));
    for (int32_t k = 1; k < RealTimePath::kOutputPairs; ++k)
        lines.push_back("Routing.Output" + std::to_string(k) + "=" +
                        std::to_string(path.OutputRouting[static_cast<size_t>(k)].load()));
}

} // namespace dv
