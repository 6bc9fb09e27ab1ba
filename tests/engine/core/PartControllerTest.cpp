// The part's controller, pressure, pitch-bend, NRPN, program-change and system handlers.
#include "engine/patch/ControlEventQueue.h"
#include <cstring>
#include <vector>

#include "engine/core/PartGuiEvents.h"
#include "engine/dsp/voice/PartVoicing.h"

#include "PartTestSupport.h"

namespace mvtest {
namespace {

// Responses that pass values through unscaled, so the cells show the raw values.
void PlainResponses(mv::XPatch& p) {
    // Row 0 is the factor; rows 2 and 3 are Min and Max, set so wide that no MIDI value, at most
    // 16383, reaches them.
    for (int k = 0; k < 132; ++k) {
        p.ControllerResponse[0][k] = 1.0f;
        p.ControllerResponse[1][k] = 0.0f;
        p.ControllerResponse[2][k] = -1e9f;
        p.ControllerResponse[3][k] = 1e9f;
    }
}

// The cell is an index into ControllerValues: controllers sit at their own number, then pitch bend
// at 128, channel pressure at 129 and the last poly pressure at 130. NRPN n is read at 131 + n and
// the pressure of note n at 258 + n.
struct CellCase {
    const char* what;
    uint8_t messages[3][3]; // up to three messages on channel 1; a zero status ends the list
    int cell;
    float value;
};

TEST(PartControllers, MessagesStoreTheirResponses) {
    // Two data bytes join as MSB * 128 + LSB: bend (0, 64) is 64 * 128 = 8192, the centre, and
    // NRPN data 10 then 3 is 1280 + 3 = 1283. Controller 98 has to come first, as it picks the
    // cell that controllers 6 and 38 write.
    const CellCase cases[] = {
        {"pitch bend (0, 64)", {{0xE0, 0, 64}}, 128, 8192.0f},
        {"pitch bend (127, 127)", {{0xE0, 127, 127}}, 128, 16383.0f},
        {"channel pressure", {{0xD0, 77, 0}}, 129, 77.0f},
        {"poly pressure, last", {{0xA0, 60, 33}}, 130, 33.0f},
        {"poly pressure, per note", {{0xA0, 60, 33}}, 258 + 60, 33.0f},
        {"control change", {{0xB0, 7, 100}}, 7, 100.0f},
        {"an LSB refines its MSB", {{0xB0, 7, 100}, {0xB0, 39, 64}}, 7, 100.0f + 64.0f},
        {"NRPN data entry MSB", {{0xB0, 98, 5}, {0xB0, 6, 10}}, 131 + 5, 1280.0f},
        {"NRPN data entry LSB", {{0xB0, 98, 5}, {0xB0, 6, 10}, {0xB0, 38, 3}}, 131 + 5, 1283.0f},
        {"data bytes above 127 are cut to 7 bits", {{0xB0, 0x80 | 7, 0x80 | 20}}, 7, 20.0f},
    };
    for (const CellCase& c : cases) {
        // A fresh rig for each case keeps an NRPN number or MSB from an earlier case out of the
        // next one.
        PartRig rig(1, 2);
        PlainResponses(rig.patch());
        for (const auto& m : c.messages)
            if (m[0]) rig.send(1, m[0], m[1], m[2]);
        EXPECT_EQ(rig.patch().ControllerValues[c.cell], c.value) << c.what;
    }
}

TEST(PartControllers, ResponseScalesRaisesThenLowers) {
    PartRig rig(1, 2);
    mv::XPatch& p = rig.patch();
    EXPECT_FLOAT_EQ(mv::ControllerResponse(p, 128, 8192.0f), 0.0f); // default pitch bend: -1..1
    EXPECT_FLOAT_EQ(mv::ControllerResponse(p, 7, 127.0f), 1.0f);
    p.ControllerResponse[2][7] = 0.5f; // Min above Max: Max wins, as it is applied last
    p.ControllerResponse[3][7] = 0.25f;
    // The value 0 is raised to Min 0.5, then lowered to Max 0.25; the other order would give 0.5.
    EXPECT_EQ(mv::ControllerResponse(p, 7, 0.0f), 0.25f);

    rig.send(1, 0xB0, 1, 10); // the mod wheel passes its curve first
    EXPECT_FLOAT_EQ(p.ControllerValues[1], 10.0f / 127.0f);
    static uint8_t curves[21 * 128];
    // Row 1 is reversed and the others are the identity, so a 10 that comes out as 117 shows that
    // row 1 was read.
    for (int row = 0; row < 21; ++row)
        for (int v = 0; v < 128; ++v) curves[row * 128 + v] = uint8_t(row == 1 ? 127 - v : v);
    mv::VoiceTables().VelocityCurve = curves;
    // ModWheelCurve is an offset into the table, not a row number: 128 is the start of row 1. The
    // table ends at 21 * 128 = 2688 entries.
    p.ModWheelCurve = 128;
    rig.send(1, 0xB0, 1, 10);
    EXPECT_FLOAT_EQ(p.ControllerValues[1], 117.0f / 127.0f);
    p.ModWheelCurve = 99999; // outside the table: the value passes unchanged
    rig.send(1, 0xB0, 1, 10);
    EXPECT_FLOAT_EQ(p.ControllerValues[1], 10.0f / 127.0f);
    // The table pointer is shared by the whole process, so it is cleared before later tests can
    // read these curves.
    mv::VoiceTables().VelocityCurve = nullptr;
}

TEST(PartControllers, ControllersQueueTheirSourcesAndAFullQueueDropsAndCounts) {
    PartRig rig(1, 2);
    mv::XPatch& p = rig.patch();
    std::vector<int32_t> codes;
    // Draining empties the queue into codes, oldest first, and returns how many entries it handed
    // over.
    auto drain = [&] {
        return mv::DrainControlEvents(p, [&](int32_t code, int32_t) { codes.push_back(code); });
    };
    rig.send(1, 0xB0, 7, 1);
    rig.send(1, 0xE0, 0, 64);
    ASSERT_EQ(mv::PendingControlEvents(p), 2);
    EXPECT_EQ(drain(), 2);
    // A queued code is the source's cell number, hence 128 for pitch bend.
    EXPECT_EQ(codes, (std::vector<int32_t>{7, 128}));
    codes.clear();
    for (int i = 0; i < 1023; ++i) rig.send(1, 0xB0, 7, 1);
    rig.send(1, 0xB0, 8, 1); // the 1024th entry fills the queue
    EXPECT_EQ(mv::PendingControlEvents(p), 1024);
    rig.send(1, 0xB0, 9, 1);
    rig.send(1, 0xB0, 10, 1);
    EXPECT_EQ(mv::PendingControlEvents(p), 1024);
    EXPECT_EQ(mv::DroppedControlEvents(p), 2u) << "the audio thread drops what does not fit, and counts it";
    EXPECT_EQ(drain(), 1024);
    ASSERT_EQ(codes.size(), 1024u);
    // Controllers 9 and 10 came when the queue was full. The newest entry is still 8, so a full
    // queue refuses new entries and does not overwrite old ones.
    EXPECT_EQ(codes.back(), 8) << "the queued entries stay as they were queued";
    rig.send(1, 0xB0, 10, 1);
    EXPECT_EQ(drain(), 1) << "after a drain the queue takes entries again";
}

// Holds a copy of one post, so the checks do not depend on the sender's buffer. The length is the
// one posted, even where the payload is cut to 16 bytes.
struct PostedEvent {
    void* window;
    int32_t kind, value, length;
    uint8_t payload[16];
};
PostedEvent posted[8];
int postedCount = 0;
void RecordPost(void* window, int32_t kind, int32_t value, const void* payload, int32_t length, void*) {
    // Posts past the eighth are not recorded, so postedCount stops at 8.
    if (postedCount >= 8) return;
    PostedEvent& e = posted[postedCount++];
    e = PostedEvent{window, kind, value, length, {}};
    if (payload && length > 0) std::memcpy(e.payload, payload, size_t(length < 16 ? length : 16));
}

// Installs the recorder for one test and puts the previous poster back on every way out, including
// a failed ASSERT. It is declared before the rig, so it is destroyed after it.
struct PosterScope {
    PosterScope() {
        postedCount = 0;
        previous = mv::SetGuiEventPoster(RecordPost);
    }
    ~PosterScope() { mv::SetGuiEventPoster(previous); }
    mv::GuiEventPoster previous;
};

TEST(PartControllers, ProgramChangeGoesToTheEditorWhenAllowed) {
    PosterScope poster;
    PartRig rig(1, 2);
    int window = 0;
    rig.part().EditorForm = &window;
    rig.controller(1, 32, 2);
    EXPECT_EQ(rig.part().BankLsb, 2);
    rig.send(1, 0xC0, 5, 0);
    EXPECT_EQ(postedCount, 0) << "program change is off";
    mv::ProcessValues().ProgramChange = true;
    rig.send(1, 0xC0, 5, 0);
    ASSERT_EQ(postedCount, 1);
    EXPECT_EQ(posted[0].window, &window);
    EXPECT_EQ(posted[0].kind, mv::kGuiProgramChange);
    // The bank LSB is the upper part of the number: 2 * 128 + 5 = 261.
    EXPECT_EQ(posted[0].value, 261);
}

TEST(PartControllers, SystemExclusiveReachesTheSlotsOfThePart) {
    PosterScope poster;
    PartRig rig(2, 2);
    const uint8_t body[3] = {1, 2, 3};
    rig.part(2).PostPartSysEx(3, body);
    EXPECT_EQ(postedCount, 0) << "no editor window yet";
    int window = 0;
    rig.part(2).EditorForm = &window;
    rig.part(2).PostPartSysEx(3, body);
    // A negative length posts nothing, so the count below stays at 1.
    rig.part(2).PostPartSysEx(-1, body);
    ASSERT_EQ(postedCount, 1);
    EXPECT_EQ(posted[0].kind, mv::kGuiParameterMessage);
    EXPECT_EQ(posted[0].value, 2);
    EXPECT_EQ(posted[0].length, 3);
    EXPECT_EQ(posted[0].payload[2], 3);
}

TEST(PartControllers, AllNotesOffReleasesHeldAndPendingVoices) {
    for (int cc : {120, 123}) {
        PartRig rig(1, 4);
        rig.noteOn(1, 60);
        rig.controller(1, 64, 127);
        rig.noteOn(1, 62);
        rig.noteOff(1, 62); // pending
        rig.controller(1, cc, 0);
        EXPECT_TRUE(rig.heldNotes().empty()) << cc;
        EXPECT_EQ(rig.patch().Voicing.Sustain, 0);
        // One release is for note 60, still held, and one for note 62, whose note-off the pedal
        // had kept back.
        EXPECT_EQ(Calls().count("off"), 2);
    }
    PartRig rig(1, 4);
    rig.noteOn(1, 60);
    rig.part().PartAllNotesOff();
    EXPECT_TRUE(rig.heldNotes().empty());
    rig.controller(1, 126, 0x13);
    // The value 0x13 is 19, but only its low digit shows in the position.
    EXPECT_EQ(rig.part().Arpeggiator.PatternPosition(), 3); // controller 126 sets the pattern step
}

TEST(PartControllers, PlayNoteSoundsTheTestNote) {
    PartRig rig(1, 4);
    // Sustain is set by hand to show that PartPlayNote clears it even when there is no note to
    // play.
    rig.patch().Voicing.Sustain = 1;
    rig.part().PartPlayNote(); // PlayNote -1: nothing
    EXPECT_TRUE(rig.heldNotes().empty());
    EXPECT_EQ(rig.patch().Voicing.Sustain, 0);
    rig.patch().PlayNote = 57;
    rig.part().PartPlayNote();
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{57});
    EXPECT_EQ(rig.voiceOf(1, 0).Velocity, 127);
}

TEST(PartControllers, StartAndContinueResetTheLanesThatSyncToThem) {
    PartRig rig(1, 2);
    mv::XPatch& p = rig.patch();
    // The sync values differ by message: 4 resets on Start alone, 5 on Continue alone and 1 on
    // both.
    p.LfoRealtimeSync[0] = 4;    // Start
    p.LfoRealtimeSync[1] = 1;    // Start/Cont
    p.AuxLfoRealtimeSync[2] = 5; // Cont
    p.PhaserRealtimeSync[2] = 4; // Start
    for (int l = 0; l < 4; ++l) {
        p.LfoResetPhase[l] = 0.25f;
        p.AuxLfoResetPhase[l] = 0.75f;
        // The phases are 0.125, 0.25, 0.375 and 0.5, so the synced lane at index 2 must restart at
        // 0.375.
        p.PhaserStartPhase[l] = 0.125f * float(l + 1);
    }
    mv::PrepareVoicing(p);
    // No note has been played: the reset has to reach voices that are not sounding.
    mv::XVoice& v = rig.voiceOf(1, 1);
    // Every phase goes to 0.5, which differs from the reset phase of each synced lane, so a lane
    // still at 0.5 was left alone. It runs before each message, or an earlier reset would pass for
    // a new one.
    auto scramble = [&] {
        for (int l = 0; l < 4; ++l) {
            v.LfoPhase[l] = v.AuxLfoPhase[l] = p.Voicing.LfoPhase[l] = 0.5f;
            v.LfoSync[l] = v.AuxLfoSync[l] = 0.0f;
            p.Render.PhaserLfoPhase[l] = 0.5f;
        }
    };
    scramble();
    rig.send(1, 0xFA, 0, 0);
    EXPECT_EQ(v.LfoPhase[0], 0.25f);
    EXPECT_EQ(v.LfoSync[0], 1.0f);
    EXPECT_EQ(v.LfoPhase[1], 0.25f);
    EXPECT_EQ(v.LfoPhase[2], 0.5f);
    EXPECT_EQ(v.AuxLfoPhase[2], 0.5f);
    EXPECT_EQ(p.Voicing.LfoPhase[0], 0.25f);
    EXPECT_EQ(p.Voicing.LfoPhase[3], 0.5f);
    // The phaser the renderer runs restarts its synced lane at the L phase of its half.
    EXPECT_EQ(p.Render.PhaserLfoPhase[2], 0.375f);
    // This lane has a start phase but no sync setting, so Start leaves it running.
    EXPECT_EQ(p.Render.PhaserLfoPhase[0], 0.5f);
    scramble();
    rig.send(1, 0xFB, 0, 0);
    // Lane 0 follows Start alone, so Continue leaves it; lane 1 follows both and resets again.
    EXPECT_EQ(v.LfoPhase[0], 0.5f);
    EXPECT_EQ(v.LfoPhase[1], 0.25f);
    EXPECT_EQ(v.AuxLfoPhase[2], 0.75f);
    EXPECT_EQ(v.AuxLfoSync[2], 1.0f);
    EXPECT_EQ(p.Render.PhaserLfoPhase[2], 0.5f) << "synced to Start only";
    scramble();
    rig.send(1, 0xFC, 0, 0);
    // Stop resets nothing, not even a lane that follows Start.
    EXPECT_EQ(v.LfoPhase[0], 0.5f);
}

} // namespace
} // namespace mvtest
