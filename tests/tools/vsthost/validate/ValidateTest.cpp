// The validation battery from the outside: it passes a correct plug-in, each fault of the faulty
// test plug-in fails exactly the check that concerns it, known failures are honoured (and stale ones
// reported), and real instruments pass level 3 apart from their listed failures.
#include "platform/os/ChildProcess.h"
#include "tests/support/BuiltPaths.h"

#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

struct BatteryRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, std::string> labels; // check -> PASS, FAIL, SKIP or KNOWN
    std::string line(const std::string& check) const {
        std::stringstream stream(output);
        std::string line;
        while (std::getline(stream, line))
            if (line.size() > 6 && line.compare(6, check.size() + 1, check + " ") == 0) return line;
        return {};
    }
};

// Whether the editor checks can meet a display: the test's own, or a private Xvfb server.
bool displayAvailable() {
#ifdef MV_XVFB_RUN
    return true;
#else
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
#endif
}

BatteryRun battery(const std::string& plugin, std::vector<std::string> options, const std::string& fault = "",
                   bool display = false) {
    std::vector<std::string> args = {"--validate"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(plugin);
    os::ChildOptions child;
    child.timeoutSeconds = 600.0;
    child.environment.emplace_back("MV_FAULT", fault);
    std::string program = mvtest::FromProgram(MV_VSTHOST);
#ifdef MV_XVFB_RUN
    const char* own = std::getenv("DISPLAY");
    if (display && (own == nullptr || *own == '\0')) {
        args.insert(args.begin(), {"-a", "-s", "-screen 0 1280x1024x24", program});
        program = MV_XVFB_RUN;
    }
#else
    (void)display;
#endif
    const os::ChildResult result = os::runChild(program, args, child);
    BatteryRun run;
    run.exitCode = result.exitCode;
    run.output = result.output;
    std::stringstream stream(result.output);
    std::string line;
    while (std::getline(stream, line)) {
        std::stringstream words(line);
        std::string label, check;
        words >> label >> check;
        if ((label == "PASS" || label == "FAIL" || label == "SKIP" || label == "KNOWN") &&
            check.find('.') != std::string::npos)
            run.labels[check] = label;
    }
    return run;
}

std::vector<std::string> failed(const BatteryRun& run) {
    std::vector<std::string> names;
    for (const auto& [check, label] : run.labels)
        if (label != "PASS") names.push_back(check + " " + label);
    return names;
}

TEST(Validate, CorrectPluginPassesEveryCheck) {
    const BatteryRun run = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {}, "", true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.labels.size(), 39u) << run.output;
    if (!displayAvailable()) {
        EXPECT_EQ(failed(run), std::vector<std::string>{"editor.two-editors SKIP"}) << run.output;
        return;
    }
    EXPECT_EQ(failed(run), std::vector<std::string>{}) << run.output;
    EXPECT_NE(run.output.find("\n39 passed, 0 failed, 0 skipped\n"), std::string::npos) << run.output;
}

struct FaultCase {
    const char* fault;
    const char* group;                     // the checks run: this group
    std::vector<std::string> failing;      // exactly these fail
    const char* reason;                    // found in the first failing check's line
    const char* timeout = "60";            // seconds a check may take
    std::vector<std::string> mayFail = {}; // checks that meet the fault only when their threads happen to
};

class FaultIsFound : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultIsFound, FailsExactlyTheMatchingCheck) {
    const FaultCase& c = GetParam();
#ifdef MV_SANITIZED
    // A crash and the sanitizer's allocation hooks are what differ here; the rest is proven in the
    // release build, since each of some 250 children pays the sanitizer's start-up.
    if (std::string_view(c.fault) != "crash-vendor" && std::string_view(c.fault) != "alloc-in-process")
        GTEST_SKIP() << "proven in the release build";
#endif
    if (std::string_view(c.group) == "editor" && !displayAvailable()) GTEST_SKIP() << "no display, no Xvfb";
    const BatteryRun run = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN),
                                   {"--check", c.group, "--seconds", "30", "--timeout", c.timeout}, c.fault,
                                   std::string_view(c.group) == "editor");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    std::vector<std::string> expected;
    for (const std::string& check : c.failing) expected.push_back(check + " FAIL");
    std::vector<std::string> found = failed(run);
    for (const std::string& check : c.mayFail) std::erase(found, check + " FAIL");
    EXPECT_EQ(found, expected) << run.output;
    EXPECT_NE(run.line(c.failing.front()).find(c.reason), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultIsFound,
    ::testing::Values(
        FaultCase{"crash-vendor", "identity", {"identity.vendor"}, "crashed (SIGILL)"},
        FaultCase{"no-replacing-flag", "identity", {"identity.record"}, "effFlagsCanReplacing"},
        FaultCase{"counts-change", "identity", {"identity.counts"}, "without audioMasterIOChanged"},
        FaultCase{"category", "identity", {"identity.flags"}, "category instrument"},
        FaultCase{"long-param-name", "identity", {"identity.texts"}, "parameter 7 name"},
        FaultCase{"bad-pin", "identity", {"identity.pins"}, "label without a zero"},
        // The limit applies to every check of the group: room for a busy machine's slow ones.
        FaultCase{"hang-can-do", "identity", {"identity.can-do"}, "(a hang)", "15"},
        FaultCase{"life-gain", "identity", {"identity.open-close-twice"}, "6.0 dB quieter"},
        FaultCase{"shared-params", "identity", {"identity.two-instances"}, "changed in the other"},
        FaultCase{
            "tiny-block", "render", {"render.combinations"}, "22050 Hz, block 1: 13230 samples unwritten"},
        FaultCase{"nan-corner", "render", {"render.combinations"}, "88200 Hz, block 511"},
        FaultCase{"stale-block", "render", {"render.changes"}, "after the change to 22050 Hz, block 4096"},
        FaultCase{"needs-rate", "render", {"render.before-rate"}, "unwritten"},
        FaultCase{"denormal-tail", "render", {"render.denormals"}, "subnormal samples"},
        FaultCase{"inverted-param", "parameters", {"parameters.set-get"}, "parameter 7"},
        FaultCase{"param-race", "parameters", {"parameters.threads"}, "crashed"},
        FaultCase{"long-display", "parameters", {"parameters.display"}, "at 1.0000"},
        FaultCase{"absurd-delta", "events", {"events.positions"}, "crashed"},
        FaultCase{"late-noteoff-lost", "events", {"events.note-offs"}, "stamped just beyond the block"},
        FaultCase{"zero-sysex", "events", {"events.sizes"}, "crashed"},
        FaultCase{"ignore-cc123", "events", {"events.all-notes-off"}, "controller 123"},
        FaultCase{"pedal-stuck", "events", {"events.sustain"}, "after it is lifted"},
        FaultCase{"chunk-counter", "state", {"state.round-trip"}, "differ"},
        FaultCase{"set-chunk-race", "state", {"state.while-rendering"}, "crashed"},
        FaultCase{"trust-size", "state", {"state.damaged"}, "crashed"},
        FaultCase{
            "refusal-answers-one", "state", {"state.damaged"}, "effSetChunk answered 1 to a chunk truncated"},
        FaultCase{"shared-scratch", "stress", {"stress.instances"}, "crashed"},
        FaultCase{"open-during-render",
                  "stress",
                  {"stress.open-while-rendering"},
                  "crashed",
                  "60",
                  {"stress.instances"}},
        FaultCase{"slow-blowup", "stress", {"stress.long-render"}, "not finite"},
        FaultCase{"input-nan-sticks", "render", {"render.hostile-inputs"}, "one NaN sample in each block"},
        FaultCase{"stale-after-rate", "render", {"render.rate-while-resumed"}, "48000 Hz without a suspend"},
        FaultCase{
            "low-rate-mutes", "render", {"render.rate-recovers"}, "at 48000 Hz after 1 Hz the chord plays"},
        FaultCase{"symlink-silent", "render", {"render.symlinked-install"}, "silent through a link"},
        FaultCase{"unheld-param", "parameters", {"parameters.out-of-range"}, "set to 2, reads 2.0000"},
        FaultCase{"acceptance-answers-zero", "state", {"state.accepted"}, "answered 0 to the instance's own"},
        FaultCase{"hostile-state-sticks", "state", {"state.hostile-then-clean"}, "the clean state after"},
        FaultCase{"file-state-sticks",
                  "state",
                  {"state.hostile-then-clean"},
                  "the clean state after every number of BellwetherData/Default.txt set to 1e39"},
        FaultCase{"instance-limit", "stress", {"stress.many-instances"}, "instance 17 of 64"},
        FaultCase{"shared-editor", "editor", {"editor.two-editors"}, "crashed"},
        FaultCase{"alloc-in-process", "stress", {"stress.allocation"}, "allocations in processReplacing"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        std::string name = info.param.fault;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// The battery renders unpaced, so it tells a plug-in it renders offline: a plug-in that drops work
// late for a real-time deadline ("late-worker" drops all of it unless told offline) must still sound
// in every check, whatever the machine's load.
TEST(Validate, RendersAsAnOfflineHost) {
    const BatteryRun run = battery(
        mvtest::FromProgram(MV_FAULTY_PLUGIN),
        {"--check", "render", "--check", "events", "--check", "state.hostile-then-clean"}, "late-worker");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(failed(run), std::vector<std::string>{}) << run.output;
    EXPECT_EQ(run.line("render.denormals").substr(0, 4), "PASS") << run.output;
}

// A state that names a settings file beside the library instead of carrying values (as patch files
// do) is made hostile through that file, in a private copy of the install; the file is left as it was.
TEST(Validate, StateNamingAFileIsMadeHostileThroughTheFile) {
    const std::filesystem::path file =
        std::filesystem::path(mvtest::FromProgram(MV_FAULTY_PLUGIN)).parent_path() / "BellwetherData" /
        "Default.txt";
    const auto before = std::filesystem::last_write_time(file);
    const BatteryRun run = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--check", "state"}, "file-state");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(failed(run), std::vector<std::string>{}) << run.output;
    EXPECT_NE(run.line("state.hostile-then-clean").find("1 named files"), std::string::npos) << run.output;
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

TEST(Validate, KnownFailuresAreHonouredAndStaleOnesReported) {
    const std::string known = mvtest::PrivateFolders::dir->write(
        "known.txt", "identity.vendor  *      crashes, to be mended\n"
                     "identity.pins    multi  only in the multi mode\n"
                     "identity.flags   sometimes  a race that may not show\n");
    BatteryRun run =
        battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--level", "1", "--known", known}, "crash-vendor");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.labels["identity.vendor"], "KNOWN");
    EXPECT_NE(run.line("identity.vendor").find("[known: crashes, to be mended]"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\n1 known failures"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n9 passed, 0 failed, 0 skipped\n"), std::string::npos) << run.output;

    // The same list on a plug-in without the fault: the listed check passes, and that is reported.
    run =
        battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--level", "1", "--known", known, "--tags", "multi"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.line("identity.vendor").find("remove that line"), std::string::npos) << run.output;
    EXPECT_NE(run.line("identity.pins").find("remove that line"), std::string::npos) << run.output;
    EXPECT_EQ(run.labels["identity.flags"], "PASS"); // listed as intermittent: passing is no news
    EXPECT_NE(run.line("identity.flags").find("does not always show"), std::string::npos) << run.output;

    run = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN),
                  {"--level", "1", "--known",
                   mvtest::PrivateFolders::dir->write("typo.txt", "identity.vendr * why\n")});
    EXPECT_EQ(run.exitCode, 2) << run.output;
}

// A rotation of render.combinations renders every block size and every rate; the six rotations
// together render every pair. "tiny-block" fails at block 1 (any rate): every rotation must find it.
// "nan-corner" fails only at 88200 Hz with block 511: exactly one rotation meets it, and "all" does.
TEST(Validate, CombinationRotationsCoverEveryBlockRateAndPair) {
    struct Case {
        const char* fault;
        const char* combinations;
        bool fails;
    };
    std::vector<Case> cases = {{"", "all", false}, {"nan-corner", "all", true}};
    for (const char* r : {"0", "1", "2", "3", "4", "5"}) {
        cases.push_back({"tiny-block", r, true});
        cases.push_back({"nan-corner", r, std::string_view(r) == "5"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " with --combinations " + c.combinations);
        const BatteryRun run =
            battery(mvtest::FromProgram(MV_FAULTY_PLUGIN),
                    {"--check", "render.combinations", "--combinations", c.combinations}, c.fault);
        EXPECT_EQ(run.exitCode, c.fails ? 1 : 0) << run.output;
        if (!c.fails) {
            EXPECT_NE(run.line("render.combinations")
                          .find(std::string_view(c.combinations) == "all"
                                    ? std::string("42 settings")
                                    : "7 settings (rotation " + std::string(c.combinations) + " of 6)"),
                      std::string::npos)
                << run.output;
        }
    }
}

// Checks run at once give the verdicts they give one at a time, printed in the battery's order.
TEST(Validate, ChecksAtOnceKeepVerdictsAndOrder) {
    const BatteryRun listed = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--list"});
    std::vector<std::string> order;
    {
        std::stringstream stream(listed.output);
        std::string level, check;
        while (stream >> level >> check) {
            order.push_back(check);
            std::getline(stream, level);
        }
    }
    ASSERT_EQ(order.size(), 39u) << listed.output;
    const BatteryRun run =
        battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--level", "4", "--jobs", "4"}, "pedal-stuck");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    std::vector<std::string> found = failed(run);
    std::erase(found, "editor.two-editors SKIP"); // without a display
    EXPECT_EQ(found, std::vector<std::string>{"events.sustain FAIL"}) << run.output;
    std::vector<std::string> printed;
    std::stringstream stream(run.output);
    for (std::string line; std::getline(stream, line);)
        for (const std::string& check : order)
            if (line.size() > 6 && line.compare(6, check.size() + 1, check + " ") == 0)
                printed.push_back(check);
    std::vector<std::string> expected(order.begin(), order.end());
    std::erase_if(expected, [](const std::string& check) { return check.rfind("stress.", 0) == 0; });
    EXPECT_EQ(printed, expected) << run.output;
}

// A skipped check or group does not run, whatever selects it; the rest of the selection does.
TEST(Validate, SkippedChecksDoNotRun) {
    BatteryRun run = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN),
                             {"--check", "identity", "--skip", "identity.vendor"}, "crash-vendor");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.labels.count("identity.vendor"), 0u) << run.output;
    EXPECT_EQ(run.labels["identity.entry"], "PASS") << run.output;
    EXPECT_NE(run.output.find("\n9 passed, 0 failed, 0 skipped\n"), std::string::npos) << run.output;

    run = battery(mvtest::FromProgram(MV_FAULTY_PLUGIN),
                  {"--level", "2", "--skip", "render", "--skip", "identity.pins"}, "tiny-block");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const auto& [check, label] : run.labels) EXPECT_NE(check.rfind("render.", 0), 0u) << run.output;
    EXPECT_EQ(run.labels.count("identity.pins"), 0u) << run.output;
    EXPECT_EQ(run.labels["identity.can-do"], "PASS") << run.output;
}

TEST(Validate, UsageErrors) {
    EXPECT_EQ(battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--level", "6"}).exitCode, 2);
    EXPECT_EQ(battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--check", "identity.nosuch"}).exitCode, 2);
    EXPECT_EQ(battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--skip", "identity.nosuch"}).exitCode, 2);
    EXPECT_EQ(battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--combinations", "some"}).exitCode, 2);
    EXPECT_EQ(battery(mvtest::FromProgram(MV_FAULTY_PLUGIN), {"--jobs", "0"}).exitCode, 2);
    EXPECT_EQ(battery("/no/such/plugin.so", {"--check", "identity.entry"}).exitCode, 1);
}

// Instruments that hosts trust pass level 3, apart from the failures their lists give with reasons.
class RealPlugin : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPlugin, PassesLevel3ApartFromItsKnownFailures) {
#ifdef MV_SANITIZED
    GTEST_SKIP() << "foreign plug-ins are checked in the release build: their leaks and races are not ours";
#endif
    const std::string plugin = std::string("/usr/lib/vst/") + GetParam() + ".so";
    if (!std::filesystem::exists(plugin)) GTEST_SKIP() << plugin << " is not installed";
    const BatteryRun run =
        battery(plugin, {"--level", "3", "--known",
                         std::string(mvtest::FromProgram(MV_KNOWN_FAILURES)) + "/" + GetParam() + ".known"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.labels.size(), 29u) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Peers, RealPlugin, ::testing::Values("amsynth_vst", "ZynAddSubFX"));

} // namespace
