#pragma once
// One prepared part with the voice routines installed, and one voice, for the voice fuzz targets.
#include <memory>

#include "FuzzPart.h"
#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"

namespace mv::fuzz {

struct VoiceSetup : FuzzPart {
    std::unique_ptr<XVoice> voice = std::make_unique<XVoice>();

    VoiceSetup()
        : FuzzPart(
              [] {
                  InstallVoiceKernels();
                  InstallOscillators();
                  InstallOperators();
              },
              44100.0f) {}
    ~VoiceSetup() { ReleaseVoiceLaneBuffers(*voice); }
};

} // namespace mv::fuzz
