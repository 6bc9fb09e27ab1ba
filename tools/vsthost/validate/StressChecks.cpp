// Level 5: many instances on several threads, opening while others render, long renders with random
// MIDI, and no heap allocation inside the process calls.
#include "tools/vsthost/validate/AllocationProbe.h"
#include "tools/vsthost/validate/CheckSupport.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace vsthost::validate {

namespace {

// Collects the first fault any thread reports.
class FirstFault {
public:
    // Threads call this at the same time, so the test and the assignment share one lock. An empty
    // text stands for no fault, so reporting one changes nothing, and a fault already kept is not
    // overwritten.
    void report(const std::string& fault) {
        std::lock_guard<std::mutex> hold(lock_);
        if (fault_.empty()) fault_ = fault;
    }
    // Returns a copy made under the lock; empty when nothing was reported.
    std::string get() {
        std::lock_guard<std::mutex> hold(lock_);
        return fault_;
    }

private:
    std::mutex lock_;
    std::string fault_;
};

// One short life of an instance on the calling thread; with `play` false it is only opened,
// started, stopped and closed.
// opened, when given, is met once the instance is open (or failed to open), so that lives on several
// threads overlap.
void shortLife(const CheckContext& context, double rate, int32_t block, bool play, FirstFault& faults,
               std::barrier<>* opened = nullptr) {
    TestHost host;
    Outcome failure;
    const bool started = startInstance(host, context, rate, block, failure);
    // Met before the early return below: a thread that failed to open and skipped the barrier
    // would leave the others waiting for good.
    if (opened) opened->arrive_and_wait();
    if (!started) {
        faults.report(failure.reason);
        return;
    }
    if (!play) return;
    OutputScan scan;
    scan.merge(holdChord(host, 0.05));
    scan.merge(releaseChord(host, 0.02));
    // The scan lives outside the host, so it can still be read after the close.
    host.close();
    if (!scan.clean()) faults.report(setting(rate, block) + ": " + scan.faults());
}

Outcome instances(const CheckContext& context) {
    constexpr int kThreads = 4, kLives = 6;
    FirstFault faults;
    // Every thread's instance is open before any renders: the four lives of a round overlap however
    // the threads are scheduled (on a loaded machine one thread's lives could otherwise all end
    // before another's begin).
    std::barrier opened(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Threads 0 to 3 run at 44100/64, 48000/128, 44100/256 and 48000/64 (rate/block). Each
            // makes the same number of lives, even after a fault, because every barrier round
            // needs all four arrivals.
            for (int life = 0; life < kLives; ++life)
                shortLife(context, t % 2 ? 48000.0 : 44100.0, 64 << (t % 3), true, faults, &opened);
        });
    // The threads hold references to the barrier and the fault collector, so they must end before
    // this function returns.
    for (auto& t : threads) t.join();
    if (std::string fault = faults.get(); !fault.empty()) return Outcome::fail(fault);
    return Outcome::pass(std::to_string(kThreads * kLives) + " instances on " + std::to_string(kThreads) +
                         " threads");
}

Outcome openWhileRendering(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 128, failure)) return failure;
    // Declared after the host it renders, so it is destroyed before that host on every way out.
    AudioThread audio(host, 128);
    constexpr int kThreads = 3, kLives = 4;
    FirstFault faults;
    std::vector<std::thread> openers;
    for (int t = 0; t < kThreads; ++t)
        openers.emplace_back([&] {
            // No barrier here: the openers need only overlap the rendering, not each other.
            for (int life = 0; life < kLives; ++life) shortLife(context, 44100.0, 256, false, faults);
        });
    // The openers are joined before the audio thread is stopped, so rendering spans all twelve
    // lives.
    for (auto& t : openers) t.join();
    const OutputScan& scan = audio.stop();
    if (std::string fault = faults.get(); !fault.empty())
        return Outcome::fail("an opened instance: " + fault);
    if (!scan.clean()) return Outcome::fail("the rendering instance: " + scan.faults());
    return Outcome::pass(std::to_string(kThreads * kLives) + " instances opened and closed during " +
                         std::to_string(host.framesRendered()) + " rendered frames");
}

// Random MIDI of every common kind on channel 1, every note ended before the last second.
std::vector<TestHost::TimedEvent> randomMidi(std::mt19937& random, double rate, double seconds) {
    std::vector<TestHost::TimedEvent> events;
    const int64_t total = static_cast<int64_t>(seconds * rate);
    // For 5 s at 44100 Hz, total is 220500 and endNotes 176400, so events start at frames 0 to
    // 176399. At one second or less endNotes is 0 and everything falls on frame 0.
    const int64_t endNotes = std::max<int64_t>(total - static_cast<int64_t>(rate), 0);
    std::uniform_int_distribution<int64_t> when(0, std::max<int64_t>(endNotes - 1, 0));
    std::uniform_int_distribution<int> byte(0, 127), kind(0, 9);
    // A rate of 4 gives a mean note length of a quarter of a second.
    std::exponential_distribution<double> length(4.0);
    // Twenty draws a second, of which about half are notes, since five of the ten kinds lead
    // there.
    const int count = static_cast<int>(seconds * 20.0);
    for (int i = 0; i < count; ++i) {
        const int64_t at = when(random);
        switch (kind(random)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: {
            // Keys run from 24 to 107. Draws of 84 and above wrap round, so keys 24 to 67 come up
            // twice as often as the rest.
            const int key = 24 + byte(random) % 84;
            // At least one frame after the start, and no later than endNotes. A note at frame 1000
            // lasting 0.25 s at 44100 Hz ends at 1000 + 1 + 11025 = 12026.
            const int64_t off =
                std::min<int64_t>(at + 1 + static_cast<int64_t>(length(random) * rate), endNotes);
            // The velocity stays within 1 to 127, because a note-on with velocity 0 means note-off
            // in MIDI.
            events.push_back({at, midiEvent(0x90, key, 1 + byte(random) % 127)});
            events.push_back({off, midiEvent(0x80, key, byte(random))});
            break;
        }
        case 5: {
            static const int kControllers[] = {1, 2, 7, 10, 11, 71, 74, 91, 93};
            // The divisor must match the length of the controller list.
            events.push_back({at, midiEvent(0xB0, kControllers[byte(random) % 9], byte(random))});
            break;
        }
        case 6:
            events.push_back({at, midiEvent(0xE0, byte(random), byte(random))});
            break;
        case 7:
            events.push_back({at, midiEvent(0xD0, byte(random))});
            break;
        case 8:
            events.push_back({at, midiEvent(0xA0, 24 + byte(random) % 84, byte(random))});
            break;
        default:
            events.push_back({at, midiEvent(0xB0, 64, byte(random) < 64 ? 0 : 127)});
            // Each pedal draw adds a release at endNotes, so a pedal left down cannot hold notes
            // through the last second.
            events.push_back({endNotes, midiEvent(0xB0, 64, 0)});
            break;
        }
    }
    // Stable, so events on one frame keep the order they were pushed in. When the render is so
    // short that all share frame 0, each note-on still precedes its own note-off.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return events;
}

Outcome longRender(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    std::mt19937 random = generator(context, 97);
    OutputScan scan;
    const auto started = std::chrono::steady_clock::now();
    host.render(context.seconds, randomMidi(random, 44100.0, context.seconds), scan);
    // The time covers building the MIDI list as well as rendering it, but not starting the
    // instance.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!scan.clean()) return Outcome::fail(scan.faults());
    char note[96];
    std::snprintf(note, sizeof note, "%.0f s of random MIDI, peak %.3f, %.0f x real time", context.seconds,
                  double(scan.peak), took > 0.0 ? context.seconds / took : 0.0);
    return Outcome::pass(note);
}

Outcome allocation(const CheckContext& context) {
    const char* counter = allocationCounter();
    // Without a counter, zero allocations would prove nothing, so the check is skipped rather than
    // passed.
    if (counter == nullptr)
        return Outcome::skip(
            "no allocation counter: libmv_alloccount.so is not preloaded and no sanitizer counts");
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    std::mt19937 random = generator(context, 101);
    OutputScan scan;
    const double seconds = std::min(context.seconds, 5.0);
    std::vector<TestHost::TimedEvent> events = randomMidi(random, 44100.0, seconds);
    // The chord goes in front at frame 0, so the list stays sorted by frame without another sort.
    for (const auto& e : chordOn()) events.insert(events.begin(), {0, e});
    host.render(seconds, events, scan);
    // Parameter changes from the host between blocks, then more blocks.
    vst::AEffect* e = host.effect();
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int k = 0; k < 20; ++k) {
        // The guard also keeps the modulo from dividing by zero; a plug-in without parameters
        // still renders the blocks.
        if (e->numParams > 0)
            e->setParameter(e, static_cast<int32_t>(random() % uint32_t(e->numParams)), uniform(random));
        host.render(0.02, {}, scan);
    }
    const TestHost::Allocations& made = host.allocations();
    if (made.inProcess + made.inEvents > 0)
        return Outcome::fail(std::to_string(made.inProcess) + " allocations in processReplacing, " +
                             std::to_string(made.inEvents) + " in processEvents (first in " + made.firstCall +
                             " at frame " + std::to_string(made.firstFrame) + ")");
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass(std::string("counted by the ") + counter);
}

// A project with an instance on each of 64 tracks: all open in one process at once, and each plays.
Outcome manyInstances(const CheckContext& context) {
    constexpr int kInstances = 64;
    // Held by pointer, so each host keeps its address while the vector grows.
    std::vector<std::unique_ptr<TestHost>> hosts;
    for (int i = 0; i < kInstances; ++i) {
        hosts.push_back(std::make_unique<TestHost>());
        Outcome failure;
        if (!startInstance(*hosts.back(), context, 44100.0, 256, failure))
            return Outcome::fail("instance " + std::to_string(i + 1) + " of " + std::to_string(kInstances) +
                                 " with the others open: " + failure.reason);
    }
    OutputScan scan;
    int sounding = 0;
    for (auto& host : hosts) {
        // Each instance gets its own scan first, because the peak of the merged scan could not
        // show which ones were silent.
        OutputScan own = holdChord(*host, 0.05);
        own.merge(releaseChord(*host, 0.02));
        if (own.peak >= kSoundPeak) ++sounding;
        scan.merge(own);
    }
    if (!scan.clean()) return Outcome::fail(scan.faults());
    // Only a mixture fails: 60 sounding is reported as 4 of 64 silent. If none sounds, the check
    // passes and says 0 sounding.
    if (sounding > 0 && sounding < kInstances)
        return Outcome::fail(std::to_string(kInstances - sounding) + " of " + std::to_string(kInstances) +
                             " instances silent where the others play");
    for (auto& host : hosts) host->close();
    return Outcome::pass(std::to_string(kInstances) + " instances open at once, " + std::to_string(sounding) +
                         " sounding");
}

} // namespace

// The check functions are local to this source, so they are reached only through the pointers
// added here.
void addStressChecks(std::vector<Check>& checks) {
    checks.push_back({"stress.instances", 5,
                      "many instances opened, rendered and closed on four threads at once", &instances});
    checks.push_back({"stress.open-while-rendering", 5, "instances opened and closed while another renders",
                      &openWhileRendering});
    checks.push_back({"stress.long-render", 5, "a long render with random MIDI (--seconds)", &longRender});
    checks.push_back({"stress.allocation", 5, "no heap allocation inside processReplacing and processEvents",
                      &allocation, true});
    checks.push_back(
        {"stress.many-instances", 5, "64 instances open in one process at once, each plays", &manyInstances});
}

} // namespace vsthost::validate
