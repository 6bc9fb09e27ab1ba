// Parameter messages with a numeric address write the part's bound voices through the one
// voice-parameter table; the controller rows' part buttons and banks.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/auxeditors/MultiEditorModel.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "tests/engine/auxeditors/AuxTestKit.h"

namespace mv {
namespace {

std::vector<uint8_t> NumericMessage(uint8_t hi, uint8_t lo, uint8_t lane, char type, uint32_t raw) {
    std::vector<uint8_t> m{hi, lo, lane, uint8_t(type)};
    for (int g = 0; g < 5; ++g) m.push_back(uint8_t((raw >> (7 * g)) & 127));
    return m;
}

// A part with three bound voices (indices 0..2) whose trims start at a marker.
struct ThreeVoices {
    ThreeVoices() {
        patch->LastVoice = 2;
        for (int i = 0; i < 3; ++i) {
            voices.push_back(std::make_unique<XVoice>());
            for (float& t : voices.back()->TrimMod) t = kUntouched;
            patch->BoundVoices[i] = voices.back().get();
        }
    }
    // The four trims of every voice, voice by voice.
    std::vector<float> trims() const {
        std::vector<float> all;
        for (const auto& v : voices) all.insert(all.end(), std::begin(v->TrimMod), std::end(v->TrimMod));
        return all;
    }
    int32_t apply(const std::vector<uint8_t>& bytes) {
        const auto m = DecodeParameterMessage(bytes.data(), int32_t(bytes.size()));
        return m ? ApplyVoiceParameter(*patch, *m) : -1;
    }
    static constexpr float kUntouched = 7.5f;
    mvtest::PatchPtr patch = mvtest::NewPart();
    std::vector<std::unique_ptr<XVoice>> voices;
};

TEST(MultiEditorVoiceParams, IdsOneToFourNameTheVoicesFourTrims) {
    for (int32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(VoiceParameterOffset(id), int32_t(offsetof(XVoice, TrimMod)) + 4 * (id - 1)) << id;
    for (int32_t id : {0, -1, 5, 129, 16383, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(VoiceParameterOffset(id), 0) << id;
}

TEST(MultiEditorVoiceParams, LaneByteChoosesTheVoices) {
    const float u = ThreeVoices::kUntouched;
    struct Case {
        uint8_t lo, lane;
        char type;
        uint32_t raw;
        int32_t written;
        std::vector<float> trims;
    } cases[] = {
        // every bound voice, single into Mod2
        {2, 0, 'S', std::bit_cast<uint32_t>(-0.25f), 3, {u, -0.25f, u, u, u, -0.25f, u, u, u, -0.25f, u, u}},
        // voice 2 (lane byte 3), single into Mod4
        {4, 3, 'S', std::bit_cast<uint32_t>(0.5f), 1, {u, u, u, u, u, u, u, u, u, u, u, 0.5f}},
        // voice 0, an integer's bits into Mod1
        {1, 1, 'I', 7, 1, {std::bit_cast<float>(7), u, u, u, u, u, u, u, u, u, u, u}},
    };
    for (const Case& c : cases) {
        ThreeVoices part;
        EXPECT_EQ(part.apply(NumericMessage(0, c.lo, c.lane, c.type, c.raw)), c.written) << int(c.lo);
        const std::vector<float> got = part.trims();
        ASSERT_EQ(got.size(), c.trims.size());
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(c.trims[k]))
                << "id " << int(c.lo) << " lane " << int(c.lane) << " cell " << k;
    }
}

// Messages from outside: none of these writes anything or reads beyond its bytes.
TEST(MultiEditorVoiceParams, HostileMessagesWriteNothing) {
    const uint32_t half = std::bit_cast<uint32_t>(0.5f);
    const std::vector<std::vector<uint8_t>> hostile = {
        NumericMessage(0, 1, 0, 'X', half),    // other type
        NumericMessage(0, 1, 0, 0, half),      // type 0
        NumericMessage(0, 0, 0, 'S', half),    // id 0
        NumericMessage(0, 5, 0, 'S', half),    // id 5
        NumericMessage(0x1F, 0x7F, 0, 'I', 1), // id 4095
        NumericMessage(0x20, 1, 0, 'I', 1),    // a name, not an id
        NumericMessage(0, 1, 0xFF, 'S', half), // lane $FF
        NumericMessage(0, 1, 4, 'S', half),    // voice 3 of 0..2
        NumericMessage(0, 1, 200, 'S', half),  // far beyond
        NumericMessage(0, 1, 0, 'S', std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN())),
        NumericMessage(0, 1, 0, 'S', std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity())),
        NumericMessage(0, 1, 0, 'S', std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity())),
        NumericMessage(0, 1, 0, 'S', 0xFFFFFFFFu), // a NaN pattern, all groups full
        {0, 1},                                    // no lane byte
        {0, 1, 0, 'S', 1, 2},                      // a value cut short
        {},
    };
    for (size_t k = 0; k < hostile.size(); ++k) {
        ThreeVoices part;
        const auto& bytes = hostile[k];
        // An exact-size copy: a read past the end shows under ASan.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        const auto m = DecodeParameterMessage(exact.get(), int32_t(bytes.size()));
        if (m) {
            EXPECT_EQ(ApplyVoiceParameter(*part.patch, *m), 0) << k;
        }
        for (float t : part.trims()) EXPECT_EQ(t, ThreeVoices::kUntouched) << k;
    }
    // A named message never reaches the voices, however it reads.
    ThreeVoices part;
    ParameterMessage named;
    named.Name = "Osc.Level";
    named.Id = 1;
    named.Type = 'S';
    named.Single = 1.0f;
    EXPECT_EQ(ApplyVoiceParameter(*part.patch, named), 0);
    for (float t : part.trims()) EXPECT_EQ(t, ThreeVoices::kUntouched);
}

TEST(MultiEditorVoiceParams, AMissingVoiceInTheListIsSkipped) {
    ThreeVoices part;
    part.patch->BoundVoices[1] = nullptr;
    EXPECT_EQ(part.apply(NumericMessage(0, 3, 0, 'S', std::bit_cast<uint32_t>(1.0f))), 2);
    EXPECT_EQ(part.voices[0]->TrimMod[2], 1.0f);
    EXPECT_EQ(part.voices[1]->TrimMod[2], ThreeVoices::kUntouched);
    EXPECT_EQ(part.voices[2]->TrimMod[2], 1.0f);
}

TEST(MultiEditorRows, PartButtonsMoveTheRowStartsAndBanksStayInTheColumns) {
    struct Case {
        int32_t v, current;
        bool alt;
        int32_t next;
    } starts[] = {
        {1, 0, false, 19}, {1, 18, false, 19}, {1, 19, false, 0},  {8, 40, true, 1},    {1, 19, true, 1},
        {9, 0, false, 31}, {9, 31, false, 50}, {9, 49, false, 50}, {16, 50, false, 31}, {9, 31, true, 32},
        {9, 32, true, 50}, {0, 5, false, 5},   {17, 5, false, 5},
    };
    for (const Case& c : starts)
        EXPECT_EQ(RowStartAfterPartButton(c.v, c.current, c.alt), c.next) << c.v << " from " << c.current;
    // Where the knobs start: two parts' 18 bindings (eight parts), one part's 9, an empty list.
    struct Position {
        int32_t start, size, position;
    } positions[] = {
        {0, 18, 0}, {1, 18, 1}, {17, 18, 17}, {18, 18, 0}, {19, 18, 0}, {31, 18, 0}, {32, 18, 0}, {50, 18, 0},
        {1, 9, 1},  {8, 9, 8},  {9, 9, 0},    {19, 9, 0},  {0, 0, 0},   {19, 0, 0},  {-1, 18, 0},
    };
    for (const Position& c : positions)
        EXPECT_EQ(RowPositionOfStart(c.start, c.size), c.position) << c.start << " in " << c.size;
    struct Bank {
        int32_t q, columns, offset;
    } banks[] = {
        {0, 4, 0},  {1, 4, 0},  {3, 4, 0},   {0, 16, 0},  {1, 16, 8},
        {2, 16, 8}, {3, 16, 8}, {2, 24, 16}, {3, 24, 16},
    };
    for (const Bank& b : banks) EXPECT_EQ(BankOffset(b.q, b.columns), b.offset) << b.q << " of " << b.columns;
}

} // namespace
} // namespace mv
