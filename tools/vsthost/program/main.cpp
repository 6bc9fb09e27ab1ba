// vsthost: a command-line VST 2 host for tests, benchmarks and quick listening.
#include "tools/vsthost/NoteList.h"
#include "tools/vsthost/PluginHost.h"
#include "tools/vsthost/RealTimeRun.h"
#include "tools/vsthost/program/EditorWindow.h"
#include "tools/vsthost/validate/ValidateCommand.h"
#include "tools/wavfile/WavFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The defaults in parentheses repeat the initial values in Options, so change both together.
const char* const kUsage = R"(usage: vsthost PLUGIN.so [options]
       vsthost --validate [--level 1..5] [--seconds N] PLUGIN.so   (checks; --validate --help)
  --info              print identity and counts (the default when nothing is rendered)
  --params N          list the first N parameters (name, display, label)
  --pins              list the input and output pins
  --rate HZ           sample rate (44100)
  --block N           block size (512)
  --order ORDER       open-first (effOpen, then rate and block size) or rate-first
  --seconds S         length to render (10)
  --notes LIST        notes to hold, e.g. "C4 E4:90 G4@0.5-2 72/2"
                      (key[:velocity][@start[-end]][/channel], times in seconds)
  --notes-file FILE   the same list read from a file
  --out FILE.wav      render and write the outputs to a WAV file
  --render            render without writing a file (timing only)
  --channels N|all    outputs to write (2)
  --pcm16             16-bit PCM instead of 32-bit float
  --editor SECONDS    show the plug-in's editor for that long (X11)
  --png FILE          with --editor: write the editor window to a PNG file
real-time mode (the host's own audio path, three slots, MIDI in, recorder):
  --audio DRIVER      offline, jack, alsa or pulse
  --fx1 FILE          effect in slot 1 (after the plug-in)
  --fx2 FILE          effect in slot 2
  --fast              offline: render as fast as possible instead of in real time
  --midi-in NAME      open the MIDI input whose name contains NAME (JACK MIDI with --audio jack,
                      else ALSA)
  --frame N           MIDI frame: N samples, 0 one per block, -N a block cut in N (-1)
  --record FILE       record the first output pair to a WAV file
  --format FORMAT     pcm16, pcm24, pcm32 or float (pcm16)
  --list-devices      list the audio drivers and MIDI ports
)";

// Holds the parsed command line. Fields keep their initial values unless an option sets them, so
// these values are the program's defaults.
struct Options {
    std::string plugin;
    bool info = false;
    int params = 0;
    bool pins = false;
    double rate = 44100.0;
    int block = 512;
    vsthost::SetupOrder order = vsthost::SetupOrder::OpenFirst;
    double seconds = 10.0;
    // Filled by both --notes and --notes-file; each replaces the text, so the later one on the
    // command line wins.
    std::string notes;
    std::string out;
    bool render = false;
    int channels = 2;
    bool pcm16 = false;
    // Negative means no editor was asked for. Zero cannot serve for that, because --editor 0 is
    // accepted and opens the editor without running its loop.
    double editor = -1.0;
    std::string png;
    std::string audio, fx1, fx2, midiIn, record;
    bool fast = false;
    int frame = -1;
    // Counts from 1 in the order of kFormats in parseArgs, so 1 is pcm16 and 4 is float. Only the
    // real-time path reads it; the plain render chooses its format from pcm16.
    int waveIndex = 1;
    bool listDevices = false;
};

// Succeeds only when the whole text is a number that fits T: "512" passes, while "512x", an empty
// text and an out-of-range value fail. Since from_chars takes no leading space or plus sign, "
// 512" and "+512" fail too.
template <typename T>
bool number(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Walks the arguments once, left to right, and stops at the first error with its reason in
// `error`. Options may stand before or after the plug-in path, and a repeated option overwrites
// its earlier value. On failure `o` may be partly filled, so the caller must not go on with it.
// Needs argc of at least 1, as it skips the program name.
bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // Lets each error be set and returned in one statement.
    auto fail = [&error](std::string why) {
        error = std::move(why);
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // A new option with a value needs an entry here as well as a branch below. Without the
        // entry its `v` stays empty and the value is then read as an argument of its own.
        const bool takesValue = a == "--params" || a == "--rate" || a == "--block" || a == "--order" ||
                                a == "--seconds" || a == "--notes" || a == "--notes-file" || a == "--out" ||
                                a == "--channels" || a == "--editor" || a == "--png" || a == "--audio" ||
                                a == "--fx1" || a == "--fx2" || a == "--midi-in" || a == "--frame" ||
                                a == "--record" || a == "--format";
        std::string_view v;
        if (takesValue) {
            if (i + 1 >= args.size()) return fail(std::string(a) + " needs a value");
            // The value is consumed here whatever it looks like, so in "--frame -4" the -4 never
            // reaches the test for unknown options.
            v = args[++i];
        }
        const std::string bad = "bad value for " + std::string(a) + ": " + std::string(v);
        if (a == "--info") {
            o.info = true;
        } else if (a == "--pins") {
            o.pins = true;
        } else if (a == "--render") {
            o.render = true;
        } else if (a == "--pcm16") {
            o.pcm16 = true;
        } else if (a == "--fast") {
            o.fast = true;
        } else if (a == "--list-devices") {
            o.listDevices = true;
        } else if (a == "--audio") {
            if (v != "offline" && v != "jack" && v != "alsa" && v != "pulse") return fail(bad);
            o.audio = std::string(v);
        } else if (a == "--fx1") {
            o.fx1 = std::string(v);
        } else if (a == "--fx2") {
            o.fx2 = std::string(v);
        } else if (a == "--midi-in") {
            o.midiIn = std::string(v);
        } else if (a == "--record") {
            o.record = std::string(v);
        } else if (a == "--frame") {
            // Both signs are valid here, since a negative number cuts the block into parts: -4
            // with a block of 512 asks for parts of 128 samples.
            if (!number(v, o.frame) || o.frame < -8192 || o.frame > 8192) return fail(bad);
        } else if (a == "--format") {
            static const std::string_view kFormats[] = {"pcm16", "pcm24", "pcm32", "float"};
            auto found = std::find(std::begin(kFormats), std::end(kFormats), v);
            if (found == std::end(kFormats)) return fail(bad);
            // The position in the table plus one: pcm24 is found at 1 and gives 2. Reordering
            // kFormats would change the meaning of waveIndex.
            o.waveIndex = static_cast<int>(found - std::begin(kFormats)) + 1;
        } else if (a == "--params") {
            if (!number(v, o.params) || o.params < 0) return fail(bad);
        } else if (a == "--rate") {
            // The range is written as a negated "inside" test because from_chars accepts "nan" for
            // a double. Each comparison with NaN is false, so this form rejects it, where "below
            // or above" would let it through. The same form guards --seconds and --editor.
            if (!number(v, o.rate) || !(o.rate >= 8000.0 && o.rate <= 384000.0)) return fail(bad);
        } else if (a == "--block") {
            if (!number(v, o.block) || o.block < 1 || o.block > 65536) return fail(bad);
        } else if (a == "--order") {
            if (v == "open-first")
                o.order = vsthost::SetupOrder::OpenFirst;
            else if (v == "rate-first")
                o.order = vsthost::SetupOrder::RateFirst;
            else
                return fail(bad);
        } else if (a == "--seconds") {
            if (!number(v, o.seconds) || !(o.seconds >= 0.0 && o.seconds <= 3600.0)) return fail(bad);
        } else if (a == "--notes") {
            o.notes = std::string(v);
        } else if (a == "--notes-file") {
            std::ifstream file{std::string(v)};
            if (!file) return fail("cannot read " + std::string(v));
            // Reads the file as it is, line breaks included; the text is parsed later in main,
            // just like that of --notes.
            o.notes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else if (a == "--out") {
            o.out = std::string(v);
        } else if (a == "--editor") {
            if (!number(v, o.editor) || !(o.editor >= 0.0 && o.editor <= 3600.0)) return fail(bad);
        } else if (a == "--png") {
            o.png = std::string(v);
        } else if (a == "--channels") {
            if (v == "all")
                o.channels = 1 << 16;
            else if (!number(v, o.channels) || o.channels < 1)
                return fail(bad);
        } else if (!a.empty() && a[0] == '-') {
            // Comes after the known options, so anything left that starts with a dash is an error
            // and cannot be taken for a plug-in path.
            return fail("unknown option " + std::string(a));
        } else if (o.plugin.empty()) {
            o.plugin = std::string(a);
        } else {
            return fail("more than one plug-in given");
        }
    }
    // Checked after the loop because --list-devices may come anywhere and is the one request that
    // works without a plug-in.
    if (o.plugin.empty() && !o.listDevices) return fail("no plug-in given");
    // These options act only in the real-time run. Refusing them without --audio tells the user,
    // where the plain render would silently ignore them.
    if (o.audio.empty() &&
        (!o.fx1.empty() || !o.fx2.empty() || !o.midiIn.empty() || !o.record.empty() || o.fast))
        return fail("--fx1, --fx2, --midi-in, --record and --fast need --audio");
    return true;
}

// Reads the id as four characters, highest byte first: 0x41424344 gives "ABCD". Bytes outside
// printable ASCII become '?', so the result is four characters long for every id and cannot
// disturb the terminal.
std::string idText(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Joins the names of the set bits with spaces, in table order: editor and synth together give
// "editor synth". Bits without an entry are left out, which is why printInfo prints the raw
// hexadecimal value beside this text.
std::string flagsText(int32_t flags) {
    static const std::pair<int32_t, const char*> kNames[] = {
        {vst::effFlagsHasEditor, "editor"},
        {vst::effFlagsCanReplacing, "replacing"},
        {vst::effFlagsProgramChunks, "chunks"},
        {vst::effFlagsIsSynth, "synth"},
        {vst::effFlagsNoSoundInStop, "noSoundInStop"},
        {vst::effFlagsCanDoubleReplacing, "double"},
    };
    std::string text;
    for (const auto& [bit, name] : kNames)
        if (flags & bit) text += std::string(text.empty() ? "" : " ") + name;
    return text;
}

void printInfo(const vsthost::PluginInfo& i) {
    std::printf("file:           %s\n", i.file.c_str());
    std::printf("entry:          %s\n", i.entry.c_str());
    // The id appears twice because the text form loses unprintable bytes, while the number stays
    // exact.
    std::printf("unique id:      '%s' (%d)\n", idText(i.uniqueId).c_str(), i.uniqueId);
    std::printf("version:        %d\n", i.version);
    std::printf("vst version:    %d\n", i.vstVersion);
    std::printf("effect name:    %s\n", i.effectName.c_str());
    std::printf("vendor:         %s\n", i.vendor.c_str());
    std::printf("product:        %s\n", i.product.c_str());
    std::printf("vendor version: %d\n", i.vendorVersion);
    std::printf("category:       %d%s\n", i.category,
                i.category == vst::kPlugCategSynth ? " (instrument)" : "");
    std::printf("programs:       %d\n", i.numPrograms);
    std::printf("program name:   %s\n", i.programName.c_str());
    std::printf("parameters:     %d\n", i.numParams);
    std::printf("inputs:         %d\n", i.numInputs);
    std::printf("outputs:        %d\n", i.numOutputs);
    std::printf("initial delay:  %d\n", i.initialDelay);
    std::printf("flags:          0x%x (%s)\n", static_cast<unsigned>(i.flags), flagsText(i.flags).c_str());
}

// Converts a linear level with 1.0 as full scale: 1.0 gives 0 dB and 0.5 about -6.0. Zero is
// handled apart, so a silent channel prints as minus infinity without taking a logarithm of 0.
double decibels(float level) {
    return level > 0.0f ? 20.0 * std::log10(level) : -INFINITY;
}

} // namespace

// Exit codes tell scripts what failed: 1 for the command line or the note list, 2 for loading the
// plug-in, 3 for rendering or writing the WAV file, 4 for the editor. The validate and real-time
// commands return codes of their own.
int main(int argc, char** argv) {
    // Asked first because that command has its own options, which parseArgs would reject as
    // unknown.
    if (vsthost::validate::isValidateCommand(argc, argv))
        return vsthost::validate::runValidateCommand(argc, argv);
    Options o;
    std::string error;
    // With no arguments parseArgs is not run and `error` stays empty, so only the usage text is
    // printed.
    if (argc < 2 || !parseArgs(argc, argv, o, error)) {
        if (!error.empty()) std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::vector<vsthost::Note> notes;
    // Parsed before the paths split, so a bad note list ends both the real-time and the plain run
    // before a plug-in is loaded here.
    if (!vsthost::parseNoteList(o.notes, notes, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    // A file name is enough to ask for a render; --render matters only when no file is wanted.
    const bool rendering = o.render || !o.out.empty();
    if (o.listDevices) {
        vsthost::listDevices();
        // With a plug-in also given, the run goes on after the list.
        if (o.plugin.empty()) return 0;
    }
    // This branch always returns, so --info, --params, --pins, --editor and --out have no effect
    // together with --audio.
    if (!o.audio.empty()) {
        vsthost::RealTimeOptions r;
        r.plugin = o.plugin;
        r.fx1 = o.fx1;
        r.fx2 = o.fx2;
        r.audio = o.audio;
        r.fast = o.fast;
        r.midiIn = o.midiIn;
        r.frame = o.frame;
        r.rate = o.rate;
        r.block = o.block;
        r.seconds = o.seconds;
        r.record = o.record;
        r.waveIndex = o.waveIndex;
        r.notes = notes;
        return vsthost::runRealTime(r);
    }

    vsthost::PluginHost host;
    if (!host.load(o.plugin, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 2;
    }
    // Runs before anything is printed, shown or rendered, so all of it sees the plug-in at the
    // requested rate and block size.
    host.setup(o.rate, o.block, o.order);
    // Without a render the identity is printed even when only --params, --pins or --editor was
    // given.
    if (o.info || !rendering) printInfo(host.info());
    // Stops at the plug-in's own count, so --params 1000 on a plug-in with 12 parameters lists 12.
    for (int i = 0; i < o.params && i < host.effect()->numParams; ++i)
        std::printf("param %4d: %-32s %-24s %s\n", i, host.parameterText(vst::effGetParamName, i).c_str(),
                    host.parameterText(vst::effGetParamDisplay, i).c_str(),
                    host.parameterText(vst::effGetParamLabel, i).c_str());
    if (o.pins) {
        // Two passes over the same code: 0 lists the inputs, 1 the outputs.
        for (int output = 0; output < 2; ++output) {
            int count = output ? host.effect()->numOutputs : host.effect()->numInputs;
            for (int i = 0; i < count; ++i) {
                vst::VstPinProperties p;
                if (host.pinProperties(output != 0, i, p))
                    std::printf("%s %2d: %-24.64s %-8.8s flags %d arrangement %d\n",
                                output ? "output" : "input ", i, p.label, p.shortLabel, p.flags,
                                p.arrangementType);
                else
                    std::printf("%s %2d: (no properties)\n", output ? "output" : "input ", i);
            }
        }
    }
    // The editor runs before the render and on the same instance, so changes made in it can carry
    // over into the rendered sound.
    if (o.editor >= 0.0) {
        if (!vsthost::showEditor(host, o.editor, o.png, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 4;
        }
        if (!o.png.empty()) std::printf("wrote %s\n", o.png.c_str());
    }
    if (!rendering) return 0;

    vsthost::WavData audio;
    vsthost::RenderStats stats;
    if (!host.render(notes, o.seconds, o.channels, audio, stats, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 3;
    }
    // Audio length over time spent: 10 s rendered in 0.5 s is 20.0 x. A run too short for the
    // clock to measure would divide by zero, so it reports infinity.
    double speed = stats.elapsedSeconds > 0.0 ? stats.audioSeconds / stats.elapsedSeconds : INFINITY;
    std::printf("rendered %.3f s (%lld frames, %zu notes) in %.3f s: %.1f x real time\n", stats.audioSeconds,
                static_cast<long long>(stats.frames), notes.size(), stats.elapsedSeconds, speed);
    // Channels are counted from 1 in the output and from 0 in the vectors.
    for (size_t c = 0; c < stats.peak.size(); ++c)
        std::printf("channel %zu: peak %.1f dBFS, rms %.1f dBFS\n", c + 1, decibels(stats.peak[c]),
                    decibels(stats.rms[c]));
    if (stats.unwritten > 0)
        std::printf("warning: %lld output samples were not written (stored as 0)\n",
                    static_cast<long long>(stats.unwritten));
    // The statistics are printed before the file is written, so they are not lost when writing
    // fails.
    if (!o.out.empty()) {
        auto format = o.pcm16 ? vsthost::WavFormat::Pcm16 : vsthost::WavFormat::Float32;
        if (!vsthost::writeWav(o.out, audio, format)) {
            std::fprintf(stderr, "vsthost: cannot write %s\n", o.out.c_str());
            return 3;
        }
        std::printf("wrote %s\n", o.out.c_str());
    }
    return 0;
}
