// Note paths change a voice only under its lock: taking it writes back the pack that keeps the
// voice, so a write before it would be lost to that write-back. A thread holding each voice's
// lock while it renders it shows any such write as a race (built under ThreadSanitizer).
#include <atomic>
#include <thread>

#include "PartTestSupport.h"

namespace mvtest {
namespace {

// The amplifier envelope's end, as its control stage would find it.
void EnvelopeRuns(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    if (mv::VoiceState(*v) >= mv::kStageReleased) mv::SetVoiceState(*v, mv::kStageFree);
}
void Kernel(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    for (int l = 0; l < 4; ++l) v->Output[l] = v->NoteVector[l];
}

TEST(PartThreads, NoteRoutingTouchesVoicesOnlyUnderTheirLocks) {
    PartRig rig(1, 8);
    mv::XPatch& p = rig.patch();
    p.UnisonoVoices = 1;
    rig.part().AssignPartChannels();
    mv::VoiceModules().EnvControl = EnvelopeRuns;
    p.DspSlots.Kernel = Kernel;
    p.ControlRate = 1;
    mv::BuildVoicePlan(p);

    std::atomic<bool> done{false};
    std::thread renderer([&] {
        mv::F4 sums[2] = {};
        float levels = 0.0f;
        while (!done.load())
            for (int k = p.LastVoice; k >= 0; --k) {
                mv::VoiceLockGuard hold(rig.voiceOf(1, k), mv::VoiceLockRender);
                mv::VoiceFrame(rig.voiceOf(1, k), p, nullptr, sums, 2, &levels);
            }
    });
    for (int i = 0; i < 3000; ++i) {
        rig.noteOn(1, 40 + i % 30);
        rig.controller(1, 7, i & 127);
        if (i % 3 == 2) rig.noteOff(1, 40 + (i - 2) % 30);
    }
    for (int n = 40; n < 70; ++n) rig.noteOff(1, n);
    done = true;
    renderer.join();
    EXPECT_TRUE(rig.heldNotes().empty());
    for (int k = 0; k <= p.LastVoice; ++k) EXPECT_EQ(rig.voiceOf(1, k).Lock.load(), mv::VoiceLockFree);
}

} // namespace
} // namespace mvtest
