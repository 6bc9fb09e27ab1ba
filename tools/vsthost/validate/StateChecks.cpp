// Level 4: the state a host stores in its project: taken, restored into a fresh instance and taken
// again; restored while the audio thread renders; damaged state refused without harm.
#include "tools/vsthost/validate/CheckSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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
    // One instance takes every damaged chunk in turn (a refused chunk leaves its state as it was, so
    // each meets the state a fresh instance has, and any harm adds up); another takes what it kept.
    TestHost host, fresh;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure) ||
        !startInstance(fresh, context, 44100.0, 512, failure))
        return failure;
    for (const Variant& v : variants) {
        progress("chunk " + v.what);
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
        giveChunk(fresh, kept);
        scan.merge(holdChord(fresh, 0.1));
        scan.merge(releaseChord(fresh, 0.1));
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
// is restored it plays as before, however the hostile one left its signal state. A state that names
// files beside the library (patch files) rather than carrying values is made hostile in those files,
// in a private copy of the install.
struct HostileVariant {
    std::string what;
    Bytes bytes;
    std::string file; // the named file these bytes replace; empty: the bytes are the chunk
};

bool mostlyText(const Bytes& bytes) {
    const size_t printable =
        static_cast<size_t>(std::count_if(bytes.begin(), bytes.end(), [](unsigned char c) {
            return c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F);
        }));
    return !bytes.empty() && printable * 10 >= bytes.size() * 9;
}

// The text with every number after a '=' replaced; a value that is not wholly a number (a version
// "4.8.H", a name) is kept, so the text still reads as what it was.
// With a section name, only the numbers of that section ("[name]" up to the next header) change.
Bytes hostileText(const Bytes& text, const char* hostile, size_t& replaced, const std::string& section = {}) {
    Bytes out;
    bool afterEquals = false;
    bool lineStart = true;
    bool inSection = section.empty();
    replaced = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        if (lineStart && c == '[' && !section.empty()) {
            const size_t close = std::min(
                text.size(), static_cast<size_t>(
                                 std::find(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), ']') -
                                 text.begin()));
            inSection = std::string(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    text.begin() + static_cast<std::ptrdiff_t>(close)) == section;
        }
        lineStart = c == '\n' || c == '\r';
        if (c == '\n' || c == '\r') afterEquals = false;
        const bool starts =
            inSection && afterEquals &&
            (std::isdigit(c) || ((c == '-' || c == '.') && i + 1 < text.size() && std::isdigit(text[i + 1])));
        if (!starts) {
            if (c == '=') afterEquals = true;
            out.push_back(c);
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() &&
               (std::isalnum(text[end]) || text[end] == '.' || text[end] == '-' || text[end] == '+'))
            ++end;
        afterEquals = false;
        const std::string token(text.begin() + static_cast<std::ptrdiff_t>(i),
                                text.begin() + static_cast<std::ptrdiff_t>(end));
        char* parsed = nullptr;
        std::strtod(token.c_str(), &parsed);
        if (parsed != token.c_str() + token.size()) {
            out.insert(out.end(), token.begin(), token.end());
        } else {
            out.insert(out.end(), hostile, hostile + std::strlen(hostile));
            ++replaced;
        }
        i = end;
    }
    return out;
}

constexpr const char* kHostileTexts[] = {"1e39", "-1", "1000"};

// The section names of an ini-style text, in order.
std::vector<std::string> sectionsOf(const Bytes& text) {
    std::vector<std::string> names;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lineStart && text[i] == '[') {
            const auto close = std::find(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), ']');
            if (close != text.end())
                names.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, close);
        }
        lineStart = text[i] == '\n' || text[i] == '\r';
    }
    return names;
}

std::vector<HostileVariant> hostileVariants(const Bytes& chunk) {
    std::vector<HostileVariant> variants;
    if (mostlyText(chunk)) {
        for (const char* hostile : kHostileTexts) {
            size_t replaced = 0;
            Bytes text = hostileText(chunk, hostile, replaced);
            if (replaced > 0)
                variants.push_back({"every number of the text set to " + std::string(hostile), text, {}});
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
        if (replaced > 0) variants.push_back({what, bytes, {}});
    }
    return variants;
}

// The files below `folder` that the state names: a printable run of the chunk whose tail after a
// separator (or the whole run) is a regular file there. Relative paths, '/'-separated.
std::vector<std::string> namedFiles(const Bytes& chunk, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::string run;
    auto consider = [&] {
        for (size_t at = 0; at < run.size(); ++at) {
            if (at > 0 && run[at - 1] != '/' && run[at - 1] != '\\') continue;
            std::string relative = run.substr(at);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (relative.empty() || relative[0] == '/' || relative.find("..") != std::string::npos) continue;
            std::error_code error;
            if (fs::is_regular_file(folder / relative, error)) {
                if (std::find(files.begin(), files.end(), relative) == files.end()) files.push_back(relative);
                break;
            }
        }
        run.clear();
    };
    for (const unsigned char c : chunk) {
        if (c >= 0x20 && c < 0x7F)
            run.push_back(static_cast<char>(c));
        else
            consider();
    }
    consider();
    return files;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A copy of the library and of the files its state names, in a folder of its own, so that those
// files can be made hostile without touching the install. Removed with the object (after the
// instances of the copy are gone).
struct PrivateInstall {
    std::filesystem::path folder, library;
    std::string error;

    PrivateInstall(const std::filesystem::path& original, const std::vector<std::string>& files,
                   const CheckContext& context) {
        namespace fs = std::filesystem;
        std::error_code e;
        folder = fs::temp_directory_path(e) / ("vsthost-state-" + std::to_string(context.seed) + "-" +
                                               std::to_string(std::random_device()()));
        if (!fs::create_directory(folder, e)) {
            error = "cannot make " + folder.string();
            return;
        }
        library = folder / original.filename();
        fs::copy_file(original, library, e);
        for (const std::string& file : files) {
            if (e) break;
            fs::create_directories((folder / file).parent_path(), e);
            if (!e) fs::copy_file(original.parent_path() / file, folder / file, e);
        }
        if (e) error = "cannot copy the install to " + folder.string() + ": " + e.message();
    }
    ~PrivateInstall() {
        std::error_code e;
        if (!folder.empty()) std::filesystem::remove_all(folder, e);
    }
    PrivateInstall(const PrivateInstall&) = delete;
    PrivateInstall& operator=(const PrivateInstall&) = delete;
};

// Gives the hostile state (its chunk, or the clean chunk once its file is hostile), plays it, then
// gives the clean one and plays that: empty when both play as they should, else the failure.
struct Recovery {
    TestHost& host;
    const Bytes& clean;
    float reference;
    std::filesystem::path folder; // where the named files lie

    std::optional<Outcome> run(const HostileVariant& v, bool& taken) {
        progress("state with " + v.what);
        if (v.file.empty()) {
            // Taken when it says so or when the state it gives afterwards is no longer the clean one.
            taken = giveChunk(host, v.bytes) != 0 || takeChunk(host) != clean;
        } else {
            if (!writeFile(folder / v.file, v.bytes)) return Outcome::fail("cannot write " + v.file);
            taken = giveChunk(host, clean) != 0;
        }
        OutputScan hostile = holdChord(host, 0.3);
        hostile.merge(releaseChord(host, 0.2));
        if (!hostile.clean()) return Outcome::fail("with " + v.what + ": " + hostile.faults());
        char played[96];
        std::snprintf(played, sizeof played, "%s, peak %g", taken ? "taken" : "refused",
                      double(hostile.peak));
        progress(played);
        if (!v.file.empty() && !writeFile(folder / v.file, readFile(folder / (v.file + ".clean"))))
            return Outcome::fail("cannot write " + v.file);
        giveChunk(host, clean);
        releaseChord(host, 0.05);
        OutputScan after = holdChord(host, 0.3);
        releaseChord(host, 0.3);
        if (!after.clean()) return Outcome::fail("the clean state after " + v.what + ": " + after.faults());
        if (after.peak < 0.1f * reference) {
            char level[48];
            std::snprintf(level, sizeof level, "%.1f dB",
                          20.0 * std::log10(std::max(double(after.peak / reference), 1e-12)));
            return Outcome::fail("the clean state after " + v.what + " plays at " + level +
                                 " of what it played before");
        }
        return std::nullopt;
    }
};

Outcome hostileThenClean(const CheckContext& context) {
    namespace fs = std::filesystem;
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
    std::error_code error;
    const fs::path original = fs::canonical(context.plugin, error);
    const std::vector<std::string> files =
        error ? std::vector<std::string>{} : namedFiles(clean, original.parent_path());
    if (variants.empty() && files.empty())
        return Outcome::skip(
            "no values found in the chunk to make hostile, and it names no file beside the library");
    int taken = 0, tried = 0;
    Recovery recovery{host, clean, reference, {}};
    for (const HostileVariant& v : variants) {
        bool took = false;
        if (auto outcome = recovery.run(v, took)) return *outcome;
        taken += took ? 1 : 0;
        ++tried;
    }
    if (!files.empty()) {
        // The same with the named files made hostile: in a private copy of the install, whose
        // instance names its own copies.
        const PrivateInstall install(original, files, context);
        if (!install.error.empty()) return Outcome::fail(install.error);
        CheckContext copied = context;
        copied.plugin = install.library.string();
        TestHost own;
        if (!startInstance(own, copied, 44100.0, 512, failure)) return failure;
        const Bytes ownClean = takeChunk(own);
        const float ownReference = holdChord(own, 0.3).peak;
        releaseChord(own, 0.3);
        if (ownReference < kSoundPeak)
            return Outcome::skip("a copy of the library with the " + std::to_string(files.size()) +
                                 " files its state names is silent: the named files not made hostile");
        Recovery fromFiles{own, ownClean, ownReference, install.folder};
        for (const std::string& file : files) {
            const Bytes text = readFile(install.folder / file);
            if (!mostlyText(text) || !writeFile(install.folder / (file + ".clean"), text)) continue;
            // The whole file, then each section alone beyond float range: a value that breaks the
            // sound may hide among others that silence it.
            std::vector<HostileVariant> fileVariants;
            for (const char* hostile : kHostileTexts) {
                size_t replaced = 0;
                Bytes bytes = hostileText(text, hostile, replaced);
                if (replaced > 0)
                    fileVariants.push_back({"every number of " + file + " set to " + hostile, bytes, file});
            }
            for (const std::string& section : sectionsOf(text)) {
                size_t replaced = 0;
                Bytes bytes = hostileText(text, kHostileTexts[0], replaced, section);
                if (replaced > 0)
                    fileVariants.push_back(
                        {"every number of [" + section + "] in " + file + " set to " + kHostileTexts[0],
                         bytes, file});
            }
            for (const HostileVariant& v : fileVariants) {
                bool took = false;
                if (auto outcome = fromFiles.run(v, took)) return *outcome;
                taken += took ? 1 : 0;
                ++tried;
            }
        }
    }
    if (tried == 0) return Outcome::skip("the files the state names hold no values to make hostile");
    if (taken == 0)
        return Outcome::skip("the plug-in refused all " + std::to_string(tried) +
                             " hostile states: none played");
    return Outcome::pass(
        std::to_string(tried) + " hostile states (" + std::to_string(taken) + " taken" +
        (files.empty() ? std::string() : ", " + std::to_string(files.size()) + " named files") +
        "), each followed by the clean one");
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
