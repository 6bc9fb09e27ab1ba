// Level 3, events: events at every frame of a block, at its last frame and beyond it, events of odd
// sizes, note-offs wherever they fall, all-notes-off and the sustain pedal.
#include "tools/vsthost/validate/CheckSupport.h"

#include <cstring>
#include <memory>

namespace vsthost::validate {

namespace {

constexpr int32_t kBlock = 64;

// Events stamped from the first frame to the last and beyond, notes starting and ending at each.
std::vector<vst::VstMidiEvent> everyFrame() {
    std::vector<vst::VstMidiEvent> events;
    for (int32_t f = 0; f + 1 < kBlock; f += 2) {
        const int key = 36 + f / 2;
        events.push_back(midiEvent(0x90, key, 90, f));
        events.push_back(midiEvent(0x80, key, 0, f + 1));
    }
    events.push_back(midiEvent(0x90, 90, 90, kBlock - 1)); // at the last frame, ended below
    events.push_back(midiEvent(0xB0, 1, 64, kBlock - 1));
    return events;
}

Outcome positions(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, kBlock, failure)) return failure;
    OutputScan scan;
    for (int round = 0; round < 8; ++round) {
        host.sendEvents(everyFrame());
        host.process(kBlock, scan);
        // Beyond the block: a host with a late event, or one that stamps events by its own clock.
        host.sendEvents({midiEvent(0x80, 90, 0, kBlock), midiEvent(0x90, 91, 80, kBlock + 37),
                         midiEvent(0x80, 91, 0, 1 << 20), midiEvent(0xE0, 0, 64, 1 << 30)});
        host.process(kBlock, scan);
        host.process(kBlock / 2, scan); // and a short block after them
    }
    host.sendEvents({midiEvent(0xB0, 123, 0)});
    host.render(0.2, {}, scan);
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass("events at each of 64 frames, at the last, and up to 2^30 frames beyond");
}

// A baseline: the chord held and released with note-offs at frame 0. Returns the held peak, or a
// skip when the plug-in is silent or its notes do not end anyway.
bool baseline(TestHost& host, const CheckContext& context, float& heldPeak, Outcome& outcome) {
    if (!startInstance(host, context, 44100.0, kBlock, outcome)) return false;
    OutputScan scan;
    scan.merge(holdChord(host, 0.3));
    heldPeak = scan.peak;
    if (!scan.clean()) {
        outcome = Outcome::fail("while held: " + scan.faults());
        return false;
    }
    if (heldPeak < kSoundPeak) {
        outcome = silentSkip("note endings");
        return false;
    }
    host.sendEvents(chordOff());
    OutputScan tail;
    if (!rendersToSilence(host, heldPeak, 10.0, tail)) {
        outcome = Outcome::skip("the chord still sounds 10 s after plain note-offs: endings not measurable");
        return false;
    }
    return true;
}

Outcome noteOffs(const CheckContext& context) {
    float heldPeak = 0.0f;
    Outcome outcome;
    // The instance of the baseline plays every case: each starts once the last has fallen silent.
    TestHost host;
    if (!baseline(host, context, heldPeak, outcome)) return outcome;
    struct Case {
        const char* what;
        int32_t offFrame;
    };
    static const Case kCases[] = {
        {"note-offs at the last frame of a block", kBlock - 1},
        {"note-offs stamped just beyond the block", kBlock},
        {"note-offs stamped far beyond the block", kBlock * 40},
    };
    for (const Case& c : kCases) {
        OutputScan scan;
        scan.merge(holdChord(host, 0.3));
        // Seventeen controllers at the same frame first: a queue that holds 16 per frame spills.
        std::vector<vst::VstMidiEvent> events;
        for (int k = 0; k < 17; ++k) events.push_back(midiEvent(0xB0, 1, k, c.offFrame));
        for (const auto& e : chordOff(c.offFrame)) events.push_back(e);
        host.sendEvents(events);
        if (!rendersToSilence(host, heldPeak, 10.0, scan))
            return Outcome::fail(std::string(c.what) + ": the chord still sounds 10 s later");
        if (!scan.clean()) return Outcome::fail(std::string(c.what) + ": " + scan.faults());
    }
    return Outcome::pass("the chord ends after note-offs at the last frame, just and far beyond the block");
}

// Records of any size and type, built by hand.
struct RawEvents {
    std::vector<std::unique_ptr<unsigned char[]>> records;
    std::vector<std::vector<unsigned char>> dumps;
    std::vector<vst::VstEvent*> pointers;

    vst::VstEvent* add(size_t bytes, int32_t type, int32_t byteSize) {
        records.push_back(std::make_unique<unsigned char[]>(bytes));
        auto* e = reinterpret_cast<vst::VstEvent*>(records.back().get());
        e->type = type;
        e->byteSize = byteSize;
        pointers.push_back(e);
        return e;
    }
    void sysex(size_t length) {
        auto* e = reinterpret_cast<vst::VstMidiSysexEvent*>(
            add(sizeof(vst::VstMidiSysexEvent), vst::kVstSysExType, sizeof(vst::VstMidiSysexEvent) - 8));
        dumps.emplace_back(std::max<size_t>(length, 1), 0x11);
        if (length >= 2) {
            dumps.back().front() = 0xF0;
            dumps.back().back() = 0xF7;
        }
        e->dumpBytes = static_cast<int32_t>(length);
        e->sysexDump = reinterpret_cast<char*>(dumps.back().data());
    }
    void send(TestHost& host) {
        std::vector<intptr_t> storage(2 + pointers.size(), 0);
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(pointers.size());
        if (!pointers.empty())
            std::memcpy(storage.data() + 2, pointers.data(), pointers.size() * sizeof(void*));
        host.dispatch(vst::effProcessEvents, 0, 0, list);
    }
};

Outcome sizes(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    OutputScan before, scan;
    before.merge(holdChord(host, 0.2));
    scan.merge(releaseChord(host, 0.3));

    RawEvents none; // an empty list
    none.send(host);
    RawEvents odd;
    odd.add(sizeof(vst::VstMidiEvent), vst::kVstMidiType, 0); // a MIDI event that claims no bytes
    auto* big = reinterpret_cast<vst::VstMidiEvent*>(odd.add(4096, vst::kVstMidiType, 4096 - 8));
    big->midiData[0] = static_cast<char>(0x90);
    big->midiData[1] = 72;
    big->midiData[2] = 0; // a note-on of velocity 0 is a note-off
    odd.add(sizeof(vst::VstMidiEvent), vst::kVstMidiType, sizeof(vst::VstMidiEvent) - 8); // status byte 0
    odd.add(64, 99, 56); // a type no one knows
    odd.sysex(0);
    odd.sysex(2);
    odd.sysex(1 << 20);
    odd.send(host);
    host.render(0.2, {}, scan);

    OutputScan after;
    after.merge(holdChord(host, 0.2));
    scan.merge(releaseChord(host, 0.2));
    scan.merge(before);
    scan.merge(after);
    if (!scan.clean()) return Outcome::fail(scan.faults());
    if (before.peak >= kSoundPeak && after.peak < before.peak * 0.01f)
        return Outcome::fail("silent after the odd events (the chord peaked at " +
                             std::to_string(before.peak) + " before, " + std::to_string(after.peak) +
                             " after)");
    return Outcome::pass("an empty list, MIDI of 0 and 4096 bytes, an unknown type, SysEx of 0, 2 and 1 MiB");
}

Outcome allNotesOff(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    OutputScan scan;
    scan.merge(holdChord(host, 0.3));
    if (scan.peak < kSoundPeak) return silentSkip("all-notes-off");
    const float heldPeak = scan.peak;
    host.sendEvents({midiEvent(0xB0, 123, 0, 17)});
    if (!rendersToSilence(host, heldPeak, 10.0, scan))
        return Outcome::fail("the chord still sounds 10 s after all-notes-off (controller 123)");
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass("the chord ends");
}

// The level 0.3 s after the chord's note-offs, with the pedal down or not.
float levelAfterRelease(TestHost& host, bool pedal, OutputScan& scan) {
    scan.merge(holdChord(host, 0.3));
    if (pedal) host.sendEvents({midiEvent(0xB0, 64, 127)});
    host.render(0.05, {}, scan);
    scan.merge(releaseChord(host, 0.3));
    OutputScan later;
    host.render(0.1, {}, later);
    scan.merge(later);
    return later.peak;
}

Outcome sustain(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 256, failure)) return failure;
    OutputScan scan;
    const float released = levelAfterRelease(host, false, scan);
    const float heldPeak = scan.peak;
    if (heldPeak < kSoundPeak) return silentSkip("the sustain pedal");
    if (released > heldPeak * 0.1f)
        return Outcome::skip("the release lasts longer than 0.3 s: the pedal not measurable");
    if (!rendersToSilence(host, heldPeak, 10.0, scan))
        return Outcome::skip("the chord still sounds 10 s after plain note-offs: the pedal not measurable");
    const float pedalled = levelAfterRelease(host, true, scan);
    if (pedalled < std::max(released * 10.0f, kSoundPeak))
        return Outcome::fail("the pedal does not hold the released chord (0.3 s after the note-offs: " +
                             std::to_string(pedalled) + " with the pedal, " + std::to_string(released) +
                             " without)");
    host.sendEvents({midiEvent(0xB0, 64, 0)});
    if (!rendersToSilence(host, heldPeak, 10.0, scan))
        return Outcome::fail("notes held by the pedal still sound 10 s after it is lifted");
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass("the pedal holds the chord and lets it go");
}

} // namespace

void addEventChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"events.positions", 3, "events at every frame, at the last frame and beyond the block", &positions});
    checks.push_back({"events.note-offs", 3,
                      "note-offs at the last frame and beyond the block end their notes", &noteOffs});
    checks.push_back(
        {"events.sizes", 3, "empty lists, zero-length and oversized events, unknown types", &sizes});
    checks.push_back({"events.all-notes-off", 3, "controller 123 ends held notes", &allNotesOff});
    checks.push_back(
        {"events.sustain", 3, "the sustain pedal holds released notes and lets them go", &sustain});
}

} // namespace vsthost::validate
