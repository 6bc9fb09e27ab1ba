// Level 2: rendering at every rate and block size a host may use, changes between blocks, processing
// before a rate, and what comes out once the notes are released; hostile inputs and rates no
// device has, and the library loaded through a symbolic link.
#include "tools/vsthost/validate/CheckSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vsthost::validate {

namespace {

constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr int32_t kBlocks[] = {1, 32, 64, 256, 511, 1024, 4096};

constexpr int kRateCount = static_cast<int>(std::size(kRates));
constexpr int kBlockCount = static_cast<int>(std::size(kBlocks));

struct Setting {
    double rate;
    int32_t block;
};

// Every pair, or one rotation: block size j at rate (j + rotation) mod 6. Each rotation has every
// block size and every rate; the six rotations together are every pair exactly once.
std::vector<Setting> settingsOf(int rotation) {
    std::vector<Setting> list;
    for (int r = 0; r < kRateCount; ++r)
        for (int b = 0; b < kBlockCount; ++b)
            if (rotation < 0 || (b + rotation) % kRateCount == r) list.push_back({kRates[r], kBlocks[b]});
    return list;
}

// A fresh instance for each combination, as a host that opens a project at that setting: notes
// start inside the first block, are held, then released.
Outcome combinations(const CheckContext& context) {
    float loudest = 0.0f;
    const std::vector<Setting> settings = settingsOf(context.rotation);
    for (const auto& [rate, block] : settings) {
        TestHost host;
        Outcome failure;
        if (!startInstance(host, context, rate, block, failure)) return failure;
        std::fprintf(stderr, "validate: %s\n", setting(rate, block).c_str());
        OutputScan scan;
        const int64_t held = static_cast<int64_t>(0.15 * rate);
        std::vector<TestHost::TimedEvent> events;
        for (const auto& e : chordOn()) events.push_back({block / 2, e});
        for (const auto& e : chordOff()) events.push_back({held, e});
        host.render(0.3, events, scan);
        host.close();
        if (!scan.clean()) return Outcome::fail(setting(rate, block) + ": " + scan.faults());
        loudest = std::max(loudest, scan.peak);
    }
    std::string which = std::to_string(settings.size()) + " settings";
    if (context.rotation >= 0)
        which += " (rotation " + std::to_string(context.rotation) + " of " + std::to_string(kRateCount) + ")";
    return Outcome::pass(which + ", peak " + std::to_string(loudest));
}

// One instance whose rate and block size change while it is suspended, the way hosts apply a new
// audio setting; blocks grow and shrink.
Outcome changes(const CheckContext& context) {
    static const Setting kSteps[] = {{96000.0, 64},  {22050.0, 4096}, {48000.0, 32}, {192000.0, 1024},
                                     {88200.0, 256}, {44100.0, 4096}, {44100.0, 32}, {48000.0, 2048}};
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    OutputScan scan;
    scan.merge(holdChord(host, 0.1));
    for (const Setting& step : kSteps) {
        host.suspend();
        if (step.rate != host.rate()) host.setRate(step.rate);
        host.setBlockSize(step.block);
        host.resume();
        OutputScan part;
        part.merge(holdChord(host, 0.1));
        part.merge(releaseChord(host, 0.05));
        if (!part.clean())
            return Outcome::fail("after the change to " + setting(step.rate, step.block) + ": " +
                                 part.faults());
        scan.merge(part);
    }
    return Outcome::pass("8 changes");
}

// Some hosts process before they ever give a rate; the plug-in must still write its outputs.
Outcome beforeRate(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    host.open();
    host.setBlockSize(512);
    host.resume();
    OutputScan scan;
    host.sendEvents(chordOn());
    for (int i = 0; i < 8; ++i) host.process(512, scan);
    if (!scan.clean()) return Outcome::fail("with no sample rate given: " + scan.faults());
    return Outcome::pass("outputs written with no rate given");
}

// Silent inputs and released notes: what is left must fade to true zero, not to subnormal numbers
// that cost the host's next plug-in dearly. Rendered until a tenth of a second is all zeros, or 30 s.
Outcome denormals(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    OutputScan held;
    held.merge(holdChord(host, 0.5));
    if (!held.clean()) return Outcome::fail("while held: " + held.faults());
    if (held.peak < kSoundPeak) return silentSkip("the release tail");
    host.sendEvents(chordOff());
    OutputScan released;
    double seconds = 0.0;
    for (; seconds < 30.0; seconds += 0.1) {
        OutputScan step;
        host.render(0.1, {}, step);
        released.merge(step);
        if (step.peak == 0.0f && step.clean()) break;
    }
    if (!released.clean()) return Outcome::fail("after release: " + released.faults());
    if (released.subnormal > 0)
        return Outcome::fail(std::to_string(released.subnormal) + " subnormal samples in the " +
                             std::to_string(static_cast<int>(seconds + 0.5)) + " s after the release");
    return Outcome::pass(seconds < 30.0
                             ? "silent " + std::to_string(seconds).substr(0, 3) + " s after the release"
                             : "not silent 30 s after the release; no subnormal samples");
}

// Renders `blocks` blocks of the block size: for rates at which seconds mean nothing (1 Hz, 1 GHz).
void renderBlocks(TestHost& host, int blocks, OutputScan& scan) {
    for (int i = 0; i < blocks; ++i) host.process(host.blockSize(), scan);
}

// The peak of a chord held in a fresh instance at 48 kHz: what "plays" means for this plug-in.
float referencePeak(const CheckContext& context, Outcome& failure) {
    TestHost host;
    if (!startInstance(host, context, 48000.0, 256, failure)) return -1.0f;
    return holdChord(host, 0.3).peak;
}

std::string decibels(float ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(std::max(double(ratio), 1e-12)));
    return text;
}

// The plug-in installed again as a copy in a folder of its own, beside a copy of the default
// patch it keeps next to itself with the host's inputs mixed into its voices (the mixer on, the
// external input at 1 in every lane). A plug-in without that file is taken as it is. The folder goes with the
// object.
struct RoutedInstall {
    explicit RoutedInstall(const std::string& plugin) : path(plugin) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path target = fs::absolute(plugin, error);
        std::ifstream file(target.parent_path() / "MervalundaPatches" / "Mervalunda.zq", std::ios::binary);
        if (!file) return;
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string end = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        std::string routed;
        bool modules = false;
        for (size_t at = 0; at < text.size();) {
            size_t next = text.find('\n', at);
            next = next == std::string::npos ? text.size() : next + 1;
            const std::string line = text.substr(at, next - at);
            at = next;
            if (line.rfind("MixerMode=", 0) == 0 || line.rfind("ExternalMixer=", 0) == 0) continue;
            routed += line;
            if (line.rfind("[Modules]", 0) == 0) {
                routed += "MixerMode=1" + end;
                modules = true;
            }
        }
        if (!routed.empty() && routed.back() != '\n') routed += end;
        if (!modules) routed += "[Modules]" + end + "MixerMode=1" + end;
        for (int lane = 1; lane <= 4; ++lane)
            routed += "[ExtInput." + std::to_string(lane) + "]" + end + "ExternalMixer=1" + end;
        folder =
            fs::temp_directory_path(error) / ("vsthost-routed-" + std::to_string(std::random_device()()) +
                                              "-" + std::to_string(std::random_device()()));
        fs::create_directories(folder / "MervalundaPatches", error);
        // A copy, not a link: the plug-in looks for its files beside the library a link names.
        const fs::path copy = folder / target.filename();
        fs::copy_file(target, copy, error);
        std::ofstream(folder / "MervalundaPatches" / "Mervalunda.zq", std::ios::binary) << routed;
        if (!error) {
            path = copy.string();
            routes = true;
        }
    }
    ~RoutedInstall() {
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
    RoutedInstall(const RoutedInstall&) = delete;
    RoutedInstall& operator=(const RoutedInstall&) = delete;
    std::filesystem::path folder;
    std::string path; // the library to load
    bool routes = false;
};

// Hosts hand over whatever their inputs carry: a signal, the odd NaN or infinite sample a broken
// plug-in before this one left, and samples far past any level. The outputs stay written, finite
// and bounded while it arrives, and once the inputs are silent again the chord plays as it did
// before, through events and audio alone (one instance through all kinds, as a host's track lives
// through them). The plug-in plays a patch that mixes the inputs into its voices, where it can.
Outcome hostileInputs(const CheckContext& context) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Kind {
        const char* what;
        float value; // 0: a 0.5 sine on every input
        bool everySample;
    };
    static const Kind kKinds[] = {
        {"a 0.5 sine", 0.0f, true},
        {"one NaN sample in each block", kNaN, false},
        {"one +Inf sample in each block", kInf, false},
        {"one -Inf sample in each block", -kInf, false},
        {"NaN in every sample", kNaN, true},
        {"1e20 in every sample", 1e20f, true},
        {"1e30 in every sample", 1e30f, true},
        {"the largest float in every sample", std::numeric_limits<float>::max(), true}};
    const RoutedInstall install(context.plugin);
    CheckContext routed = context;
    routed.plugin = install.path;
    TestHost host;
    Outcome failure;
    if (!startInstance(host, routed, 48000.0, 256, failure)) return failure;
    const int inputs = host.numInputs();
    if (inputs == 0) return Outcome::skip("the plug-in has no audio inputs");
    const float reference = holdChord(host, 0.3).peak;
    releaseChord(host, 0.3);
    for (const Kind& kind : kKinds) {
        host.setInputs([&kind](int channel, int64_t frame, float* samples, int32_t frames) {
            for (int32_t i = 0; i < frames; ++i)
                samples[i] = kind.value == 0.0f
                                 ? 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame + i) / 48000.0))
                             : kind.everySample || i == (channel * 37 + frame / frames) % frames ? kind.value
                                                                                                 : 0.0f;
        });
        OutputScan during = holdChord(host, 0.2);
        during.merge(releaseChord(host, 0.1));
        if (!during.clean())
            return Outcome::fail("while the inputs carry " + std::string(kind.what) + ": " + during.faults());
        host.setInputs({});
        OutputScan after = holdChord(host, 0.3);
        releaseChord(host, 0.3);
        if (!after.clean())
            return Outcome::fail("once the inputs that carried " + std::string(kind.what) +
                                 " are silent: " + after.faults());
        if (reference >= kSoundPeak && after.peak < 0.1f * reference)
            return Outcome::fail("once the inputs that carried " + std::string(kind.what) +
                                 " are silent, the chord plays at " + decibels(after.peak / reference) +
                                 " of what it played before");
    }
    return Outcome::pass(std::to_string(std::size(kKinds)) + " kinds of input on " + std::to_string(inputs) +
                         " inputs" + (install.routes ? ", mixed into the voices" : ""));
}

// Rates no device has, as a host's setting or a broken project gives them: 1 Hz, 384 kHz and 1 GHz,
// each the first rate of a fresh instance. The plug-in may refuse or hold them, but its outputs
// stay written, finite and bounded.
Outcome extremeRates(const CheckContext& context) {
    static const double kOdd[] = {1.0, 384000.0, 1e9};
    std::string peaks;
    for (double rate : kOdd) {
        TestHost host;
        Outcome failure;
        if (!startInstance(host, context, rate, 256, failure)) return failure;
        std::fprintf(stderr, "validate: %s\n", setting(rate, 256).c_str());
        OutputScan scan;
        host.sendEvents(chordOn());
        renderBlocks(host, 40, scan);
        host.sendEvents(chordOff());
        renderBlocks(host, 20, scan);
        if (!scan.clean()) return Outcome::fail(setting(rate, 256) + ": " + scan.faults());
        char peak[48];
        std::snprintf(peak, sizeof peak, "%s%.0f Hz %.3g", peaks.empty() ? "" : ", ", rate,
                      double(scan.peak));
        peaks += peak;
    }
    return Outcome::pass("peaks " + peaks);
}

// Some hosts change the rate without suspending first (a device switched under a running project).
Outcome rateWhileResumed(const CheckContext& context) {
    static const double kSteps[] = {48000.0, 96000.0, 22050.0, 192000.0, 44100.0};
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    OutputScan scan = holdChord(host, 0.1);
    scan.merge(releaseChord(host, 0.05));
    const float reference = scan.peak;
    for (double rate : kSteps) {
        host.setRate(rate);
        OutputScan part = holdChord(host, 0.1);
        part.merge(releaseChord(host, 0.05));
        const std::string change =
            "after the change to " + std::to_string(std::lround(rate)) + " Hz without a suspend";
        if (!part.clean()) return Outcome::fail(change + ": " + part.faults());
        if (reference >= kSoundPeak && part.peak < 0.1f * reference)
            return Outcome::fail(change + " the chord plays at " + decibels(part.peak / reference) +
                                 " of what it played before");
        scan.merge(part);
    }
    return Outcome::pass(std::to_string(std::size(kSteps)) + " changes while resumed");
}

// A rate of 1 Hz (a host that has not read its device yet), then 48 kHz again: what the bad rate
// left must not outlive it. Suspended around the changes, as the usual host does.
Outcome rateRecovers(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 48000.0, 256, failure)) return failure;
    const float reference = holdChord(host, 0.3).peak;
    releaseChord(host, 0.2);
    if (reference < kSoundPeak) return silentSkip("the recovery from 1 Hz");
    host.suspend();
    host.setRate(1.0);
    host.resume();
    OutputScan scan;
    host.sendEvents(chordOn());
    renderBlocks(host, 40, scan);
    host.sendEvents(chordOff());
    renderBlocks(host, 20, scan);
    if (!scan.clean()) return Outcome::fail("at 1 Hz: " + scan.faults());
    host.suspend();
    host.setRate(48000.0);
    host.resume();
    releaseChord(host, 0.05);
    OutputScan after = holdChord(host, 0.3);
    if (!after.clean()) return Outcome::fail("at 48000 Hz after 1 Hz: " + after.faults());
    if (after.peak < 0.1f * reference)
        return Outcome::fail("at 48000 Hz after 1 Hz the chord plays at " + decibels(after.peak / reference) +
                             " of what it played before");
    return Outcome::pass("plays at " + decibels(after.peak / reference) + " of what it played before");
}

// Installers and users link a library into the host's plug-in folder. Loaded through a link in a
// folder of its own (the first load in this process, so the link's path is the one it sees), the
// plug-in finds what it needs and sounds.
Outcome symlinkedInstall(const CheckContext& context) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::absolute(context.plugin, error);
    fs::path folder = fs::temp_directory_path(error) / ("vsthost-link-" + std::to_string(context.seed) + "-" +
                                                        std::to_string(std::random_device()()));
    if (!fs::create_directory(folder, error)) return Outcome::fail("cannot make " + folder.string());
    const fs::path link = folder / target.filename();
    fs::create_symlink(target, link, error);
    if (error) {
        fs::remove_all(folder, error);
        return Outcome::skip("cannot make a symbolic link here: " + error.message());
    }
    CheckContext linked = context;
    linked.plugin = link.string();
    OutputScan scan;
    {
        TestHost host;
        Outcome failure;
        if (!startInstance(host, linked, 48000.0, 256, failure)) {
            fs::remove_all(folder, error);
            return Outcome::fail("through " + link.string() + ": " + failure.reason);
        }
        scan = holdChord(host, 0.3);
        scan.merge(releaseChord(host, 0.1));
    }
    fs::remove_all(folder, error);
    if (!scan.clean()) return Outcome::fail("through a link: " + scan.faults());
    if (scan.peak >= kSoundPeak)
        return Outcome::pass("sounds through a link, peak " + std::to_string(scan.peak));
    Outcome failure;
    const float reference = referencePeak(context, failure);
    if (reference < 0.0f) return failure;
    if (reference < kSoundPeak) return silentSkip("the linked install");
    return Outcome::fail("silent through a link, peak " + std::to_string(scan.peak) + " where " +
                         std::to_string(reference) + " loaded from its own path");
}

} // namespace

void addRenderChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"render.combinations", 2,
         "every rate 22050..192000 with every block size 1..4096: outputs written, finite, bounded",
         &combinations});
    checks.push_back(
        {"render.changes", 2, "rate and block size changed between blocks while suspended", &changes});
    checks.push_back({"render.before-rate", 2, "processing before any sample rate is given", &beforeRate});
    checks.push_back({"render.denormals", 2, "no subnormal samples once notes are released", &denormals});
    checks.push_back({"render.hostile-inputs", 2,
                      "a signal, NaN and infinite samples on the inputs; plays cleanly once they are silent",
                      &hostileInputs});
    checks.push_back({"render.extreme-rates", 2, "rates of 1 Hz, 384 kHz and 1 GHz: outputs written, finite",
                      &extremeRates});
    checks.push_back({"render.rate-while-resumed", 2, "rate changes without a suspend", &rateWhileResumed});
    checks.push_back({"render.rate-recovers", 2, "1 Hz, then 48 kHz again: plays as before", &rateRecovers});
    checks.push_back({"render.symlinked-install", 2, "the library loaded through a symbolic link sounds",
                      &symlinkedInstall});
}

} // namespace vsthost::validate
