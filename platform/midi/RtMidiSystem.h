#pragma once
// MIDI through RtMidi: JACK MIDI ports or the ALSA sequencer.
#include "platform/midi/MidiPorts.h"

#include <memory>
#include <string>

namespace midi {

enum class RtMidiApi { Jack, Alsa };

// clientName names the program's client and ports in the MIDI system. The system starts on api
// and follows the audio driver in use when told of it (JACK MIDI with a JACK driver, else ALSA).
std::unique_ptr<MidiSystem> createRtMidiSystem(RtMidiApi api, const std::string& clientName);

} // namespace midi
