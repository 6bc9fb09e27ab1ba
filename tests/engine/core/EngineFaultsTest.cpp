// A fault on the render side costs only its own: a worker or a note-on that throws halts its engine
// until a rate change, a part whose output turns non-finite is silenced until its next note, and a
// worker too slow for real time costs its frames, not the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PartRender.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "tests/engine/core/EngineRealtimeKit.h"
#include "tests/support/EngineTestKit.h"

namespace {

using namespace enginert;

std::atomic<bool> failNow{false};
void FailingKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    if (failNow.load()) throw std::runtime_error("kernel failed");
    mvtest::TestKernel(v, p, g);
}
void FailingNoteOn(mv::XVoice*, mv::XPatch*, mv::XSynthGlobals*) {
    throw std::runtime_error("note-on failed");
}

// A worker that throws halts its own engine and keeps the message; the host goes on, the other
// engines sound, the message reaches the log, and a rate change starts the engine again.
TEST(EngineRealtime, AWorkerThatThrowsHaltsItsEngineOnly) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.preparePart(1, true, false);
    kit.preparePart(2, false, true);
    kit.synth->LockEngine();
    kit.synth->Parts[1]->Patch->DspSlots.Kernel = FailingKernel;
    kit.synth->UnlockEngine();
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    renderBlocks(kit, 4);
    EXPECT_NEAR(kit.out(4).back(), PartLevel(2), 1e-3f);
    failNow = true;
    for (int b = 0; b < 200 && kit.synth->Parts[1]->Patch->EditLock.load() < mv::XPlugin::kSuspended; ++b)
        renderBlocks(kit, 1);
    failNow = false;
    EXPECT_GE(kit.synth->Parts[1]->Patch->EditLock.load(), mv::XPlugin::kSuspended);
    EXPECT_GE(kit.synth->Parts[5]->Patch->EditLock.load(), mv::XPlugin::kSuspended);
    EXPECT_EQ(kit.synth->Parts[0]->Patch->EditLock.load(), 0);
    renderBlocks(kit, 3);
    EXPECT_EQ(kit.out(4).back(), 0.0f) << "the halted engine is silent";
    EXPECT_NEAR(kit.out(0).back(), PartLevel(1), 1e-3f) << "engine 1 goes on";

    kit.dispatch(vst::effGetVendorVersion); // any dispatcher call writes the waiting message
    EXPECT_NE(readFile(mv::CurrentPluginPaths().LogFilePath).find("kernel failed"), std::string::npos);
    EXPECT_EQ(kit.synth->TakeRenderError(), "kernel failed");
    EXPECT_EQ(kit.synth->TakeRenderError(), "");

    kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(kit.synth->Parts[1]->Patch->EditLock.load(), 0);
    kit.note(1, 64, 100, 0);
    renderBlocks(kit, 4);
    EXPECT_NEAR(kit.out(4).back(), PartLevel(2), 1e-2f) << "the engine renders again";
}

// A note-on that throws on the audio thread halts the engine without leaving the MIDI flag
// raised, so the next engine lock returns; a rate change brings the engine back, and no audio
// from before it plays afterwards (rings and the engine-1 delay start empty).
TEST(EngineRealtime, AHaltFollowedByARateChange) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.preparePart(1, true, false);
    kit.preparePart(2, true, false);
    kit.setSteps(1, 1); // without decimators, whatever sounds after the change is old audio
    kit.setSteps(2, 1);
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    renderBlocks(kit, 4);
    ASSERT_NEAR(kit.out(0).back(), PartLevel(1) + PartLevel(2), 1e-3f);

    mv::VoiceModules().EnvNoteOn = FailingNoteOn;
    kit.note(0, 62, 100, 0);
    kit.render();
    mv::VoiceModules().EnvNoteOn = mvtest::TestEnvOn;
    EXPECT_EQ(kit.synth->MidiBusy.load(), 0);
    EXPECT_EQ(kit.synth->TakeRenderError(), "note-on failed");
    kit.synth->LockEngine(); // returns: nothing is left inside
    kit.synth->UnlockEngine();

    kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    kit.dispatch(vst::effMainsChanged, 0, 1);
    std::vector<float> after = renderBlocks(kit, 4);
    EXPECT_EQ(onset(after), -1) << "old audio played after the rate change";
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    after = renderBlocks(kit, 4);
    EXPECT_EQ(onset(after), kit.effect->initialDelay);
}

std::atomic<bool> nanNow{false};
void NanKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    mvtest::TestKernel(v, p, g);
    if (nanNow.load()) v->Output[0] = std::numeric_limits<float>::quiet_NaN();
}

// A part whose output turns non-finite is silenced (no NaN reaches the host) and not left stuck:
// the control side logs it once at its next call, clears the part's voices and signal state, and
// the part stays silent until its next note, which sounds; on the audio thread's engine and on a
// worker's.
TEST(EngineRealtime, APartSilencedForANonFiniteOutputPlaysAgainFromItsNextNote) {
    for (const char* settings : {kSingle, kMulti}) {
        const int part = settings == kSingle ? 1 : 2;
        SCOPED_TRACE("part " + std::to_string(part));
        EngineKit kit(settings, 44100.0f, 64);
        kit.preparePart(part, true, false);
        kit.synth->LockEngine();
        kit.synth->Parts[part - 1]->Patch->DspSlots.Kernel = NanKernel;
        kit.synth->UnlockEngine();
        const uint8_t channel = uint8_t(part - 1);
        kit.note(channel, 60, 100, 0);
        std::vector<float> out = renderBlocks(kit, 4);
        ASSERT_NEAR(out.back(), PartLevel(part), 1e-3f);

        nanNow = true;
        out = renderBlocks(kit, 4);
        nanNow = false;
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [](float x) { return !std::isfinite(x); }), 0);
        EXPECT_EQ(out.back(), 0.0f) << "the part is silenced";
        const std::string logFile = mv::CurrentPluginPaths().LogFilePath;
        const std::string before = readFile(logFile);
        kit.dispatch(vst::effGetVendorVersion); // any call of the control side
        kit.dispatch(vst::effGetVendorVersion);
        const std::string added = readFile(logFile).substr(before.size());
        const std::string line = "Part " + std::to_string(part) + ": its output turned non-finite";
        EXPECT_NE(added.find(line), std::string::npos) << added;
        EXPECT_EQ(added.find(line), added.rfind(line)) << "logged once:\n" << added;

        out = renderBlocks(kit, 4);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), std::ptrdiff_t(out.size()))
            << "silent until a note: the old note does not come back";
        EXPECT_EQ(kit.sounding(part), 0);
        kit.note(channel, 64, 100, 0);
        out = renderBlocks(kit, 4);
        EXPECT_NEAR(out.back(), PartLevel(part), 1e-3f) << "the next note sounds";
    }
}

// A NaN from one render step only: the kernel's call `nanAtCall` after it was set (0: never).
std::atomic<int> nanAtCall{0};
void OneNanKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    mvtest::TestKernel(v, p, g);
    if (nanAtCall.load() > 0 && nanAtCall.fetch_sub(1) == 1)
        v->Output[0] = std::numeric_limits<float>::quiet_NaN();
}

// A part renders the frames between MIDI events as one run: a frame inside such a run that turns
// non-finite silences the part from that very frame, and the finite frames after it stay silent
// too, as when the part renders frame by frame.
TEST(EngineRealtime, ANonFiniteFrameInsideARunSilencesThePartFromThatFrameOn) {
    for (const char* settings : {kSingle, kMulti}) {
        const int part = settings == kSingle ? 1 : 2;
        SCOPED_TRACE("part " + std::to_string(part));
        EngineKit kit(settings, 44100.0f, 64);
        kit.preparePart(part, true, false);
        kit.synth->LockEngine();
        kit.synth->Parts[part - 1]->Patch->DspSlots.Kernel = OneNanKernel;
        // One render step a frame: no decimator holds the NaN, only the silence can.
        kit.synth->Parts[part - 1]->Patch->Oversample = 0;
        kit.synth->UnlockEngine();
        kit.note(uint8_t(part - 1), 60, 100, 0);
        std::vector<float> out = renderBlocks(kit, 4);
        ASSERT_NEAR(out.back(), PartLevel(part), 1e-3f);
        nanAtCall = 100;
        out = renderBlocks(kit, 8);
        ASSERT_EQ(nanAtCall.load(), 0) << "the NaN frame was not rendered";
        const auto first = std::find(out.begin(), out.end(), 0.0f);
        ASSERT_NE(first, out.end()) << "never silenced";
        const size_t at = size_t(first - out.begin());
        // The audio thread's engine renders the block's frames as they come; a worker renders
        // ahead, so its frames are counted from where it stood.
        ASSERT_EQ(mv::RenderSteps(kit.synth->Parts[part - 1]->Patch->Oversample), 1);
        if (settings == kSingle) {
            EXPECT_EQ(at, 99u) << "silenced at another frame than the NaN's";
        }
        for (size_t k = 0; k < at; ++k) ASSERT_NEAR(out[k], PartLevel(part), 1e-3f) << "frame " << k;
        EXPECT_EQ(std::count(first, out.end(), 0.0f), out.end() - first)
            << "the frames after the NaN sound again";
    }
}

// The frames of a run ahead of a non-finite one come out as they would without it: the part's DC
// filter, on here, takes them from the state the run began with.
TEST(EngineRealtime, TheFramesOfARunBeforeANonFiniteOneSoundAsWithoutIt) {
    for (const char* settings : {kSingle, kMulti}) {
        const int part = settings == kSingle ? 1 : 2;
        SCOPED_TRACE("part " + std::to_string(part));
        auto render = [&](int nanAt) {
            EngineKit kit(settings, 44100.0f, 64);
            kit.preparePart(part, true, false);
            kit.synth->LockEngine();
            mv::XPatch& patch = *kit.synth->Parts[part - 1]->Patch;
            patch.DspSlots.Kernel = OneNanKernel;
            patch.Oversample = 0;
            for (float& c : patch.Render.DcCoefficient) c = 0.002f;
            kit.synth->UnlockEngine();
            kit.note(uint8_t(part - 1), 60, 100, 0);
            renderBlocks(kit, 4);
            nanAtCall = nanAt;
            return renderBlocks(kit, 8);
        };
        const std::vector<float> clean = render(0), broken = render(100);
        ASSERT_EQ(nanAtCall.load(), 0) << "the NaN frame was not rendered";
        const auto first = std::find(broken.begin(), broken.end(), 0.0f);
        ASSERT_NE(first, broken.end()) << "never silenced";
        const size_t at = size_t(first - broken.begin());
        ASSERT_GT(at, 0u);
        for (size_t k = 0; k < at; ++k) ASSERT_EQ(broken[k], clean[k]) << "frame " << k;
        EXPECT_NE(clean[at], 0.0f);
    }
}

std::atomic<int> slowMicroseconds{0};
void SlowKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    if (int us = slowMicroseconds.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
    mvtest::TestKernel(v, p, g);
}

// A worker far too slow for real time: blocks end at their deadline with its frames counted as
// xruns, while the audio thread's own engine keeps sounding.
TEST(EngineRealtime, ALateWorkerCostsItsFramesNotTheBlock) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.synth->RenderDeadlineNs = 0; // the real deadline
    kit.synth->InlineVoices = 0;     // the workers render their engines
    kit.preparePart(1, true, false);
    kit.preparePart(2, false, true);
    kit.synth->LockEngine();
    kit.synth->Parts[1]->Patch->DspSlots.Kernel = SlowKernel;
    kit.synth->UnlockEngine();
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    renderBlocks(kit, 2);
    // 64 frames of this: 64 ms of work for a block of 1.45 ms. A whole millisecond, as Windows
    // sleeps no shorter.
    slowMicroseconds = 1000;
    std::vector<double> took;
    for (int b = 0; b < 20; ++b) {
        const auto start = std::chrono::steady_clock::now();
        kit.renderOnly();
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        EXPECT_NEAR(kit.out(0)[63], PartLevel(1), 1e-3f);
    }
    // Waiting for the worker would take 64 ms a block; a block ends at its deadline instead (plus
    // what a busy machine takes to wake the thread after its waits: half the worker's time).
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 32.0) << "the audio thread waited for the worker";
    const int32_t xruns = kit.synth->EngineXruns(2);
    EXPECT_GT(xruns, 0);
    EXPECT_EQ(kit.synth->EngineXruns(3), 0);

    // Rendering offline (a bounce), the block waits for the worker instead.
    slowMicroseconds = 50;
    mvtest::KitHost::processLevel() = vst::kVstProcessLevelOffline;
    for (int b = 0; b < 4; ++b) kit.renderOnly();
    mvtest::KitHost::processLevel() = 0;
    slowMicroseconds = 0;
    EXPECT_EQ(kit.synth->EngineXruns(2), xruns);
    EXPECT_NEAR(kit.out(4)[63], PartLevel(2), 1e-3f);
}

} // namespace
