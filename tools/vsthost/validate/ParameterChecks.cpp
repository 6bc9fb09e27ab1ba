// Level 3, parameters: values set and read back, set from another thread while the audio thread
// renders, and the display texts at every kind of value.
#include "tools/vsthost/validate/CheckSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <thread>

namespace vsthost::validate {

namespace {

// Parameters the plug-in says cannot be automated, when it answers that question at all.
std::vector<bool> automatable(TestHost& host) {
    const int32_t count = host.effect()->numParams;
    std::vector<bool> answers(static_cast<size_t>(count));
    bool anyYes = false;
    for (int32_t i = 0; i < count; ++i) {
        answers[static_cast<size_t>(i)] = host.dispatch(vst::effCanBeAutomated, i) != 0;
        anyYes = anyYes || answers[static_cast<size_t>(i)];
    }
    // Without this, a plug-in that answers 0 for every index would have all its parameters
    // skipped, and the checks would pass having tested nothing.
    if (!anyYes) answers.assign(answers.size(), true); // the question is not implemented
    return answers;
}

std::string value(float v) {
    char text[32];
    // A huge value needs more than 31 characters in this format; snprintf then cuts the text short
    // but still ends it with a zero.
    std::snprintf(text, sizeof text, "%.4f", double(v));
    return text;
}

// A value read back may be snapped to a step, but 0 and 1 come back, steps never go backwards, and
// a value read back stays as it is when set again.
Outcome setGet(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    vst::AEffect* e = host.effect();
    if (e->numParams == 0) return Outcome::skip("the plug-in has no parameters");
    std::mt19937 random = generator(context, 31);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const std::vector<bool> checked = automatable(host);
    int skipped = 0;
    for (int32_t i = 0; i < e->numParams; ++i) {
        if (!checked[static_cast<size_t>(i)]) {
            ++skipped;
            continue;
        }
        const std::string which =
            "parameter " + std::to_string(i) + " (" + host.text(vst::effGetParamName, i) + ")";
        std::vector<std::pair<float, float>> pairs;
        // 0 and 1 must stay the first two entries: the end-point tests below read them as pairs[0]
        // and pairs[1], before the sort moves them.
        for (float v :
             {0.0f, 1.0f, uniform(random), uniform(random), uniform(random), uniform(random), 0.5f}) {
            e->setParameter(e, i, v);
            const float r = e->getParameter(e, i);
            // isfinite is needed besides the range, because both comparisons are false for a NaN.
            // The small slack lets rounding in the plug-in's own mapping through.
            if (!std::isfinite(r) || r < -1e-6f || r > 1.0f + 1e-6f)
                return Outcome::fail(which + ": set to " + value(v) + ", reads " + value(r));
            // Setting what was read must change nothing. With steps of 0.25, for example, 0.3 may
            // read 0.25, but 0.25 set again has to read 0.25 and not slip to a neighbouring step.
            e->setParameter(e, i, r);
            const float again = e->getParameter(e, i);
            if (std::fabs(again - r) > 1e-4f)
                return Outcome::fail(which + ": reads " + value(r) + ", and " + value(again) +
                                     " once that value is set again");
            pairs.emplace_back(v, r);
        }
        if (pairs[0].second > 1e-3f)
            return Outcome::fail(which + ": set to 0, reads " + value(pairs[0].second));
        if (pairs[1].second < 1.0f - 1e-3f)
            return Outcome::fail(which + ": set to 1, reads " + value(pairs[1].second));
        // Ordered by the value set, and by the value read where two are equal, so comparing
        // neighbours is enough to find a step backwards: 0.5 reading 0.5 and 0.6 reading 0.4
        // fails, while a flat stretch passes.
        std::sort(pairs.begin(), pairs.end());
        for (size_t k = 1; k < pairs.size(); ++k)
            if (pairs[k].second < pairs[k - 1].second - 1e-5f)
                return Outcome::fail(which + ": set to " + value(pairs[k - 1].first) + " reads " +
                                     value(pairs[k - 1].second) + " but set to " + value(pairs[k].first) +
                                     " reads " + value(pairs[k].second));
    }
    std::string note = std::to_string(e->numParams - skipped) + " parameters";
    if (skipped > 0) note += "; " + std::to_string(skipped) + " not automatable, not read back";
    return Outcome::pass(note);
}

// A host's GUI or automation thread sets parameters while its audio thread renders.
Outcome fromAnotherThread(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    vst::AEffect* e = host.effect();
    if (e->numParams == 0) return Outcome::skip("the plug-in has no parameters");
    // The only variables both threads change, hence atomic. The setter borrows them and the other
    // locals by reference, so it has to be joined before this function returns.
    std::atomic<bool> done{false};
    std::atomic<long> sets{0};
    std::thread setter([&] {
        std::mt19937 random = generator(context, 47);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        // Both ends are included, so the upper one is the last index; the return above for zero
        // parameters keeps the range from being empty.
        std::uniform_int_distribution<int32_t> index(0, e->numParams - 1);
        // Runs without a pause, so that changes land at arbitrary points within the blocks being
        // rendered.
        while (!done.load()) {
            const int32_t i = index(random);
            e->setParameter(e, i, uniform(random));
            (void)e->getParameter(e, i);
            sets.fetch_add(1);
        }
    });
    OutputScan scan;
    scan.merge(holdChord(host, 1.0));
    scan.merge(releaseChord(host, 0.5));
    // Has to precede the join, since the setter loops until it sees this. The verdict waits until
    // after the join, because returning with the thread still joinable would end the process.
    done = true;
    setter.join();
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass(std::to_string(sets.load()) + " parameter changes during 1.5 s of audio");
}

// Goes through every parameter, including those that cannot be automated, as each has a text to
// show. No audio is rendered in between, so the text has to follow setParameter by itself.
Outcome display(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    vst::AEffect* e = host.effect();
    if (e->numParams == 0) return Outcome::skip("the plug-in has no parameters");
    std::mt19937 random = generator(context, 59);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int32_t i = 0; i < e->numParams; ++i) {
        for (float v : {0.0f, 0.5f, 1.0f, uniform(random), uniform(random)}) {
            e->setParameter(e, i, v);
            TextAnswer shown = measureText(host, vst::effGetParamDisplay, i);
            // An empty answer means the text is in order; the first complaint ends the check, with
            // the parameter and value that caused it.
            if (std::string why = shown.problem(vst::kParamTextCapacity); !why.empty())
                return Outcome::fail("parameter " + std::to_string(i) + " at " + value(v) + ": " + why);
        }
    }
    return Outcome::pass(std::to_string(e->numParams) + " parameters at 5 values each");
}

// Hosts pass on what automation curves, scripts and broken projects hold: values beyond 0..1,
// huge, infinite and NaN. Each reads back finite within 0..1 (held there, or ignored), and the
// instance still renders cleanly afterwards.
Outcome outOfRange(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    vst::AEffect* e = host.effect();
    if (e->numParams == 0) return Outcome::skip("the plug-in has no parameters");
    constexpr float kInf = std::numeric_limits<float>::infinity();
    static const float kValues[] = {2.0f, -1.0f, 1e30f, -1e30f, kInf, -kInf, 1.0f + 1e-3f, -1e-3f};
    const std::vector<bool> checked = automatable(host);
    int count = 0;
    // The chord is never released, so notes are held in the blocks rendered between parameters and
    // at the end.
    host.sendEvents(chordOn());
    OutputScan scan;
    for (int32_t i = 0; i < e->numParams; ++i) {
        if (!checked[static_cast<size_t>(i)]) continue;
        ++count;
        const std::string which =
            "parameter " + std::to_string(i) + " (" + host.text(vst::effGetParamName, i) + ")";
        const float before = e->getParameter(e, i);
        for (float v : kValues) {
            e->setParameter(e, i, v);
            const float r = e->getParameter(e, i);
            // No slack here, unlike the set-get check: 1.001 has to read back as 1 or less, and
            // -0.001 as 0 or more.
            if (!std::isfinite(r) || r < 0.0f || r > 1.0f) {
                char text[32];
                // %g keeps 1e30 and infinity short, where the four-decimal format would fill the
                // buffer with digits.
                std::snprintf(text, sizeof text, "%g", double(v));
                return Outcome::fail(which + ": set to " + text + ", reads " + value(r));
            }
        }
        e->setParameter(e, i, std::numeric_limits<float>::quiet_NaN());
        const float afterNaN = e->getParameter(e, i);
        if (!std::isfinite(afterNaN) || afterNaN < 0.0f || afterNaN > 1.0f)
            return Outcome::fail(which + ": set to NaN, reads " + value(afterNaN));
        // Put back before any audio is rendered, so the scan hears what the bad values left behind
        // in the plug-in rather than the sound of an extreme setting, and the next parameter
        // starts from the usual state.
        e->setParameter(e, i, before);
        // One block after indices 7, 15, 23 and so on, which keeps the check quick with many
        // parameters. An index passed over above renders nothing, and with fewer than eight
        // parameters only the final render produces audio.
        if (i % 8 == 7) host.process(host.blockSize(), scan);
    }
    // The scan is judged once, after this, so a fault found between parameters is reported only
    // when every parameter has been through its values.
    host.render(0.1, {}, scan);
    if (!scan.clean()) return Outcome::fail("rendering between the values: " + scan.faults());
    // The one added is the NaN, which is set apart from the table: 8 + 1 = 9 values.
    return Outcome::pass(std::to_string(count) + " parameters at " + std::to_string(std::size(kValues) + 1) +
                         " values outside 0..1");
}

} // namespace

// The check functions are local to this file, so an entry here is the only way to reach them. The
// 3 is the level named at the top of the file.
void addParameterChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"parameters.set-get", 3, "every parameter set to 0, 1 and random values and read back", &setGet});
    checks.push_back(
        {"parameters.threads", 3, "parameters set from another thread while rendering", &fromAnotherThread});
    checks.push_back(
        {"parameters.display", 3, "display texts of every parameter at several values", &display});
    checks.push_back({"parameters.out-of-range", 3,
                      "values beyond 0..1, infinite and NaN: read back within 0..1", &outOfRange});
}

} // namespace vsthost::validate
