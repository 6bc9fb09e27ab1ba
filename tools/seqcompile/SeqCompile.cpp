// seqcompile: compiles one track file of the song language and prints its events one a line,
// "time, hex bytes" or "time, | procedure", for tests and for people writing songs.
//
//   seqcompile [-r rate] [-t tempo] [-c channel] [-s seed] track-file

#include "common/Numbers.h"
#include "host/sequence/EventText.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackCompiler.h"
#include "host/sequence/TrackText.h"
#include "platform/os/Files.h"

#include <iostream>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: seqcompile [-r rate] [-t tempo] [-c channel 1..16] [-s seed] track-file\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double rate = 44100, tempo = 125;
    int32_t channel = 1, seed = 1;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-r" || a == "-t" || a == "-c" || a == "-s") && i + 1 < argc) {
            std::string v = argv[++i];
            double d = 0;
            int32_t n = 0;
            bool ok = a == "-r" || a == "-t" ? mv::TryParseFloat(v, d) && d > 0 : mv::TryParseInt(v, n);
            if (!ok) return Usage();
            if (a == "-r") rate = d;
            if (a == "-t") tempo = d;
            if (a == "-c") channel = n;
            if (a == "-s") seed = n;
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            return Usage();
        }
    }
    if (file.empty() || channel < 1 || channel > 16) return Usage();

    std::string text;
    if (!os::readFile(file, text)) {
        std::cerr << "seqcompile: cannot read " << file << "\n";
        return 1;
    }

    dv::SongValues song;
    song.SetTiming(rate, tempo);
    song.Random.Seed(static_cast<uint32_t>(seed));
    dv::TTrack track;
    track.FileName = file;
    track.Channel = channel - 1;
    track.Device = 0;
    std::vector<std::string> lines = dv::PrepareTrackText(text);
    try {
        dv::CompileTrack(song, track, 1, lines);
    } catch (const dv::SequenceError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    for (const dv::TEvent& e : track.Events) std::cout << dv::FormatEventLine(e) << "\n";
    return 0;
}
