// Level 4: the state a host stores in its project: taken, restored into a fresh instance and taken
// again; restored while the audio thread renders; damaged state refused without harm.
#include "tools/vsthost/validate/CheckSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace vsthost::validate {

namespace {

using Bytes = std::vector<unsigned char>;

bool usesChunks(TestHost& host) {
    return (host.effect()->flags & vst::effFlagsProgramChunks) != 0;
}

Bytes takeChunk(TestHost& host) {
    void* data = nullptr;
    const intptr_t size = host.dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return Bytes(bytes, bytes + size);
}

// Hands over a copy in a block of exactly its size, so a read past its end is a read past a block.
intptr_t giveChunk(TestHost& host, const Bytes& chunk) {
    auto copy = std::make_unique<unsigned char[]>(std::max<size_t>(chunk.size(), 1));
    if (!chunk.empty()) std::memcpy(copy.get(), chunk.data(), chunk.size());
    return host.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), copy.get());
}

std::vector<float> takeParameters(TestHost& host) {
    vst::AEffect* e = host.effect();
    std::vector<float> values;
    for (int32_t i = 0; i < e->numParams; ++i) values.push_back(e->getParameter(e, i));
    return values;
}

void giveParameters(TestHost& host, const std::vector<float>& values) {
    vst::AEffect* e = host.effect();
    for (int32_t i = 0; i < e->numParams && i < static_cast<int32_t>(values.size()); ++i)
        e->setParameter(e, i, values[static_cast<size_t>(i)]);
}

// Moves up to 64 parameters away from their defaults, as a user would before saving.
void editParameters(TestHost& host, const CheckContext& context) {
    vst::AEffect* e = host.effect();
    std::mt19937 random = generator(context, 71);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int32_t i = 0; i < e->numParams && i < 64; ++i) e->setParameter(e, i, uniform(random));
}

std::string firstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return std::to_string(a.size()) + " bytes, then " + std::to_string(b.size()) + " bytes";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "%zu bytes differ first at offset %zu (0x%02x, then 0x%02x)",
                          a.size(), i, a[i], b[i]);
            return text;
        }
    return {};
}

void progress(const std::string& step) {
    std::fprintf(stderr, "validate: %s\n", step.c_str());
    std::fflush(stderr);
}

Outcome roundTrip(const CheckContext& context) {
    TestHost a;
    Outcome failure;
    if (!startInstance(a, context, 44100.0, 512, failure)) return failure;
    editParameters(a, context);
    OutputScan scan;
    scan.merge(holdChord(a, 0.1));
    TestHost b;
    if (!startInstance(b, context, 44100.0, 512, failure)) return failure;
    if (!usesChunks(a)) {
        const std::vector<float> saved = takeParameters(a);
        giveParameters(b, saved);
        const std::vector<float> restored = takeParameters(b);
        for (size_t i = 0; i < saved.size(); ++i)
            if (std::fabs(saved[i] - restored[i]) > 1e-5f)
                return Outcome::fail("parameter " + std::to_string(i) + " saved as " +
                                     std::to_string(saved[i]) + " is restored as " +
                                     std::to_string(restored[i]));
        return Outcome::pass(std::to_string(saved.size()) + " parameters (no chunk declared)");
    }
    const Bytes first = takeChunk(a);
    if (first.empty()) return Outcome::fail("declares its state as a chunk but gives an empty chunk");
    const Bytes again = takeChunk(a);
    if (std::string d = firstDifference(first, again); !d.empty())
        return Outcome::fail("two chunks taken in a row differ: " + d);
    giveChunk(b, first);
    const Bytes restored = takeChunk(b);
    if (std::string d = firstDifference(first, restored); !d.empty())
        return Outcome::fail("the chunk taken after restoring it into a fresh instance differs: " + d);
    b.render(0.1, {}, scan);
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass(std::to_string(first.size()) + " bytes, identical");
}

// The audio thread keeps rendering; the host thread suspends, restores and resumes, again and again.
Outcome whileRendering(const CheckContext& context) {
    std::vector<Bytes> chunks;
    std::vector<std::vector<float>> snapshots;
    {
        TestHost source;
        Outcome failure;
        if (!startInstance(source, context, 44100.0, 256, failure)) return failure;
        const bool chunked = usesChunks(source);
        for (int k = 0; k < 2; ++k) {
            if (chunked) chunks.push_back(takeChunk(source));
            snapshots.push_back(takeParameters(source));
            editParameters(source, context);
        }
        if (chunked && chunks.front().empty())
            return Outcome::skip(
                "the plug-in gives an empty chunk (see state.round-trip): nothing to restore");
    }
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    AudioThread audio(host, 256);
    constexpr int kRestores = 40;
    for (int k = 0; k < kRestores; ++k) {
        host.dispatch(vst::effMainsChanged, 0, 0);
        if (!chunks.empty())
            giveChunk(host, chunks[static_cast<size_t>(k) % chunks.size()]);
        else
            giveParameters(host, snapshots[static_cast<size_t>(k) % snapshots.size()]);
        host.dispatch(vst::effMainsChanged, 0, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const OutputScan& scan = audio.stop();
    if (!scan.clean()) return Outcome::fail(scan.faults());
    if (!chunks.empty() && takeChunk(host).empty())
        return Outcome::fail("gives an empty chunk after the restores");
    return Outcome::pass(std::to_string(kRestores) + " restores during " +
                         std::to_string(host.framesRendered()) + " rendered frames");
}

Outcome damaged(const CheckContext& context) {
    Bytes good;
    {
        TestHost source;
        Outcome failure;
        if (!startInstance(source, context, 44100.0, 512, failure)) return failure;
        if (!usesChunks(source)) return Outcome::skip("the plug-in declares no chunk: nothing to damage");
        editParameters(source, context);
        good = takeChunk(source);
        if (good.empty())
            return Outcome::skip(
                "the plug-in gives an empty chunk (see state.round-trip): nothing to damage");
    }
    std::mt19937 random = generator(context, 83);
    struct Variant {
        std::string what;
        Bytes bytes;
    };
    std::vector<Variant> variants;
    variants.push_back({"truncated to half", Bytes(good.begin(), good.begin() + good.size() / 2)});
    variants.push_back({"truncated by one byte", Bytes(good.begin(), good.end() - 1)});
    variants.push_back({"truncated to one byte", Bytes(good.begin(), good.begin() + 1)});
    Bytes flipped = good;
    for (size_t i = 0; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
    variants.push_back({"with every seventh byte changed", flipped});
    variants.push_back({"of the same size, all 0xFF", Bytes(good.size(), 0xFF)});
    variants.push_back({"of the same size, all 0x00", Bytes(good.size(), 0x00)});
    Bytes sameSize(good.size());
    for (auto& b : sameSize) b = static_cast<unsigned char>(random());
    variants.push_back({"of the same size, random bytes", sameSize});
    Bytes noise(3000);
    for (auto& b : noise) b = static_cast<unsigned char>(random());
    variants.push_back({"of 3000 random bytes", noise});
    for (const Variant& v : variants) {
        progress("chunk " + v.what);
        TestHost host;
        Outcome failure;
        if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
        // The answer tells the host whether its state was taken: 1 for a damaged chunk would leave a
        // project believing a setup it never got.
        const intptr_t answer = giveChunk(host, v.bytes);
        if (answer != 0)
            return Outcome::fail("effSetChunk answered " + std::to_string(answer) + " to a chunk " + v.what +
                                 ": a refused chunk answers 0");
        OutputScan scan;
        scan.merge(holdChord(host, 0.1));
        scan.merge(releaseChord(host, 0.1));
        if (!scan.clean()) return Outcome::fail("after a chunk " + v.what + ": " + scan.faults());
        // Whatever it kept must be a state it can give, and a fresh instance can take and play.
        const Bytes kept = takeChunk(host);
        if (kept.empty()) return Outcome::fail("gives an empty chunk after a chunk " + v.what);
        TestHost fresh;
        if (!startInstance(fresh, context, 44100.0, 512, failure)) return failure;
        giveChunk(fresh, kept);
        scan.merge(holdChord(fresh, 0.1));
        if (!scan.clean())
            return Outcome::fail("the state kept after a chunk " + v.what + " plays " + scan.faults());
    }
    return Outcome::pass(std::to_string(variants.size()) + " damaged chunks");
}

// The answer to a chunk the plug-in takes: non-zero, so a host knows its project's state arrived.
// Its own chunk, given back to itself and to a fresh instance, is taken, and then given again.
Outcome accepted(const CheckContext& context) {
    TestHost source;
    Outcome failure;
    if (!startInstance(source, context, 44100.0, 512, failure)) return failure;
    if (!usesChunks(source)) return Outcome::skip("the plug-in declares no chunk");
    editParameters(source, context);
    const Bytes chunk = takeChunk(source);
    if (chunk.empty()) return Outcome::skip("the plug-in gives an empty chunk (see state.round-trip)");
    if (const intptr_t answer = giveChunk(source, chunk); answer == 0)
        return Outcome::fail("effSetChunk answered 0 to the instance's own chunk: a chunk taken answers 1");
    TestHost fresh;
    if (!startInstance(fresh, context, 44100.0, 512, failure)) return failure;
    if (const intptr_t answer = giveChunk(fresh, chunk); answer == 0)
        return Outcome::fail("effSetChunk answered 0 to a chunk taken from another instance: a chunk taken "
                             "answers 1");
    if (std::string d = firstDifference(chunk, takeChunk(fresh)); !d.empty())
        return Outcome::fail("answered 1, but the state taken afterwards differs: " + d);
    return Outcome::pass(std::to_string(chunk.size()) + " bytes taken, answered 1");
}

// A state whose values a host or an older version wrote wrongly: every number of a text chunk set to
// a hostile value (1e39, -1, 1000), or every small float of a binary chunk set to a huge or negative
// one. Whether the plug-in takes or refuses it, it plays finite samples, and once its clean state
// is restored it plays as before, however the hostile one left its signal state.
std::vector<std::pair<std::string, Bytes>> hostileVariants(const Bytes& chunk) {
    std::vector<std::pair<std::string, Bytes>> variants;
    const size_t printable =
        static_cast<size_t>(std::count_if(chunk.begin(), chunk.end(), [](unsigned char c) {
            return c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F);
        }));
    if (printable * 10 >= chunk.size() * 9) {
        for (const char* hostile : {"1e39", "-1", "1000"}) {
            Bytes text;
            bool afterEquals = false;
            size_t replaced = 0;
            for (size_t i = 0; i < chunk.size();) {
                const unsigned char c = chunk[i];
                if (c == '\n' || c == '\r') afterEquals = false;
                const bool starts =
                    afterEquals && (std::isdigit(c) || ((c == '-' || c == '.') && i + 1 < chunk.size() &&
                                                        std::isdigit(chunk[i + 1])));
                if (!starts) {
                    if (c == '=') afterEquals = true;
                    text.push_back(c);
                    ++i;
                    continue;
                }
                size_t end = i + 1;
                while (end < chunk.size() && (std::isalnum(chunk[end]) || chunk[end] == '.' ||
                                              chunk[end] == '-' || chunk[end] == '+'))
                    ++end;
                text.insert(text.end(), hostile, hostile + std::strlen(hostile));
                ++replaced;
                afterEquals = false;
                i = end;
            }
            if (replaced > 0)
                variants.emplace_back("every number of the text set to " + std::string(hostile), text);
        }
        return variants;
    }
    for (const float hostile : {1e30f, -1.0f}) {
        Bytes bytes = chunk;
        size_t replaced = 0;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float v;
            std::memcpy(&v, bytes.data() + i, 4);
            if (std::isnormal(v) && std::fabs(v) <= 10.0f) {
                std::memcpy(bytes.data() + i, &hostile, 4);
                ++replaced;
            }
        }
        char what[64];
        std::snprintf(what, sizeof what, "every small float set to %g", double(hostile));
        if (replaced > 0) variants.emplace_back(what, bytes);
    }
    return variants;
}

Outcome hostileThenClean(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    if (!usesChunks(host)) return Outcome::skip("the plug-in declares no chunk");
    const Bytes clean = takeChunk(host);
    if (clean.empty()) return Outcome::skip("the plug-in gives an empty chunk (see state.round-trip)");
    const float reference = holdChord(host, 0.3).peak;
    releaseChord(host, 0.3);
    if (reference < kSoundPeak) return silentSkip("the recovery from a hostile state");
    const auto variants = hostileVariants(clean);
    if (variants.empty()) return Outcome::skip("no values found in the chunk to make hostile");
    int taken = 0;
    for (const auto& [what, bytes] : variants) {
        progress("state with " + what);
        // Taken when it says so or when the state it gives afterwards is no longer the clean one.
        if (giveChunk(host, bytes) != 0 || takeChunk(host) != clean) ++taken;
        OutputScan hostile = holdChord(host, 0.3);
        hostile.merge(releaseChord(host, 0.2));
        if (!hostile.clean()) return Outcome::fail("with " + what + ": " + hostile.faults());
        giveChunk(host, clean);
        releaseChord(host, 0.05);
        OutputScan after = holdChord(host, 0.3);
        releaseChord(host, 0.3);
        if (!after.clean()) return Outcome::fail("the clean state after " + what + ": " + after.faults());
        if (after.peak < 0.1f * reference) {
            char level[48];
            std::snprintf(level, sizeof level, "%.1f dB",
                          20.0 * std::log10(std::max(double(after.peak / reference), 1e-12)));
            return Outcome::fail("the clean state after " + what + " plays at " + level +
                                 " of what it played before");
        }
    }
    if (taken == 0)
        return Outcome::skip(
            "the plug-in refused all " + std::to_string(variants.size()) +
            " hostile states (its chunk may name files rather than carry values): none played");
    return Outcome::pass(std::to_string(variants.size()) + " hostile states (" + std::to_string(taken) +
                         " taken), each followed by the clean one");
}

} // namespace

void addStateChecks(std::vector<Check>& checks) {
    checks.push_back({"state.round-trip", 4,
                      "state taken, restored into a fresh instance and taken again: same bytes", &roundTrip});
    checks.push_back({"state.while-rendering", 4,
                      "state restored (suspended around it) while the audio thread renders",
                      &whileRendering});
    checks.push_back(
        {"state.damaged", 4, "truncated and corrupted chunks refused (answered 0) without harm", &damaged});
    checks.push_back({"state.accepted", 4, "a chunk taken is answered 1", &accepted});
    checks.push_back({"state.hostile-then-clean", 4,
                      "a state with hostile values plays finite; the clean state after it plays as before",
                      &hostileThenClean});
}

} // namespace vsthost::validate
