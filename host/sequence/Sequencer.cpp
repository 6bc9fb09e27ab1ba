/*
 * Loads a song and its track files, compiles the tracks into events timed in samples, and plays
 * them sample by sample to internal or system MIDI devices. A song goes from loaded through
 * started to running, and from there to paused, finished or none; RunSong takes these steps in
 * order. Commands wait a limited time for songLock_, while the tick gives up at once when the lock
 * is taken. Both sides also share state_, which is checked again for every sample, so a command
 * that could not get the lock can still end playback. The tick leaves its position in atomics for
 * the display texts.
 */
#include "host/sequence/Sequencer.h"

#include "common/IniFiles.h"
#include "host/sequence/SeqTime.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/SongFiles.h"
#include "host/sequence/TrackText.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace dv {

namespace {

constexpr auto kChangeWait = std::chrono::milliseconds(1000);
// The tempo when the host reports 0 and the song's BPM is missing, not above zero or not finite.
constexpr double kDefaultTempo = 125;

// Cut to 32 bits, the count wraps after about 49.7 days; differences taken in uint32_t stay right
// across one wrap.
uint32_t tickCountMs() {
    using namespace std::chrono;
    const auto ms =
        static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    return ms != 0 ? ms : 1; // 0 means "not stopped"
}

// An empty folder stays empty, so a file name added to it stays relative instead of becoming a
// path from the root.
std::string withSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

// Song and track files are text: a NUL or another control character (save tab, line ends, form
// feed and the old end-of-file mark) says the file is something else, a recording or a program.
bool looksBinary(std::string_view bytes) {
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20, so accented text would count as binary.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && u != 0x1A) return true;
    }
    return false;
}

// Names of Device1 to Device5 when the device list gives none; later devices default to an empty
// name.
const char* const kDefaultDeviceNames[] = {"MV", "KV", "DV", "01", "02"};

} // namespace

// Tries the song in steps of 1 ms for at most kChangeWait (a plain mutex, so that the thread
// checker sees every hand-over).
bool Sequencer::waitForSong(std::unique_lock<std::mutex>& lock) {
    // The lock must come in deferred. The first try is made at once, so a free song costs no
    // sleep; on true the caller owns the lock, on false it must not touch the song.
    const auto until = std::chrono::steady_clock::now() + kChangeWait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Sequencer::Sequencer(ISequencerHost& host, CompileOptions compile) : host_(host), compile_(compile) {
    startTick_.store(tickCountMs());
    cues_.ResetCueDisplay();
}

// The host stops the song before it goes; by now its queues may be gone, so nothing is sent.
Sequencer::~Sequencer() = default;

// ---- loading ----

void Sequencer::LoadSong(const std::string& fileName, double sampleRate) {
    std::unique_lock lock(songLock_, std::defer_lock);
    if (!waitForSong(lock)) {
        // The song cannot be freed without the lock, but this state makes a running tick leave its
        // loop before the next sample.
        state_.store(kSongNone);
        host_.ShowSongError("The sequencer is busy: " + fileName);
        return;
    }
    // Needed before loading, because loadOrThrow appends to tracks_ and expects the tables of the
    // last song to be empty. It also ends the old song's notes while its outputs are still open.
    stopLocked();
    holdsSong_ = true;
    // The test above zero also turns NaN away, and isfinite turns infinity away.
    songSampleRate_ = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 44100;
    try {
        loadOrThrow(fileName);
    } catch (const std::exception& e) {
        // A failed load may leave some tracks compiled and outputs open; this drops them all. The
        // path is kept, so RunSong can try again.
        stopLocked();
        host_.ShowSongError(e.what());
        return;
    }
    // A song with sections of its own but no track section is not an error: it is let go without a
    // message.
    if (tracks_.empty()) {
        stopLocked();
        return;
    }
    songLengthText_ = FormatPosition(song_.SongLength, song_.SamplesPerClock) + " [" +
                      FormatMinutes(song_.SongLength, songSampleRate_) + "]";
    // Room for every procedure a track may run at once: each runs at most once.
    for (size_t k = 0; k < tracks_.size(); ++k) {
        size_t procedures = 0;
        for (const TEvent& e : tracks_[k].Events)
            if (e.Procedure) ++procedures;
        // playEvent adds a procedure only below this capacity, so the list does not allocate
        // memory during the tick.
        trackStates_[k].Procedures.reserve(procedures);
    }
    // Stored last and with release order, so a thread that reads this state with acquire also sees
    // the finished tables.
    state_.store(kSongLoaded, std::memory_order_release);
}

// Gives each device its port: a named device gets the system output found for it, an unnamed one
// is internal and counts down from -1. With no list there are five internal devices on ports -1 to
// -5, which deviceSend turns into 0x00, 0x10, up to 0x40.
void Sequencer::readDevices(const mv::XIniFile& list) {
    const int32_t count = std::clamp(list.ReadInteger("Devices", "Count", 5), 0, kMaxDevices);
    song_.Devices.clear();
    deviceStates_.assign(static_cast<size_t>(count), DeviceState{});
    int32_t nextInternal = -1;
    for (int32_t n = 1; n <= count; ++n) {
        const std::string section = "Device" + std::to_string(n);
        TDevice d;
        d.DeviceName = std::string(os::trimmed(list.ReadString(section, "Device", "")));
        d.Name = list.ReadString(section, "Name", n <= 5 ? kDefaultDeviceNames[n - 1] : "");
        d.AltName = list.ReadString(section, "AltName", d.Name);
        // Without an entry, the clock is on for named outputs and off for internal devices.
        d.Clock = list.ReadBool(section, "Clock", !d.DeviceName.empty());
        d.NoteOffStyle = list.ReadBool(section, "NoteOff", false);
        if (d.DeviceName.empty()) {
            d.Port = nextInternal--;
        } else {
            midi::MidiSystem* system = host_.MidiOutputs();
            const int32_t port = system != nullptr ? SongMidiOut::FindOutput(*system, d.DeviceName) : -1;
            // -255 marks an output that was not found. It is no error yet: loading fails only when
            // a track uses the device, so an unplugged output nobody plays does no harm.
            d.Port = port >= 0 ? port : -255;
        }
        deviceStates_[static_cast<size_t>(n - 1)].Clock = d.Clock;
        song_.Devices.push_back(std::move(d));
    }
}

void Sequencer::loadOrThrow(const std::string& fileName) {
    if (fileName.empty() || !os::fileExists(fileName)) throw SequenceError("Invalid Song: " + fileName);
    // Remembered before the file is read, so a song that fails further on can be tried again with
    // RunSong.
    songPath_ = fileName;
    songFolder_ = withSeparator(os::folderOf(fileName));

    // The device list: "<song>.Ini", else "SekvoLab.Ini" beside the song; else all defaults.
    const mv::XIniFile list(DeviceListOf(fileName, songFolder_));
    readDevices(list);

    std::string text;
    if (!os::readFile(fileName, text, kMaxFileBytes)) throw SequenceError("Invalid Song: " + fileName);
    if (looksBinary(text)) throw SequenceError("Invalid Song: " + fileName + " is not a song text");
    mv::XIniFile ini("");
    ini.LoadFromText(text);
    // The text is parsed twice: XIniFile answers reads by section and key, while this document
    // lists the sections and their lines, which the options and the track list need.
    os::IniDocument doc;
    doc.parse(text);

    song_.SongOptions.Clear();
    for (const os::IniDocument::Section& s : doc.sections()) {
        if (!os::equalsNoCase(s.name, "Options")) continue;
        for (const os::IniDocument::Line& l : s.lines) {
            // An option may be a plain line without "=", which then arrives as a value with an
            // empty key; other lines are put together again from both halves.
            std::string line(os::trimmed(l.key.empty() ? l.value : l.key + "=" + l.value));
            if (line.empty() || line[0] == ';' || line.rfind("//", 0) == 0) continue;
            song_.SongOptions.Add(line);
        }
    }
    // Until here songFolder_ was the song's own folder, used to find the device list; from here on
    // it is where the track files are looked up.
    songFolder_ = withSeparator(os::toNativePath(ini.ReadString("Song", "Dir", songFolder_)));
    chase_ = ini.ReadBool("Song", "Chase", false);
    // The host's tempo wins over the song's BPM. Only a host that reports 0 gets the song's tempo
    // set.
    double tempo = host_.HostTempo();
    if (tempo == 0) {
        tempo = ini.ReadFloat("Song", "BPM", kDefaultTempo);
        if (!(tempo > 0) || !std::isfinite(tempo)) tempo = kDefaultTempo;
        host_.SetHostTempo(tempo);
    }
    // Written as a negated test so that NaN, which fails every comparison, also ends at the
    // default.
    if (!(tempo > 0) || !std::isfinite(tempo)) tempo = kDefaultTempo;
    song_.SetTiming(songSampleRate_, tempo);
    song_.SongTranspose = ini.ReadInteger("Song", "Transpose", 0);
    song_.HostInstance = host_.HostInstance();
    // Clears the names first, because a song with fewer tracks would otherwise leave names of the
    // last one standing.
    for (int32_t k = 0; k < kPartNames; ++k) host_.SetPartName(k, "");

    std::vector<std::string> sections;
    bool anySection = false;
    for (const std::string& name : doc.sectionNames()) {
        // Counts the song's own sections too, so a file with nothing but those still passes as a
        // song, with no tracks.
        anySection = anySection || !name.empty();
        if (!name.empty() && !IsSongSection(name)) sections.push_back(name);
    }
    // Plain text (notes, a track file chosen by mistake) has no section at all.
    if (!anySection) throw SequenceError("Invalid Song: " + fileName + " is not a song text");
    if (static_cast<int32_t>(sections.size()) > kMaxTracks)
        throw SequenceError("Too Many Tracks: " + std::to_string(sections.size()) + " (at most " +
                            std::to_string(kMaxTracks) + ")");
    tracks_.reserve(sections.size());
    // trackStates_ runs parallel to tracks_: the same index means the same track everywhere in the
    // playback code.
    trackStates_.assign(sections.size(), TrackState{});

    for (const std::string& section : sections) {
        const int32_t number = static_cast<int32_t>(tracks_.size()) + 1;
        TTrack& t = tracks_.emplace_back();
        t.SectionName = section;
        const std::string stored = ini.ReadString(section, "File", "");
        const std::string path = TrackFileOf(stored, songFolder_, section);
        // A file named in the song must exist, even for a muted track. Without a File entry the
        // path comes from the section name, and a missing file just gives a track without text.
        if (!stored.empty() && !os::fileExists(path)) throw SequenceError("Invalid Track: " + path);
        t.FileName = path;
        t.Part = ini.ReadString(section, "Part", "");
        if (number <= kPartNames) host_.SetPartName(number - 1, t.Part.c_str());
        const std::string device = ini.ReadString(section, "Device", "MV");
        // Channels outside 1..16 would spill into the status byte.
        const int32_t channel = std::clamp(ini.ReadInteger(section, "Channel", 1), 1, 16);
        // The device list can redirect one channel of a device: for device MV and channel 3 it is
        // asked for "Device" in section "MV.3". Without an entry the name stands for itself.
        t.DeviceRef = list.ReadString(device + "." + std::to_string(channel), "Device", device);
        // Kept from 0 to 15, since it is combined with the status byte by OR.
        t.Channel = channel - 1;
        t.Offset = ini.ReadInteger(section, "Offset", 0);
        t.Transpose = ini.ReadInteger(section, "Transpose", 0);
        t.Shift = ini.ReadInteger(section, "Shift", 0);
        t.Velocity = ini.ReadInteger(section, "Velocity", 0);
        t.Mute = ini.ReadBool(section, "Mute", false);
        t.Solo = ini.ReadBool(section, "Solo", false);
        if (t.Solo) {
            // Solo overrules a Mute on the same track. The other tracks are muted only in
            // StartSong, so they are still read and compiled here.
            t.Mute = false;
            song_.AnySolo = true;
        }
        for (int32_t n = 0; n < 128; ++n) {
            const int32_t v = ini.ReadInteger(section, "CC" + std::to_string(n), -1);
            // -1 means that the controller is not set. A value of 200 becomes 127, and -5 becomes
            // -1.
            t.InitialCC[static_cast<size_t>(n)] = static_cast<int16_t>(v < 0 ? -1 : std::min(v, 127));
        }
        const int32_t cat = ini.ReadInteger(section, "CAT", -1);
        t.InitialPressure = cat < 0 ? -1 : std::min(cat, 127);

        // The search does not stop at a match, so of several devices with the same name or
        // alternative name the last one is taken.
        t.Device = -1;
        for (size_t d = 0; d < song_.Devices.size(); ++d)
            if (os::equalsNoCase(song_.Devices[d].Name, t.DeviceRef) ||
                os::equalsNoCase(song_.Devices[d].AltName, t.DeviceRef))
                t.Device = static_cast<int32_t>(d);

        std::vector<std::string> lines;
        std::string source;
        // A muted track is not read; it goes to the compiler with no lines, but its device is
        // still checked.
        if (!t.Mute && os::fileExists(path)) {
            if (!os::readFile(path, source, kMaxFileBytes))
                throw SequenceError("Track Too Large: " + path + " (at most " +
                                    std::to_string(kMaxFileBytes >> 20) + " MB)");
            if (looksBinary(source)) throw SequenceError("Invalid Track: " + path + " is not a track text");
            for (int32_t n = 0; n < 128; ++n)
                if (t.InitialCC[static_cast<size_t>(n)] >= 0)
                    lines.push_back("CC" + std::to_string(n) + " " +
                                    std::to_string(t.InitialCC[static_cast<size_t>(n)]));
            if (t.InitialPressure >= 0) lines.push_back("CAT " + std::to_string(t.InitialPressure));
            // The lines put in front for the start values do not come from the file and carry the
            // number 0.
            t.LineNumbers.assign(lines.size(), 0);
            int32_t lineNumber = 0;
            for (const std::string& line : SplitTextLines(source)) {
                PrepareTrackLine(line, lines);
                t.LineNumbers.resize(lines.size(), ++lineNumber);
            }
        }
        if (t.Device < 0) throw SequenceError("Unknown Device: " + t.DeviceRef);
        CompileTrack(song_, t, number, lines, compile_);
        // CompileTrack gets the track writable, so the device index is checked again before it is
        // used on the tables.
        if (t.Device < 0 || t.Device >= static_cast<int32_t>(song_.Devices.size()))
            throw SequenceError("Unknown Device: " + t.DeviceRef);
        const TDevice& dev = song_.Devices[static_cast<size_t>(t.Device)];
        if (dev.Port == -255) throw SequenceError("Unknown Device: " + dev.DeviceName);
        DeviceState& ds = deviceStates_[static_cast<size_t>(t.Device)];
        // Tracks on the same device share one open output: the first track opens it, and later
        // ones find the slot already set.
        if (dev.Port >= 0 && ds.OutSlot < 0) {
            std::string error;
            midi::MidiSystem* system = host_.MidiOutputs();
            ds.OutSlot = system != nullptr ? midiOut_.Open(*system, dev.Port, error) : -1;
            if (ds.OutSlot < 0) throw SequenceError("Error Opening Device: " + dev.Name);
        }
    }
}

// Called with the song locked and state_ already at kSongNone. songSampleRate_ is left alone,
// because RunSong loads the song again with it.
void Sequencer::freeSong() {
    // What the song sent last (its note-offs and stop) still goes out before the outputs close.
    midiOut_.Close();
    // The slots show the procedures' texts: cleared before the procedures go.
    cues_.ResetCueDisplay();
    songLengthText_.clear();
    tracks_.clear();
    trackStates_.clear();
    deviceStates_.clear();
    song_ = SongValues();
    songPath_.clear();
    songFolder_.clear();
    chase_ = false;
    holdsSong_ = false;
}

// ---- transport ----

void Sequencer::StopSong() {
    std::unique_lock lock(songLock_, std::defer_lock);
    if (!waitForSong(lock)) {
        // The tick holds the song past the wait: it keeps it and plays nothing more; the next stop
        // or load frees it.
        state_.store(kSongNone);
        return;
    }
    stopLocked();
}

void Sequencer::stopLocked() {
    const int32_t was = state_.load();
    if (was != kSongNone && was != kSongFinished) {
        // Set before the devices are silenced: silenceDevices leaves out the MIDI Stop while the
        // state is paused, and a paused song that ends still has to send it. A finished song was
        // silenced when it ended.
        state_.store(kSongNone);
        silenceDevices();
    }
    state_.store(kSongNone);
    // A copy, because freeSong clears the member. RunSong passes songPath_ itself to LoadSong by
    // reference, so the path must be back in place before loading goes on to read the file name.
    const std::string path = songPath_;
    freeSong();
    songPath_ = path; // kept for RUN
}

void Sequencer::StartSong() {
    std::unique_lock lock(songLock_, std::defer_lock);
    // Does nothing unless a song is loaded and not yet started, so a second call cannot rewind a
    // song that is playing.
    if (!waitForSong(lock) || state_.load() != kSongLoaded) return;
    host_.SendSyncStart();
    frameOffset_ = 0;
    for (size_t k = 0; k < tracks_.size(); ++k) {
        TTrack& t = tracks_[k];
        TrackState& ts = trackStates_[k];
        // Changes the track itself, so the mute lasts until the song is loaded again. Its events
        // stay: playback steps over them unsent, and they still count toward the song's end.
        if (song_.AnySolo && !t.Solo) t.Mute = true;
        for (TProcedure* p : ts.Procedures) procedureReset(*p);
        ts.Procedures.clear();
        ts.Current = 0;
        ts.LastChannelMessage = 0;
        ts.ArpMode = ArpOff;
        ts.ArpPosition = 0;
        ts.ArpDirection = 1;
        ts.HeldCount = 0;
        if (t.Mute) continue;
        if (song_.StartPosition == 0) {
            for (int32_t n = 0; n < 128; ++n)
                if (t.InitialCC[static_cast<size_t>(n)] >= 0)
                    deviceSend(t.Device,
                               PackMessage(0xB0 | t.Channel, n, t.InitialCC[static_cast<size_t>(n)]));
            if (t.InitialPressure >= 0)
                deviceSend(t.Device, PackMessage(0xD0 | t.Channel, t.InitialPressure));
        }
        if (chase_) {
            // Sends the last controller, pressure and similar messages from before the start
            // position, so the devices begin in a fitting state. No note sounds yet, so note-offs
            // are left out.
            ts.Current = chaseTrack(static_cast<int32_t>(k), 0, song_.StartPosition, false);
        } else {
            // Without chasing, earlier events are skipped unsent. An event exactly at the start
            // position stays and is played.
            while (ts.Current < t.Events.size() && t.Events[ts.Current].Time < song_.StartPosition)
                ++ts.Current;
        }
    }
    // Only the first internal device with a clock keeps it; the clocks of later internal ones are
    // switched off, so the host's queue gets one clock and one Start. Each external output gets
    // its own Start, even with its clock off.
    bool internalClock = false;
    for (size_t d = 0; d < deviceStates_.size(); ++d) {
        DeviceState& ds = deviceStates_[d];
        const bool internal = song_.Devices[d].Port < 0;
        if (internal) {
            ds.StartPending = ds.Clock && !internalClock;
            if (ds.Clock && internalClock) ds.Clock = false;
            if (ds.Clock) internalClock = true;
        } else {
            ds.StartPending = true;
        }
    }
    resetTransport();
    publishPosition();
    cues_.ResetCueDisplay();
    stopTick_.store(0);
    state_.store(kSongStarted, std::memory_order_release);
}

void Sequencer::resetTransport() {
    songPosition_ = song_.StartPosition;
    // The first clock (and Start after it) goes out at the first sample played, ahead of the
    // song's first events.
    clockCountdown_ = 1;
    barCountdown_ = song_.BarLength;
    sectionIndex_ = song_.StartPosition / song_.SectionLength;
    lastBeatPosition_ = 0;
    // A clock is a 24th of a quarter, so instance 0 waits a quarter of a beat and the others an
    // eighth of a clock. With 882 samples per clock that is 5292 or 110 samples.
    startDelay_ = song_.HostInstance != 0 ? song_.SamplesPerClock / 8 : song_.SamplesPerClock * 6;
    // The added one covers the part after the last full section: a length of 250 with sections of
    // 100 gives 3.
    sectionCount_ = song_.SongLength / song_.SectionLength + 1;
    jumpTable_.resize(static_cast<size_t>(sectionCount_), 0);
}

// The state is read again after each step, so one call can load, start and run a song. If loading
// fails, the state is none and nothing further happens. On a running song the call pauses, on a
// paused one it resumes.
void Sequencer::RunSong() {
    if (songPath_.empty()) return;
    int32_t s = state_.load();
    if (s == kSongNone || s == kSongFinished) {
        LoadSong(songPath_, songSampleRate_);
        s = state_.load();
    }
    if (s == kSongLoaded) {
        StartSong();
        s = state_.load();
    }
    if (s == kSongStarted) {
        state_.store(kSongRunning, std::memory_order_release);
    } else if (s == kSongRunning) {
        std::unique_lock lock(songLock_, std::defer_lock);
        if (!waitForSong(lock)) return;
        // The lock keeps the tick out while the notes end. Paused is set first, so that
        // silenceDevices sends no MIDI Stop and does not note a stop time.
        state_.store(kSongPaused, std::memory_order_release);
        silenceDevices();
    } else if (s == kSongPaused) {
        // The position and countdowns were kept, so the next tick goes on where it stopped. Notes
        // ended by the pause are not struck again.
        state_.store(kSongRunning, std::memory_order_release);
    }
}

// Only the command thread reads the path (RUN, loading): the tick never does.
void Sequencer::SongMoved(const std::string& fileName) {
    if (!songPath_.empty()) songPath_ = fileName;
}

void Sequencer::MeasureJumpForward() {
    std::unique_lock lock(songLock_, std::defer_lock);
    if (!waitForSong(lock)) return;
    if (sectionIndex_ < 0 || sectionIndex_ >= static_cast<int32_t>(jumpTable_.size())) return;
    int32_t& j = jumpTable_[static_cast<size_t>(sectionIndex_)];
    // Each call moves the pending jump one section further. The jump waits in the entry of the
    // current section until takeJump uses it at that section's end. With 10 sections, section 3
    // allows at most 6.
    j = std::min(j + 1, sectionCount_ - sectionIndex_ - 1);
    publishPosition();
}

void Sequencer::MeasureJumpBack() {
    std::unique_lock lock(songLock_, std::defer_lock);
    if (!waitForSong(lock)) return;
    if (sectionIndex_ < 0 || sectionIndex_ >= static_cast<int32_t>(jumpTable_.size())) return;
    int32_t& j = jumpTable_[static_cast<size_t>(sectionIndex_)];
    // Jumps count from the end of the current section, so -1 repeats it. From section 3 the limit
    // is -4, which leads to the start of the song.
    j = std::max(j - 1, -sectionIndex_ - 1);
    publishPosition();
}

// ---- the tick ----

void Sequencer::SequencerTick(int32_t count) {
    if (count <= 0 || state_.load(std::memory_order_acquire) != kSongRunning) return;
    // The tick does not wait for the song: if a command holds it, this block plays nothing. The
    // state is read again afterwards, because it may have changed before the lock was gained.
    std::unique_lock lock(songLock_, std::try_to_lock);
    if (!lock.owns_lock() || state_.load(std::memory_order_acquire) != kSongRunning) return;
    struct LeaveTick {
        Sequencer& self;
        // Runs on every way out of the tick. The frame offset goes back to 0, so messages that
        // commands send between ticks do not carry an old place in the block.
        ~LeaveTick() {
            self.frameOffset_ = 0;
            self.publishPosition();
        }
    } leave{*this};
    frameOffset_ = 0;
    const int32_t ff = std::max(1, host_.FastForwardFactor());
    const bool fast = ff > 1;
    // In fast forward one block plays several blocks of song time: a factor of 4 and 512 frames
    // make 2048 steps.
    const int64_t steps = static_cast<int64_t>(ff) * count;
    if (startDelay_ > 0) {
        // The delay is counted in frames of real time, whatever the fast forward. 5292 samples in
        // blocks of 512 use up ten blocks, and the song begins at frame 172 of the eleventh.
        if (startDelay_ > count) {
            startDelay_ -= count;
            return;
        }
        frameOffset_ = startDelay_;
        startDelay_ = 0;
    }
    for (int64_t i = frameOffset_; i < steps && state_.load(std::memory_order_relaxed) == kSongRunning;) {
        if (!playSample(fast)) return;
        ++i;
        // The offset follows the step only within the block. In fast forward, the messages of
        // later steps all go out at the last frame.
        if (i < count) frameOffset_ = static_cast<int32_t>(i);
        // The position has already moved on, so a jump is taken before the first sample of the
        // next section is played.
        if (song_.SectionLength > 0 && songPosition_ % song_.SectionLength == 0) takeJump();
    }
}

// Plays one sample of the song and moves the position on; false means that the song has ended. The
// clock goes out before the tracks' events, so a device that follows it is in step when notes
// arrive.
bool Sequencer::playSample(bool fast) {
    // The test allows for values below 1, since a change of tempo or rate can cut a short
    // countdown to 0.
    if (--clockCountdown_ <= 0) {
        clockCountdown_ = song_.SamplesPerClock;
        for (size_t d = 0; d < deviceStates_.size(); ++d) {
            DeviceState& ds = deviceStates_[d];
            // The clock, then Start with it in the same sample.
            if (ds.Clock) deviceSend(static_cast<int32_t>(d), 0xF8);
            if (ds.StartPending) {
                ds.StartPending = false;
                deviceSend(static_cast<int32_t>(d), 0xFA);
            }
        }
    }
    if (--barCountdown_ <= 0) {
        barCountdown_ = song_.BarLength;
        for (size_t d = 0; d < deviceStates_.size(); ++d) deviceSend(static_cast<int32_t>(d), 0xF2);
    }
    bool finished = true;
    jumpsThisSample_ = 0;
    for (size_t k = 0; k < tracks_.size(); ++k) {
        TTrack& t = tracks_[k];
        TrackState& ts = trackStates_[k];
        const auto track = static_cast<int32_t>(k);
        // Running procedures; one that is done leaves the list and the next moves into its place.
        for (size_t i = 0; i < ts.Procedures.size();) {
            TProcedure& p = *ts.Procedures[i];
            if (procedureTick(track, p)) {
                ++i;
            } else {
                procedureReset(p);
                ts.Procedures.erase(ts.Procedures.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // Looked at before the events are played, so the song ends one sample after its last event
        // at the earliest. Procedures still running do not keep it going.
        if (ts.Current < t.Events.size()) finished = false;
        bool jumped = false;
        // Events whose time is already past are played too, since rescaling can leave an event
        // slightly behind the position.
        while (ts.Current < t.Events.size() && t.Events[ts.Current].Time <= songPosition_ &&
               state_.load(std::memory_order_relaxed) == kSongRunning) {
            TEvent& e = t.Events[ts.Current];
            if (!t.Mute && !playEvent(track, e, fast)) {
                // Leaves before the index moves on, which would skip an event at the new place.
                jumped = true;
                break;
            }
            ++ts.Current;
        }
        if (jumped) {
            // The song moved: every track again from the first, in this same sample.
            finished = true;
            // Wraps around to 0 with the loop's increment. kMaxJumpsPerSample in playEvent keeps
            // these restarts from going on without end.
            k = static_cast<size_t>(-1);
            continue;
        }
        if (arpOn(track)) arpTick(track);
    }
    if (song_.QuarterLength > 0 && songPosition_ % song_.QuarterLength == 0)
        lastBeatPosition_ = songPosition_;
    // Stops at the largest int32 instead of overflowing.
    if (songPosition_ < std::numeric_limits<int32_t>::max()) ++songPosition_;
    sampleCounter_.fetch_add(1, std::memory_order_relaxed);
    if (finished) {
        silenceDevices();
        state_.store(kSongFinished, std::memory_order_release);
        host_.ResetRunCaption();
        return false;
    }
    return true;
}

// Plays one event; false only after a jump, which tells playSample to go through the tracks again.
bool Sequencer::playEvent(int32_t track, TEvent& e, bool fast) {
    TrackState& ts = trackStates_[static_cast<size_t>(track)];
    if (e.Procedure) {
        TProcedure& p = *e.Procedure;
        // An event that meets its own procedure still running starts it afresh. It stays in the
        // list once, which keeps the list within its reserved size.
        if (std::find(ts.Procedures.begin(), ts.Procedures.end(), &p) != ts.Procedures.end()) {
            procedureReset(p);
            procedureTick(track, p);
        } else if (p.Class == ProcedureClass::TJumpProc) {
            // Past the limit a jump is passed over like a played event, so jumps that lead to each
            // other at the same time cannot hang the tick.
            if (jumpsThisSample_ >= kMaxJumpsPerSample) return true;
            ++jumpsThisSample_;
            procedureTick(track, p);
            // The first tick is made at once, in the sample of the event. A procedure that is done
            // after it does not enter the list.
            return false;
        } else if (procedureTick(track, p) && ts.Procedures.size() < ts.Procedures.capacity()) {
            ts.Procedures.push_back(&p);
        }
        return true;
    }
    TTrack& t = tracks_[static_cast<size_t>(track)];
    const int32_t m = e.Message;
    const int32_t s = MessageStatus(m);
    // While the arpeggiator is on, it takes the notes instead of the device. Fast forward drops
    // new notes but still passes note-offs on, so held keys are let go.
    if (ts.ArpMode != ArpOff && s >= 0x80 && s <= 0x9F) {
        if (IsNoteOff(m))
            arpNoteOff(track, m);
        else if (!fast)
            arpNoteOn(track, m);
        return true;
    }
    if (s < 0xF0) ts.LastChannelMessage = m;
    if (s >= 0x80 && s <= 0x9F) {
        // The count belongs to the device, channel and note, so tracks that play the same note
        // there share it.
        int32_t& count = sounding(t.Device, m);
        if (IsNoteOff(m)) {
            // Fast forward strikes no notes, so it sends a note-off only for a note that still
            // sounds from before.
            if (fast && count <= 0) return true;
            if (count > 0) --count;
            deviceSend(t.Device, m);
        } else if (!fast) {
            // Velocity 0 starts no note in MIDI; it is sent but not counted, or a later stop would
            // send a note-off too many.
            if (MessageData2(m) > 0) ++count;
            deviceSend(t.Device, m);
        }
    } else if ((s >= 0xA0 && s <= 0xEF) || (s >= 0xF1 && s <= 0xFE)) {
        deviceSend(t.Device, m);
    } else if (s == 0xF0) {
        deviceSendSysEx(t.Device, e.SysEx);
    }
    return true;
}

int32_t& Sequencer::sounding(int32_t device, int32_t message) {
    // 128 counts for each channel: channel 2, counted from 0, with note 60 is entry 316.
    return deviceStates_[static_cast<size_t>(device)]
        .Sounding[static_cast<size_t>((message & 0x0F) * 128 + MessageData1(message))];
}

// Sends one note-off for every note-on still open, so a note struck twice gets two. Entry 316
// gives back channel 2 and note 60. Unlike silenceDevices it sends no Stop, because the song plays
// on.
void Sequencer::endSoundingNotes() {
    for (size_t d = 0; d < deviceStates_.size(); ++d)
        for (size_t cn = 0; cn < deviceStates_[d].Sounding.size(); ++cn)
            while (deviceStates_[d].Sounding[cn] > 0) {
                --deviceStates_[d].Sounding[cn];
                deviceSend(static_cast<int32_t>(d),
                           PackMessage(0x80 | static_cast<int>(cn / 128), static_cast<int>(cn % 128), 0));
            }
}

// Going forward, the events in between are chased from the current one, and a sounding note ends
// only if its note-off is passed. Going back, all notes end first and each track is chased from
// its beginning. Events at the new position itself are left to be played.
void Sequencer::moveSong(int32_t position, bool forward) {
    if (!forward) endSoundingNotes();
    for (size_t k = 0; k < tracks_.size(); ++k) {
        TrackState& ts = trackStates_[k];
        const TTrack& t = tracks_[k];
        if (!forward) ts.Current = 0;
        if (t.Mute) {
            // A muted track sends nothing, also not on the way.
            while (ts.Current < t.Events.size() && t.Events[ts.Current].Time < position) ++ts.Current;
            continue;
        }
        ts.Current = chaseTrack(static_cast<int32_t>(k), ts.Current, position, forward);
    }
    songPosition_ = position;
}

void Sequencer::takeJump() {
    int32_t j = 0;
    if (sectionIndex_ >= 0 && sectionIndex_ < static_cast<int32_t>(jumpTable_.size())) {
        j = jumpTable_[static_cast<size_t>(sectionIndex_)];
        // Cleared when taken, so a jump happens once; a jump back would otherwise repeat whenever
        // its section ended.
        jumpTable_[static_cast<size_t>(sectionIndex_)] = 0;
    }
    if (j == 0) {
        ++sectionIndex_;
        return;
    }
    // Worked out in 64 bits and then held inside int32. At the end of section 3, with sections of
    // 1000 samples, the position is 4000; a jump of -2 gives 2000, the start of section 2.
    const int64_t target = std::max<int64_t>(int64_t(songPosition_) + int64_t(j) * song_.SectionLength, 0);
    moveSong(static_cast<int32_t>(std::min<int64_t>(target, std::numeric_limits<int32_t>::max())), j > 0);
    sectionIndex_ = songPosition_ / song_.SectionLength;
}

// Walks from event e to the first one at or after position and returns its index. A message kept
// for later replaces an earlier one with the same status byte, so a device gets the latest state
// and not the whole history. With release set, note-offs for sounding notes go out on the way.
size_t Sequencer::chaseTrack(int32_t track, size_t e, int32_t position, bool release) {
    const TTrack& t = tracks_[static_cast<size_t>(track)];
    std::array<int32_t, 96> remembered{}; // by status 0xA0..0xFF; 0 empty
    auto sendRemembered = [&] {
        for (int32_t& m : remembered)
            if (m != 0) {
                deviceSend(t.Device, m);
                m = 0;
            }
    };
    for (; e < t.Events.size() && t.Events[e].Time < position; ++e) {
        const TEvent& ev = t.Events[e];
        // Procedures are not started on the way, so a jump that lies in between is not followed.
        if (ev.Procedure) continue;
        const int32_t s = MessageStatus(ev.Message);
        if ((s >= 0xA0 && s <= 0xEF) || (s >= 0xF1 && s <= 0xF6) || s >= 0xF8) {
            remembered[static_cast<size_t>(s - 0xA0)] = ev.Message;
        } else if (release && IsNoteOff(ev.Message)) {
            int32_t& count = sounding(t.Device, ev.Message);
            if (count > 0) {
                --count;
                // Sent first, so the controllers from before this note-off reach the device ahead
                // of it, as in normal play.
                sendRemembered();
                deviceSend(t.Device, ev.Message);
            }
        }
    }
    sendRemembered();
    return e;
}

// Ends the counted notes one by one, then sends All Notes Off (controller 123) on all 16 channels
// for what was not counted. Callers set state_ first, because a pause must send no Stop.
void Sequencer::silenceDevices() {
    for (size_t d = 0; d < deviceStates_.size(); ++d) {
        DeviceState& ds = deviceStates_[d];
        for (int32_t c = 0; c < 16; ++c) {
            for (int32_t n = 0; n < 128; ++n) {
                int32_t& count = ds.Sounding[static_cast<size_t>(c * 128 + n)];
                while (count > 0) {
                    --count;
                    deviceSend(static_cast<int32_t>(d), PackMessage(0x80 | c, n, 0));
                }
            }
            deviceSend(static_cast<int32_t>(d), PackMessage(0xB0 | c, 123, 0));
        }
        if (state_.load() != kSongPaused) deviceSend(static_cast<int32_t>(d), 0xFC);
    }
    if (state_.load() != kSongPaused) stopTick_.store(tickCountMs());
}

// Sends to an open system output or to the host's queue, by the sign of the port. An unknown
// device, an output not found and one not opened drop the message silently.
void Sequencer::deviceSend(int32_t device, int32_t message) {
    if (device < 0 || device >= static_cast<int32_t>(song_.Devices.size())) return;
    const int32_t port = song_.Devices[static_cast<size_t>(device)].Port;
    if (port >= 0) {
        const int32_t slot = deviceStates_[static_cast<size_t>(device)].OutSlot;
        if (slot >= 0) midiOut_.SendShort(slot, static_cast<uint32_t>(message));
        return;
    }
    if (port == -255) return;
    // The internal number goes into the upper four bits: port -1 gives 0x00, port -3 gives 0x20.
    // The frame offset places the message inside the current block.
    host_.QueueSequencerMidi(static_cast<uint32_t>(message), static_cast<uint8_t>((-port - 1) << 4),
                             frameOffset_);
}

void Sequencer::deviceSendSysEx(int32_t device, const std::vector<uint8_t>& bytes) {
    if (device < 0 || device >= static_cast<int32_t>(song_.Devices.size()) || bytes.size() < 2) return;
    const int32_t port = song_.Devices[static_cast<size_t>(device)].Port;
    if (port >= 0) {
        const int32_t slot = deviceStates_[static_cast<size_t>(device)].OutSlot;
        if (slot >= 0) midiOut_.SendLong(slot, bytes.data(), bytes.size());
        return;
    }
    if (port == -255) return;
    // A system output gets the whole message, the host only what lies between the first and last
    // byte: 8 bytes arrive as 6. The size check above keeps this length from going below 0.
    host_.QueueSequencerSysEx(static_cast<int32_t>(bytes.size() - 2), bytes.data() + 1,
                              static_cast<uint8_t>((-port - 1) << 4));
}

// ---- tempo and rate ----

void Sequencer::SetSongTempo(double tempo) {
    if (!(tempo > 0) || !std::isfinite(tempo)) return;
    std::unique_lock lock(songLock_, std::defer_lock);
    if (!waitForSong(lock)) return;
    const double old = song_.HostTempo;
    if (tempo == old) return;
    song_.HostTempo = tempo;
    host_.SetHostTempo(tempo);
    // Times are in samples, so they grow as the tempo falls: from 120 to 60 the factor is 2. The
    // new tempo must be stored before, since rescale works out the clock from it.
    rescale(old / tempo);
}

void Sequencer::SetSongSampleRate(double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return;
    std::unique_lock lock(songLock_, std::defer_lock);
    if (!waitForSong(lock)) return;
    const double old = songSampleRate_;
    if (rate == old) return;
    songSampleRate_ = rate;
    // The rate is held twice: this one serves the timing of the song, while songSampleRate_
    // outlives it for the next load.
    song_.SongSampleRate = rate;
    rescale(rate / old);
}

// Moves everything measured in samples to the new scale, so the song goes on at the same musical
// place. The caller holds the lock, so no tick sees it half done.
void Sequencer::rescale(double factor) {
    for (TTrack& t : tracks_)
        for (TEvent& e : t.Events) {
            e.Time = ScaleSamples(e.Time, factor);
            if (!e.Procedure) continue;
            procedureStretch(*e.Procedure, 2, factor);
            // A jump's target is a time of the song: it moves with the events around it.
            if (e.Procedure->Class == ProcedureClass::TJumpProc)
                e.Procedure->Counter = ScaleSamples(e.Procedure->Counter, factor);
        }
    for (TrackState& ts : trackStates_) {
        // Procedures in this list also belong to events, so the loop above has already stretched
        // them with 2.
        for (TProcedure* p : ts.Procedures) procedureStretch(*p, 1, factor);
        ts.ArpPeriod = ScaleSamples(ts.ArpPeriod, factor);
        for (HeldNote& h : ts.Held) h.Remaining = ScaleSamples(h.Remaining, factor);
    }
    cues_.Rescale(factor);
    songPosition_ = ScaleSamples(songPosition_, factor);
    clockCountdown_ = ScaleSamples(clockCountdown_, factor);
    barCountdown_ = ScaleSamples(barCountdown_, factor);
    lastBeatPosition_ = ScaleSamples(lastBeatPosition_, factor);
    // The clock's length comes from the rate and the tempo, never from the last one scaled: a
    // tempo that follows a MIDI clock changes with every clock, and truncating each time would
    // shorten the clock until the song raced.
    song_.SetTiming(song_.SongSampleRate, song_.HostTempo);
}

// ---- display ----

void Sequencer::ResetStartTick() {
    startTick_.store(tickCountMs());
}

void Sequencer::SetCueMode(int32_t mode) {
    // Held to 0, 1 or 2 before it is stored, so the colours are updated with a valid mode.
    cueMode_.store(std::clamp(mode, 0, 2), std::memory_order_relaxed);
    cues_.UpdateCueColors(CueMode());
}

// Copies the tick's values for the display, which then needs no lock. The three are stored one by
// one, so a reader may briefly see an old value beside a new one.
void Sequencer::publishPosition() {
    shownBeat_.store(lastBeatPosition_, std::memory_order_relaxed);
    shownSection_.store(sectionIndex_, std::memory_order_relaxed);
    const bool inside = sectionIndex_ >= 0 && sectionIndex_ < static_cast<int32_t>(jumpTable_.size());
    // Outside the table there is no pending jump to show.
    shownJump_.store(inside ? jumpTable_[static_cast<size_t>(sectionIndex_)] : 0, std::memory_order_relaxed);
}

std::string Sequencer::PositionText() const {
    if (state_.load(std::memory_order_acquire) == kSongFinished) return songLengthText_;
    const int32_t beat = shownBeat_.load(std::memory_order_relaxed);
    std::string text =
        FormatPosition(beat, song_.SamplesPerClock) + " [" + FormatMinutes(beat, songSampleRate_) + "]";
    const int32_t j = shownJump_.load(std::memory_order_relaxed);
    if (j != 0) {
        // The target counts from the end of the current section, as in takeJump: section 3 with a
        // jump of 2 shows the start of section 6 after ">".
        const int64_t section =
            std::max<int64_t>(int64_t(shownSection_.load(std::memory_order_relaxed)) + 1 + j, 0);
        text += (j > 0 ? ">" : "<") + FormatPosition(section * song_.SectionLength, song_.SamplesPerClock);
    }
    return text;
}

std::string Sequencer::SequencerStatusText() {
    if (state_.load(std::memory_order_acquire) == kSongNone) return std::string();
    // The elapsed time is an unsigned difference, so it stays right when the tick count wraps.
    return PositionText() + " / " + songLengthText_ + cues_.SlotText(CueDisplay::Key) +
           cues_.SlotText(CueDisplay::Kick) + cues_.SlotText(CueDisplay::Hit) + " * " +
           FormatElapsed(tickCountMs() - startTick_.load(std::memory_order_relaxed));
}

// Gathers the same values as the status text, but as segments for drawing; without a song the line
// is empty.
std::vector<DisplaySegment> Sequencer::DisplayLine() {
    const int32_t state = state_.load(std::memory_order_acquire);
    if (state == kSongNone) return {};
    DisplayLineInput in;
    in.Finished = state == kSongFinished;
    in.PositionText = PositionText();
    in.SongLengthText = songLengthText_;
    in.LastBeatPosition = shownBeat_.load(std::memory_order_relaxed);
    in.QuarterLength = song_.QuarterLength;
    in.CueMode = CueMode();
    in.ElapsedMs = tickCountMs() - startTick_.load(std::memory_order_relaxed);
    return BuildDisplayLine(cues_, in);
}

} // namespace dv
