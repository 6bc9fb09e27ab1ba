/*
 * Implements the song-wide helpers: option names folded to upper case on the way in and on lookup,
 * the note-off form a device wants, the default device list, and the clock lengths derived from
 * rate and tempo.
 */
#include "host/sequence/SeqSong.h"

#include "platform/os/AsciiText.h"

namespace dv {

void OptionSet::Add(std::string_view name) {
    names_.insert(os::upperAscii(name));
}

void OptionSet::Remove(std::string_view name) {
    names_.erase(os::upperAscii(name));
}

bool OptionSet::Contains(std::string_view name) const {
    return names_.count(os::upperAscii(name)) != 0;
}

int32_t NoteOffOf(const TDevice* device, int32_t noteOn) {
    const int channel = MessageStatus(noteOn) & 0x0F;
    if (device != nullptr && device->NoteOffStyle)
        return PackMessage(0x80 | channel, MessageData1(noteOn), MessageData2(noteOn));
    return PackMessage(0x90 | channel, MessageData1(noteOn), 0);
}

std::vector<TDevice> DefaultDevices() {
    std::vector<TDevice> devices;
    const char* names[] = {"MV", "KV", "DV", "01", "02"};
    int32_t port = -1;
    for (const char* name : names) {
        TDevice d;
        d.Name = name;
        d.AltName = name;
        // Ports run from -1 for the first name to -5 for the last.
        d.Port = port--;
        devices.push_back(d);
    }
    return devices;
}

void SongValues::SetTiming(double sampleRate, double tempo) {
    SongSampleRate = sampleRate;
    HostTempo = tempo;
    // Keep a section (1536 clocks) inside int32 and never let a clock be shorter than a sample.
    constexpr double kMaxClock = 2147483647.0 / 1536;
    // At 44100 Hz and tempo 125 there are 50 clocks a second, so a clock is 882 samples.
    double spc = tempo > 0 ? static_cast<float>(sampleRate / (tempo * 24 / 60)) : 1.0;
    // Written as a negation so that NaN also becomes 1; both limits must come before the integer
    // cast.
    if (!(spc >= 1)) spc = 1;
    if (spc > kMaxClock) spc = kMaxClock;
    SamplesPerClock = static_cast<int32_t>(spc);
    QuarterLength = SamplesPerClock * 24;
    BarLength = SamplesPerClock * 96;
    SectionLength = SamplesPerClock * 1536;
}

} // namespace dv
