// Level 2: rendering at every rate and block size a host may use, changes between blocks, processing
// before a rate, and what comes out once the notes are released.
#include "tools/vsthost/validate/CheckSupport.h"

#include <cstdio>
#include <iterator>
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
}

} // namespace vsthost::validate
