/*
 * Checks how a SysEx body is stored inside a queue record, reading the raw bytes at fixed offsets,
 * and where the size limit lies.
 */
#include "host/audio/QueueEventRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dv {
namespace {

TEST(QueueEventRecord, InlineSysExCarriesTheBodyBehindTheMidiBytes) {
    QueueEventRecord r;
    InitQueueRecord(r);
    FillShortMessage(r, 0x90, 60, 100, 17, 0x10);
    const uint8_t body[] = {'Z', 'Q', 0x01, 0x02}; // F0 'Z' 'Q' 01 02 F7 without its ends
    ASSERT_TRUE(FillInlineSysEx(r, body, 0x00));
    const auto* raw = reinterpret_cast<const uint8_t*>(&r);
    int32_t word;
    // Copying the bytes out reads each 32-bit field without assuming alignment.
    std::memcpy(&word, raw + 0, 4);
    EXPECT_EQ(word, 1);
    std::memcpy(&word, raw + 4, 4);
    EXPECT_EQ(word, 100);
    std::memcpy(&word, raw + 8, 4);
    EXPECT_EQ(word, 0);
    // The four bytes at 24 now hold F0, the first two body bytes and the last argument in place of
    // the note-on.
    EXPECT_EQ(raw[24], 0xF0);
    EXPECT_EQ(raw[25], 'Z');
    EXPECT_EQ(raw[26], 'Q');
    EXPECT_EQ(raw[27], 0x00);
    std::memcpy(&word, raw + 32, 4);
    EXPECT_EQ(word, 4);
    EXPECT_EQ(std::memcmp(raw + 36, body, 4), 0);
}

TEST(QueueEventRecord, BodiesLongerThanTheRecordAreRefused) {
    QueueEventRecord r;
    InitQueueRecord(r);
    std::vector<uint8_t> body(kInlineSysExMaxBody, 0x55);
    ASSERT_TRUE(FillInlineSysEx(r, body, 0x20));
    EXPECT_EQ(r.sysExLength, 64);
    EXPECT_EQ(r.sysExBody[63], 0x55);
    // This makes 65 bytes, one over the limit. The controller message filled in next shows whether
    // the refused call changes the record.
    body.push_back(0x66);
    FillShortMessage(r, 0xB0, 7, 1, 3, 0x20);
    EXPECT_FALSE(FillInlineSysEx(r, body, 0x20));
    EXPECT_EQ(r.midiData[0], 0xB0); // untouched
    EXPECT_EQ(r.deltaFrames, 3);
}

} // namespace
} // namespace dv
