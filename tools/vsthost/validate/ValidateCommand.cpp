/*
 * Reads the validation command line and runs the selected checks against a plug-in, each in a
 * child process, so that a crash or hang costs one check and not the whole run. The child is this
 * same executable started with --validate-child; it prints its outcome on a marked line, which the
 * parent reads back and weighs against how the process ended. A pool of threads starts the
 * children while the calling thread prints results in battery order and sets them against the
 * known failures. The exit status is 0 without unexpected failures, 1 with some, and 2 when the
 * command line, a check name or the known-failures file is refused.
 */
#include "tools/vsthost/validate/ValidateCommand.h"

#include "platform/os/ChildProcess.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "tools/vsthost/validate/AllocationProbe.h"
#include "tools/vsthost/validate/Check.h"
#include "tools/vsthost/validate/KnownFailures.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vsthost::validate {

namespace {

// The defaults shown for level, timeout and jobs repeat the initialisers in Options, and the
// ranges live in parse, so they have to be changed together. --validate-child is accepted by parse
// but not listed, being meant for the child alone.
const char* const kUsage = R"(usage: vsthost --validate [options] PLUGIN.so
  --level N          run the checks of levels 1..N (5):
                     1 identity, 2 rendering, 3 parameters, events and editors, 4 state,
                     5 stress
  --seconds S        length of the long render with random MIDI (10)
  --check NAME       only this check, or the checks of a group ("render"); may be repeated
  --skip NAME        not this check or group, though --check or --level select it; may be repeated
  --known FILE       known failures: "check  where  reason" lines (where: * or tags)
  --tags A,B         this run's tags, which select the known failures that apply
  --timeout S        time limit of one check (120)
  --seed N           seed of the random values and MIDI (1)
  --combinations R   render.combinations renders "all" 42 rate and block size pairs (all), or
                     rotation R: each block size once, each rate at least once; the rotations
                     0..5 together are every pair (R is taken modulo 6)
  --jobs N           run up to N checks at once, each in its own child as always (1); the results
                     are printed in the battery's order
  --list             list the checks
)";

// The child prints its outcome on a line of its own after this marker; the plug-in may print too.
constexpr std::string_view kResultMarker = "@validate-result@ ";

struct Options {
    std::string plugin;
    int level = 5;
    // Empty means every check up to the level. A name in `skipped` wins over one here.
    std::vector<std::string> only;
    std::vector<std::string> skipped;
    std::string known;
    std::vector<std::string> tags;
    double timeout = 120.0;
    int jobs = 1;
    bool list = false;
    std::string child; // the check a child runs
    // Handed to the check inside the child. The parent passes its values on as arguments in
    // runCheck, so a new setting here needs an argument there too, or the child runs with the
    // default.
    CheckContext context;
};

// Accepts the text only when all of it is a number: "5x", " 5" and an empty text are refused. In
// the case of "5x" the value has already been overwritten with 5, so callers must look at the
// result first.
template <typename T>
bool number(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Fills `o` from left to right, so a repeated option overrides the earlier one, except --check and
// --skip, which collect. When it returns false, `o` may be partly filled and `error` holds the
// reason.
bool parse(int argc, char** argv, Options& o, std::string& error) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--validate") continue;
        if (a == "--list") {
            o.list = true;
            continue;
        }
        // A new option with a value belongs both here and in the chain below. Missing here it is
        // reported as unknown; missing there its value is swallowed without effect.
        const bool takesValue = a == "--level" || a == "--seconds" || a == "--check" || a == "--skip" ||
                                a == "--known" || a == "--tags" || a == "--timeout" || a == "--seed" ||
                                a == "--validate-child" || a == "--combinations" || a == "--jobs";
        if (!takesValue) {
            if (!a.empty() && a[0] == '-') {
                error = "unknown option " + std::string(a);
                return false;
            }
            if (!o.plugin.empty()) {
                error = "more than one plug-in given";
                return false;
            }
            o.plugin = std::string(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            error = std::string(a) + " needs a value";
            return false;
        }
        // The next argument is the value even when it starts with a dash.
        const std::string_view v = args[++i];
        bool good = true;
        // from_chars also accepts "nan"; the ranges are written as conditions that must hold, so
        // it fails them.
        if (a == "--level")
            good = number(v, o.level) && o.level >= 1 && o.level <= 5;
        else if (a == "--seconds")
            good = number(v, o.context.seconds) && o.context.seconds >= 0.1 && o.context.seconds <= 3600.0;
        else if (a == "--timeout")
            good = number(v, o.timeout) && o.timeout >= 1.0;
        else if (a == "--seed")
            good = number(v, o.context.seed);
        else if (a == "--jobs")
            good = number(v, o.jobs) && o.jobs >= 1 && o.jobs <= 256;
        else if (a == "--combinations") {
            // Parsed into a variable of its own because -1 in the context means "all": a typed -1
            // is refused instead of taking that meaning. A value of 7 becomes rotation 1.
            int rotation = -1;
            if (v == "all")
                o.context.rotation = -1;
            else if ((good = number(v, rotation) && rotation >= 0))
                o.context.rotation = rotation % 6;
        } else if (a == "--check")
            o.only.emplace_back(v);
        else if (a == "--skip")
            o.skipped.emplace_back(v);
        else if (a == "--known")
            o.known = std::string(v);
        else if (a == "--tags")
            o.tags = splitTags(std::string(v));
        else if (a == "--validate-child")
            o.child = std::string(v);
        if (!good) {
            error = "bad value for " + std::string(a) + ": " + std::string(v);
            return false;
        }
    }
    // Only --list can do without a plug-in.
    if (o.plugin.empty() && !o.list) {
        error = "no plug-in given";
        return false;
    }
    o.context.plugin = o.plugin;
    return true;
}

// The check itself, or a group it belongs to ("render" names render.changes).
bool named(const Check& check, const std::string& name) {
    // The length test comes first so that the character after the prefix exists. Requiring a dot
    // there keeps "rend" from selecting render.changes.
    return check.name == name ||
           (check.name.size() > name.size() && check.name.substr(0, name.size()) == name &&
            check.name[name.size()] == '.');
}

// The level is a hard limit: --check does not bring in a check above it. Skips are looked at
// before the --check names, so "--check render --skip render.changes" runs the rest of the group.
bool selected(const Check& check, const Options& o) {
    if (check.level > o.level) return false;
    for (const std::string& name : o.skipped)
        if (named(check, name)) return false;
    if (o.only.empty()) return true;
    for (const std::string& name : o.only)
        if (named(check, name)) return true;
    return false;
}

// Takes exact names only, not groups. The pointer leads into the list that allChecks returns, and
// null means no such check.
const Check* findCheck(std::string_view name) {
    for (const Check& check : allChecks())
        if (check.name == name) return &check;
    return nullptr;
}

// Returns 0 for a failed check too: the verdict travels in the marked line, and runCheck takes any
// other status as a failure of the process itself.
int runChild(const Options& o) {
    const Check* check = findCheck(o.child);
    if (check == nullptr) {
        std::fprintf(stderr, "vsthost: no check %s\n", o.child.c_str());
        return 2;
    }
    Outcome outcome = check->run(o.context);
    const char* kind = outcome.kind == Outcome::Pass   ? "pass"
                       : outcome.kind == Outcome::Fail ? "fail"
                                                       : "skip";
    // The parent reads the result up to the first line break, so a reason of several lines would
    // lose all but its first.
    for (char& c : outcome.reason)
        if (c == '\n' || c == '\r') c = ' ';
    std::fflush(stdout);
    // The leading line break puts the marker at the start of a line even if the plug-in left one
    // unfinished.
    std::printf("\n%.*s%s %s\n", static_cast<int>(kResultMarker.size()), kResultMarker.data(), kind,
                outcome.reason.c_str());
    // Flushed at once so that a crash while the process shuts down cannot lose the result; the
    // parent can then report both.
    std::fflush(stdout);
    return 0;
}

// The counting allocator preloaded into a child, when this program has no sanitizer to count.
std::string preloadCounter() {
    if (allocationCounter() != nullptr) return {};
    // The name is appended directly, so folderOf has to return the folder with its trailing
    // separator. When the library is not there the result is empty and the child runs without it.
    const std::string library = os::folderOf(os::executablePath()) + "libmv_alloccount.so";
    return os::fileExists(library) ? library : std::string();
}

// Empty lines are dropped before counting, so `count` is the number of lines with text.
std::vector<std::string> lastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        if (!line.empty()) lines.push_back(line);
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

struct Verdict {
    Outcome outcome;
    std::string errors; // the child's standard error, shown when it failed
};

// Runs one check in a child and turns its marked line and its way of ending into a verdict. Worker
// threads call it at the same time, so it keeps its state in locals and only reads the options.
Verdict runCheck(const Check& check, const Options& o) {
    // These must be options that parse accepts, as the child goes through it as well. The level is
    // left out because runChild finds its check by name whatever the level.
    std::vector<std::string> args = {"--validate-child",
                                     std::string(check.name),
                                     "--seconds",
                                     std::to_string(o.context.seconds),
                                     "--seed",
                                     std::to_string(o.context.seed),
                                     "--combinations",
                                     o.context.rotation < 0 ? std::string("all")
                                                            : std::to_string(o.context.rotation),
                                     o.plugin};
    os::ChildOptions options;
    options.timeoutSeconds = o.timeout;
    if (check.countsAllocations) {
        if (std::string counter = preloadCounter(); !counter.empty()) {
            // An LD_PRELOAD already set is kept, with the counter in front of it:
            // "counter.so:other.so". The loader searches the libraries in that order.
            const char* existing = std::getenv("LD_PRELOAD");
            options.environment.emplace_back(
                "LD_PRELOAD", existing != nullptr && *existing != '\0' ? counter + ":" + existing : counter);
        }
    }
    const os::ChildResult child = os::runChild(os::executablePath(), args, options);
    Verdict verdict;
    verdict.errors = child.errors;
    if (!child.started) {
        verdict.outcome = Outcome::fail(child.output);
        return verdict;
    }
    std::optional<Outcome> reported;
    // The last marker counts, as the plug-in's own output may come before it. "fail too loud"
    // after the marker gives kind "fail" and reason "too loud"; "pass " gives an empty reason. A
    // kind that is neither pass nor skip is taken as a failure.
    if (const size_t at = child.output.rfind(kResultMarker); at != std::string::npos) {
        std::string line = child.output.substr(at + kResultMarker.size());
        line = line.substr(0, line.find('\n'));
        const std::string kind = line.substr(0, line.find(' '));
        const std::string reason =
            line.size() > kind.size() + 1 ? line.substr(kind.size() + 1) : std::string();
        reported = kind == "pass"   ? Outcome::pass(reason)
                   : kind == "skip" ? Outcome::skip(reason)
                                    : Outcome::fail(reason);
    }
    // Adds what the check had reported before the process ended badly, for example "exited with
    // status 3 after its result (pass)". A missing result leaves the text as it is.
    auto after = [&reported](const std::string& what) {
        if (!reported) return what;
        return what + " after its result (" +
               (reported->kind == Outcome::Fail   ? "fail: " + reported->reason
                : reported->kind == Outcome::Skip ? std::string("skip")
                                                  : std::string("pass")) +
               ")";
    };
    // The ending of the process outranks the reported result, so a check that passed and then
    // crashed still fails. The time limit is tested first, so that a signal used to stop a hanging
    // child is not reported as a crash.
    if (child.timedOut)
        verdict.outcome = Outcome::fail(
            after("no answer within " + std::to_string(static_cast<int>(o.timeout)) + " s (a hang)"));
    else if (child.signal != 0)
        verdict.outcome = Outcome::fail(after("crashed (" + os::signalName(child.signal) + ")"));
    else if (child.exitCode != 0)
        verdict.outcome = Outcome::fail(after("exited with status " + std::to_string(child.exitCode)));
    else if (!reported)
        verdict.outcome = Outcome::fail("ended without a result");
    else
        verdict.outcome = *reported;
    return verdict;
}

// Applies the same selection as a run, so --level, --check and --skip narrow the list.
int listChecks(const Options& o) {
    for (const Check& check : allChecks())
        if (selected(check, o))
            std::printf("%d  %-28.*s %.*s\n", check.level, static_cast<int>(check.name.size()),
                        check.name.data(), static_cast<int>(check.about.size()), check.about.data());
    return 0;
}

// Checks the names and the known-failures file before any child is started, so a typing mistake
// ends the run at once with status 2.
int runBattery(const Options& o) {
    std::vector<std::string> names = o.only;
    names.insert(names.end(), o.skipped.begin(), o.skipped.end());
    for (const std::string& name : names) {
        // Each name is tried alone, at the highest level and without skips. A real name that the
        // chosen level or a skip rules out is therefore not reported as unknown.
        Options one = o;
        one.only = {name};
        one.skipped.clear();
        one.level = 5;
        if (std::none_of(allChecks().begin(), allChecks().end(),
                         [&one](const Check& c) { return selected(c, one); })) {
            std::fprintf(stderr, "vsthost: no check or group named %s (--validate --list shows them)\n",
                         name.c_str());
            return 2;
        }
    }
    KnownFailures known;
    if (!o.known.empty()) {
        std::string error;
        if (!known.load(o.known, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 2;
        }
        // Entries must give the full name of a check; a group name is refused here.
        for (const KnownFailure& entry : known.entries)
            if (findCheck(entry.check) == nullptr) {
                std::fprintf(stderr, "vsthost: %s:%d: no check named %s\n", o.known.c_str(), entry.line,
                             entry.check.c_str());
                return 2;
            }
    }
    // The order here is the order of printing, and an index into it also names the slot in `done`.
    std::vector<const Check*> battery;
    for (const Check& check : allChecks())
        if (selected(check, o)) battery.push_back(&check);
    std::printf("validating %s at level %d", o.plugin.c_str(), o.level);
    if (o.context.rotation >= 0) std::printf(", render.combinations rotation %d", o.context.rotation);
    if (o.jobs > 1) std::printf(", %d checks at once", o.jobs);
    std::printf("\n");
    std::fflush(stdout);
    // The checks are independent (each in a child of its own, with its own instance), so they run
    // on a pool of threads; each result is printed as soon as those before it are.
    struct Done {
        Verdict verdict;
        double took = 0.0;
        // Set under the lock, after the verdict and time. The worker does not touch the slot
        // again, which is why the printing loop may read it once it has seen this flag and
        // released the lock.
        bool ready = false;
    };
    // Given its full size before the threads start and not resized afterwards, so each worker can
    // write to its own slot.
    std::vector<Done> done(battery.size());
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // Each fetch_add hands out an index once, so no two workers take the same check. A worker
        // ends when it draws an index past the end.
        for (size_t i; (i = next.fetch_add(1)) < battery.size();) {
            const auto started = std::chrono::steady_clock::now();
            // Runs without the lock; holding it here would make the checks run one at a time.
            Verdict verdict = runCheck(*battery[i], o);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::lock_guard<std::mutex> hold(lock);
            done[i].verdict = std::move(verdict);
            done[i].took = took;
            done[i].ready = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // No more threads than checks: eight jobs for three checks start three threads, and an empty
    // battery starts none.
    for (int j = 0; j < std::min<int>(o.jobs, static_cast<int>(battery.size())); ++j)
        pool.emplace_back(worker);
    int passed = 0, failed = 0, skipped = 0, expected = 0;
    for (size_t i = 0; i < battery.size(); ++i) {
        {
            std::unique_lock<std::mutex> hold(lock);
            // The condition covers a result that was ready before the wait began, as well as
            // wake-ups meant for another check. A later check that finishes early stays unprinted
            // until its turn.
            finished.wait(hold, [&] { return done[i].ready; });
        }
        const Check& check = *battery[i];
        Verdict& verdict = done[i].verdict;
        const double took = done[i].took;
        const KnownFailure* listed = known.find(std::string(check.name), o.tags);
        // The labels are all five characters wide, which keeps the columns aligned.
        const char* label = "PASS ";
        std::string reason = verdict.outcome.reason;
        bool showErrors = false;
        switch (verdict.outcome.kind) {
        case Outcome::Pass:
            // A listed failure that passes counts as failed, so that outdated lines do not stay in
            // the file unnoticed. Entries marked `sometimes` are exempt and pass with a remark.
            if (listed != nullptr && listed->sometimes) {
                reason += (reason.empty() ? "" : "; ") +
                          std::string("listed as a failure that does not always show");
                ++passed;
            } else if (listed != nullptr) {
                label = "FAIL ";
                reason = "passes, but " + known.file + ":" + std::to_string(listed->line) +
                         " lists it as a known failure: remove that line";
                ++failed;
            } else {
                ++passed;
            }
            break;
        case Outcome::Skip:
            label = "SKIP ";
            ++skipped;
            break;
        case Outcome::Fail:
            // Counted apart from the real failures, so a known one does not affect the exit
            // status.
            if (listed != nullptr) {
                label = "KNOWN";
                reason += " [known: " + listed->reason + "]";
                ++expected;
            } else {
                label = "FAIL ";
                showErrors = true;
                ++failed;
            }
            break;
        }
        // The format puts the time directly after the reason, so the space is added only when
        // there is a reason.
        if (!reason.empty()) reason += ' ';
        std::printf("%s %-28.*s %s(%.1f s)\n", label, static_cast<int>(check.name.size()), check.name.data(),
                    reason.c_str(), took);
        if (showErrors)
            for (const std::string& line : lastLines(verdict.errors, 12))
                std::printf("      | %s\n", line.c_str());
        std::fflush(stdout);
    }
    // Every result has been waited for by now, so the workers only have to find the battery used
    // up. The join must come before the locals they refer to go away.
    for (std::thread& thread : pool) thread.join();
    if (expected > 0) std::printf("%d known failures (%s)\n", expected, o.known.c_str());
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}

} // namespace

// Both flags count because runCheck starts the child with --validate-child alone.
bool isValidateCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--validate" || a == "--validate-child") return true;
    }
    return false;
}

// --help is looked for before parsing, so it works even beside options that would be refused.
// Usage that was asked for goes to standard output with status 0, but after a mistake to standard
// error with status 2.
int runValidateCommand(int argc, char** argv) {
    Options o;
    std::string error;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (!parse(argc, argv, o, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Listing comes first as it needs no plug-in. The child branch has to come before the battery,
    // or each child would start a battery of its own.
    if (o.list) return listChecks(o);
    if (!o.child.empty()) return runChild(o);
    return runBattery(o);
}

} // namespace vsthost::validate
