// The slot MIDI queue, the host's MIDI routing and the MIDI inputs.
#include "host/audio/SlotMidiQueue.h"
#include "host/audio/TMidiInput.h"
#include "tests/host/audio/HostTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace dvtest;

// Views event i as the queue's own record, which is right only for lists that came from TakeFrame.
// The result is a reference into the list, not a copy.
const dv::QueueEventRecord& record(vst::VstEvents* events, int32_t i) {
    return *reinterpret_cast<const dv::QueueEventRecord*>(vst::eventAt(events, i));
}

TEST(SlotMidiQueue, SwapsHalvesAndDropsPastCapacity) {
    dv::SlotMidiQueue q;
    // With nothing pushed there is no list at all: callers get null, not a list of zero events.
    EXPECT_EQ(q.TakeFrame(), nullptr);
    for (int32_t i = 0; i < dv::SlotMidiQueue::kCapacity; ++i)
        EXPECT_TRUE(q.PushShort(0x90, i & 0x7F, 1, i, 0x10));
    EXPECT_FALSE(q.PushShort(0x90, 1, 1, 0, 0)) << "the 2049th message of a frame is lost";
    // Read before TakeFrame, because taking the frame is what moves writing to the other half.
    const int32_t half = q.WriteHalf();
    vst::VstEvents* events = q.TakeFrame();
    ASSERT_NE(events, nullptr);
    EXPECT_NE(q.WriteHalf(), half);
    ASSERT_EQ(events->numEvents, dv::SlotMidiQueue::kCapacity);
    EXPECT_EQ(record(events, 5).midiData[1], 5);
    EXPECT_EQ(record(events, 5).deltaFrames, 5);
    EXPECT_EQ(record(events, 5).midiData[3], 0x10);
    EXPECT_EQ(record(events, 5).byteSize, 100);
    // Pushed while the full half is still taken, so it has to land in the other one.
    EXPECT_TRUE(q.PushShort(0x80, 1, 0, 0, 0)) << "the next frame accepts messages again";
    q.FinishFrame();
    events = q.TakeFrame();
    ASSERT_NE(events, nullptr);
    // Just the message pushed after the swap: the one refused at capacity was not kept for later.
    EXPECT_EQ(events->numEvents, 1);
    q.FinishFrame();
    EXPECT_EQ(q.TakeFrame(), nullptr);
}

TEST(SlotMidiQueue, InlineSysExAndItsLimit) {
    dv::SlotMidiQueue q;
    // The body goes in without its F0 and F7 framing bytes.
    const uint8_t body[] = {'Z', 'Q', 1, 2};
    EXPECT_TRUE(q.PushSysEx(body, 0x00));
    std::vector<uint8_t> tooLong(65, 1);
    EXPECT_FALSE(q.PushSysEx(tooLong, 0x00));
    vst::VstEvents* events = q.TakeFrame();
    ASSERT_NE(events, nullptr);
    // The refused 65-byte body leaves no partial event behind.
    ASSERT_EQ(events->numEvents, 1);
    const dv::QueueEventRecord& r = record(events, 0);
    // The short-message bytes hold F0 and the first two body bytes, while the length counts the
    // body alone.
    EXPECT_EQ(r.midiData[0], 0xF0);
    EXPECT_EQ(r.midiData[1], 'Z');
    EXPECT_EQ(r.midiData[2], 'Q');
    EXPECT_EQ(r.sysExLength, 4);
    EXPECT_EQ(std::memcmp(r.sysExBody, body, 4), 0);
}

// The router on a running path (stepped Offline driver, nothing in the slots).
struct Routing : ::testing::Test {
    SteppedHost host;
    // The path must be running, since the router queues nothing while EngineRunning is false.
    void SetUp() override { ASSERT_TRUE(host.start()); }
    std::vector<dv::QueueEventRecord> drain() {
        std::vector<dv::QueueEventRecord> out;
        if (vst::VstEvents* e = host.core->Queue.TakeFrame()) {
            // Records are copied out before FinishFrame hands the half back, so tests may keep
            // them. An empty queue gives an empty vector.
            for (int32_t i = 0; i < e->numEvents; ++i) out.push_back(record(e, i));
            host.core->Queue.FinishFrame();
        }
        return out;
    }
};

TEST_F(Routing, RunningStatusPerPortAndDroppedSystemMessages) {
    dv::HostMidi& m = host.core->Midi;
    // The status is in the lowest byte: 0x403C90 is 90 3C 40, a note on for note 3C at velocity
    // 40.
    m.HostMidiIn(0x403C90, 0x10, 1); // note on, port 1
    m.HostMidiIn(0x003E40, 0x10, 1); // running status: 40 3E -> 90 40 3E
    m.HostMidiIn(0x0000F6, 0x10, 1); // tune request: dropped
    m.HostMidiIn(0x0000FE, 0x10, 1); // active sensing: dropped
    m.HostMidiIn(0x0000FA, 0x20, 1); // start: queued
    m.HostMidiIn(0x00007F, 0x30, 2); // running status on a port without one: dropped
    const auto events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].midiData[0], 0x90);
    EXPECT_EQ(events[1].midiData[1], 0x40);
    EXPECT_EQ(events[1].midiData[2], 0x3E);
    EXPECT_EQ(events[1].midiData[3], 0x10);
    EXPECT_EQ(events[2].midiData[0], 0xFA);
}

TEST_F(Routing, StoppedEngineQueuesNothing) {
    host.core->Path.EngineRunning.store(false);
    host.core->Midi.HostMidiIn(0x403C90, 0, 0);
    const uint8_t body[] = {1, 2};
    host.core->Midi.HostSysExIn(2, body, 0);
    EXPECT_TRUE(drain().empty());
}

// Clocks at 48 per second give 120 beats per minute; smoothing approaches it from below.
TEST_F(Routing, ClockFollowerSetsTheTempo) {
    ScriptedSong song;
    host.core->SetSongPlayer(&song);
    dv::HostMidi& m = host.core->Midi;
    m.ClockFollow.store(true);
    // 48000 / 48 = 1000 samples between clocks. MIDI clock runs at 24 per quarter note, so 48 a
    // second make 2 beats a second, or 120 per minute.
    const int64_t samplesPerClock = 48000 / 48;
    for (double smooth : {0.0, 0.5}) {
        m.SetTempoSmooth(smooth);
        std::vector<double> tempi;
        for (int i = 0; i < 12; ++i) {
            // No block is rendered here, so the song's counter is moved by hand before each clock
            // to give the follower its time.
            song.counter += samplesPerClock;
            m.QueueSequencerMidi(0xF8, 0x00, 0);
            tempi.push_back(host.core->Vst.Tempo());
        }
        if (smooth == 0.0) {
            // The first reading is left out, as a single clock has no interval before it to
            // measure.
            for (size_t i = 1; i < tempi.size(); ++i) EXPECT_NEAR(tempi[i], 120.0, 1e-9);
        } else {
            // Starts at 2 because each reading is compared with the one before, and reading 0 is
            // again left out.
            for (size_t i = 2; i < tempi.size(); ++i) {
                EXPECT_LE(tempi[i], 120.0 + 1e-9);
                EXPECT_GE(tempi[i], tempi[i - 1] - 1e-9);
            }
            EXPECT_NEAR(tempi.back(), 120.0, 0.1);
        }
    }
    m.SetTempoSmooth(1.0);
    EXPECT_LT(m.TempoSmooth(), 1.0) << "1 would give tempo 0";
    // Clocks on a port above 3 have their own table entries.
    song.counter += samplesPerClock;
    // The port is the high nibble, so 0xF0 is port 15, the entry read back below.
    m.QueueSequencerMidi(0xF8, 0xF0, 0);
    EXPECT_GE(m.ClockRate(15), 0.0);
    EXPECT_TRUE(drain().empty()) << "clocks are not queued";
}

// 0xF1 is a song-sync command only from the input the configuration names; time code passes none.
TEST_F(Routing, SongSyncOnlyFromTheNamedInput) {
    dv::HostMidi& m = host.core->Midi;
    m.HostMidiIn(0x0001F1, 0x00, 0);
    host.core->ProcessCommands();
    EXPECT_TRUE(host.shown.syncs.empty());
    // The last argument of HostMidiIn is the input's number. With 2 named, the same message from
    // input 0 must still be ignored.
    m.SyncInput.store(2);
    m.HostMidiIn(0x0001F1, 0x00, 0);
    m.HostMidiIn(0x0003F1, 0x00, 2);
    host.core->ProcessCommands();
    ASSERT_EQ(host.shown.syncs.size(), 1u);
    // The pair is the port and the data byte: 0x0003F1 carries 3, and the port 0 comes from the
    // port byte, not from input number 2.
    EXPECT_EQ(host.shown.syncs[0], std::make_pair(0, 3));
    EXPECT_TRUE(drain().empty());
}

TEST(TMidiInput, SysExLengthsAndFraming) {
    SteppedHost host;
    ASSERT_TRUE(host.start());
    const int32_t device = host.midi.AddPort("Keys");
    dv::TMidiInput input(host.midi, 0);
    ASSERT_EQ(input.DeviceNames(), std::vector<std::string>{"Keys"});
    input.Handler = &host.core->Midi;
    input.PortNibble.store(0x10);
    input.Open(device);
    auto out = host.midi.CreateOutput();
    std::string error;
    ASSERT_TRUE(out->Open(device, error)) << error;

    struct Case {
        size_t size;
        bool delivered;
    };
    // F0 and F7 take two bytes, so 66 leaves the largest body of 64 and 67 leaves 65, one too
    // many. Two bytes are an empty body, which is still delivered with length 0; a lone F0 is not
    // a whole message.
    for (const Case c : {Case{66, true}, Case{67, false}, Case{2, true}, Case{1, false}}) {
        std::vector<uint8_t> message(c.size, 0x11);
        message[0] = 0xF0;
        // In a one-byte message the last byte is also the first, and writing F7 would overwrite
        // the F0.
        if (c.size > 1) message.back() = 0xF7;
        out->SendLong(message.data(), message.size());
        vst::VstEvents* events = host.core->Queue.TakeFrame();
        EXPECT_EQ(events != nullptr, c.delivered) << c.size;
        if (events != nullptr) {
            EXPECT_EQ(record(events, 0).sysExLength, static_cast<int32_t>(c.size) - 2);
            EXPECT_EQ(record(events, 0).midiData[3], 0x10);
            // Each delivered frame is finished before the next case, so every TakeFrame sees only
            // its own message.
            host.core->Queue.FinishFrame();
        }
    }
    EXPECT_TRUE(out->SendShort(0x7F3C90));
    vst::VstEvents* events = host.core->Queue.TakeFrame();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(record(events, 0).midiData[2], 0x7F);
    host.core->Queue.FinishFrame();
    input.Close();
    input.Close(); // closing a closed input does nothing
    // Sending still succeeds because the port itself remains, but the closed input passes nothing
    // on to the queue.
    EXPECT_TRUE(out->SendShort(0x7F3C90));
    EXPECT_EQ(host.core->Queue.TakeFrame(), nullptr);
    // Only one port was added, so 7 names no device and opening it throws.
    EXPECT_THROW(input.Open(7), std::runtime_error);
}

} // namespace
