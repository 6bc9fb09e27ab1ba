#pragma once
// The demo phrase and its render through a fresh engine in the multi mode, as mvdemo plays it.
// The render is offline: the engine's workers are waited for, never left behind, so the result
// does not depend on how busy the machine is.
#include <functional>
#include <string>

#include "tools/wavfile/WavFile.h"

namespace mv {
class XSynthCore;
}

namespace mvdemo {

constexpr int kDemoParts = 4;
// Part 1 plays the default patch from beside the library; the others load these from --patches.
extern const char* const kPartPatches[kDemoParts];
extern const char* const kPartRoles[kDemoParts];

struct Options {
    std::string Out = "demo.wav";
    std::string LibraryFolder;
    std::string Patches = "data";
    double Rate = 48000.0;
    int Block = 256;
    std::string Stems; // when set, each part's render alone goes to <Stems>-part<N>.wav
};

struct Render {
    vsthost::WavData Wav;
    int Voices[kDemoParts] = {}; // each part's voice count after the patches loaded
    double Seconds = 0.0;        // time spent in the engine's calls
    bool Loaded = true;
    int LateFrames = 0; // worker frames the engine left silent for being late (none, offline)
};

// Called once the engine is open with its patches loaded and running, before the first block.
using Prepared = std::function<void(mv::XSynthCore&)>;

// Opens a fresh engine the way a host does (the default patch from beside the library into part
// 1), loads the demo patches into parts 2 to 4 - their Polyphony gives those parts their voices -
// and plays the phrase's notes of the parts `plays` names. The process's plug-in paths must point
// at a settings file that selects the multi mode.
Render RenderPhrase(const Options& o, const bool (&plays)[kDemoParts], const Prepared& prepared = {});

struct Level {
    double Peak = 0.0, Rms = 0.0;
    bool Finite = true;
};

Level LevelOf(const vsthost::WavData& wav);

} // namespace mvdemo
