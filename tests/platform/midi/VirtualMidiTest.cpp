// MIDI messages as the ports hand them on: short-message lengths and packing, and the in-process
// port pairs the host's tests play through.
#include "platform/midi/VirtualMidi.h"
#include "platform/midi/MidiPorts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The lengths are the MIDI standard's: two data bytes for notes and controllers, one for program
// and channel pressure, and for the system common messages as each defines.
TEST(MidiMessages, ShortMessageLengthsFollowTheStatus) {
    const struct {
        uint8_t status;
        int32_t length;
    } rows[] = {{0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2}, {0xCF, 2},
                {0xD3, 2}, {0xE0, 3}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1},
                {0xF8, 1}, {0xFA, 1}, {0xFC, 1}, {0xFE, 1}, {0xFF, 1}, {0xF4, 1}};
    for (const auto& r : rows) EXPECT_EQ(midi::shortMessageLength(r.status), r.length) << int(r.status);
}

TEST(MidiMessages, PackingPutsTheStatusLowAndKeepsZerosAboveShortMessages) {
    const uint8_t note[3] = {0x91, 60, 100};
    EXPECT_EQ(midi::packShortMessage(note, 3), 0x643C91u);
    EXPECT_EQ(midi::packShortMessage(note, 2), 0x3C91u);
    const uint8_t longer[4] = {0xB0, 7, 127, 55};
    EXPECT_EQ(midi::packShortMessage(longer, 4), 0x7F07B0u) << "a fourth byte is no part of it";
}

struct Recorder final : midi::IMidiInputSink {
    void ShortMessage(uint32_t packed) override { shorts.push_back(packed); }
    void SysEx(const uint8_t* data, size_t size) override { sysex.emplace_back(data, data + size); }
    std::vector<uint32_t> shorts;
    std::vector<std::vector<uint8_t>> sysex;
};

TEST(VirtualMidi, APairDeliversToEveryOpenInputOfItsNameOnly) {
    midi::VirtualMidi system;
    ASSERT_EQ(system.AddPort("Keys"), 0);
    ASSERT_EQ(system.AddPort("Pads"), 1);
    EXPECT_EQ(system.InputNames(), (std::vector<std::string>{"Keys", "Pads"}));
    EXPECT_EQ(system.OutputNames(), system.InputNames());

    Recorder a, b, other;
    std::string error;
    auto inA = system.CreateInput(), inB = system.CreateInput(), inOther = system.CreateInput();
    ASSERT_TRUE(inA->Open(0, &a, error)) << error;
    ASSERT_TRUE(inB->Open(0, &b, error)) << error;
    ASSERT_TRUE(inOther->Open(1, &other, error)) << error;
    EXPECT_FALSE(system.CreateInput()->Open(2, &a, error)) << "a device that is not there";

    auto out = system.CreateOutput();
    EXPECT_FALSE(out->SendShort(0x643C90u)) << "sent before opening";
    ASSERT_TRUE(out->Open(0, error)) << error;
    // The bytes beyond a message's length are not sent: the program change arrives with one byte.
    EXPECT_TRUE(out->SendShort(0x7F05C3u));
    EXPECT_TRUE(out->SendShort(0x643C90u));
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(out->SendLong(sysex, sizeof sysex));
    EXPECT_FALSE(out->SendLong(sysex, 0));

    for (const Recorder* r : {&a, &b}) {
        EXPECT_EQ(r->shorts, (std::vector<uint32_t>{0x05C3u, 0x643C90u}));
        ASSERT_EQ(r->sysex.size(), 1u);
        EXPECT_EQ(r->sysex[0], std::vector<uint8_t>(sysex, sysex + sizeof sysex));
    }
    EXPECT_TRUE(other.shorts.empty());
    EXPECT_TRUE(other.sysex.empty());

    // A closed input hears nothing more; the others still do.
    inA->Close();
    EXPECT_FALSE(inA->IsOpen());
    EXPECT_TRUE(out->SendShort(0x407BB0u));
    EXPECT_EQ(a.shorts.size(), 2u);
    EXPECT_EQ(b.shorts.size(), 3u);
}

// The pair's places for inputs are few and fixed (sending reads them without a lock): once they are
// taken an open is refused with a reason, and a closed input frees its place.
TEST(VirtualMidi, APairRefusesInputsBeyondItsPlacesUntilOneCloses) {
    midi::VirtualMidi system;
    system.AddPort("Keys");
    Recorder r;
    std::string error;
    std::vector<std::unique_ptr<midi::MidiInputPort>> inputs;
    while (inputs.size() < 64) {
        inputs.push_back(system.CreateInput());
        if (!inputs.back()->Open(0, &r, error)) break;
    }
    ASSERT_LT(inputs.size(), 64u) << "every open succeeded";
    EXPECT_GE(inputs.size(), 3u) << "no two inputs on one pair";
    EXPECT_EQ(error, "the MIDI input is opened too often");
    auto& refused = inputs.back();
    EXPECT_FALSE(refused->IsOpen());
    inputs[1]->Close();
    EXPECT_TRUE(refused->Open(0, &r, error)) << error;
}

} // namespace
