// Level 4: the state a host stores in its project: taken, restored into a fresh instance and taken
// again; restored while the audio thread renders; damaged state refused without harm.
#include "tools/vsthost/validate/CheckSupport.h"

#include <atomic>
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

} // namespace

void addStateChecks(std::vector<Check>& checks) {
    checks.push_back({"state.round-trip", 4,
                      "state taken, restored into a fresh instance and taken again: same bytes", &roundTrip});
    checks.push_back({"state.while-rendering", 4,
                      "state restored (suspended around it) while the audio thread renders",
                      &whileRendering});
    checks.push_back(
        {"state.damaged", 4, "truncated and corrupted chunks refused (answered 0) without harm", &damaged});
}

} // namespace vsthost::validate
