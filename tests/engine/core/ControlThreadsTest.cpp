// The control modules in the multi mode with notes sounding: the audio thread plays notes, sends
// mod wheel, pressure and tempo while three workers render their engines' voices, whose LFOs,
// envelopes and matrices read those cells and add into the parts' effect cells. Built under
// ThreadSanitizer by scripts/test-threads; the sanitizer reports any race.
#include <gtest/gtest.h>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "tests/support/EngineTestKit.h"

namespace {

// LFOs (one clocked), a modulation row from the mod wheel, one from an LFO into an effect cell of
// the part, a MIDI row from the note's pressure, a note-matrix row and a modifier.
void ModulatedPatch(mv::XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        p.LfoRate[l] = 3.0f + float(l);
        p.EnvTime[8][l] = 0.02f; // a short release
    }
    p.LfoClocked[1] = -1;
    p.LfoRate[1] = 0.25f;
    p.ModSource[0][0] = -2; // controller 1, the mod wheel
    p.ModDest[0][0] = 329;  // Pitch
    p.ModAmount[0][0] = 0.5f;
    p.ModSource[0][1] = 1; // LFO1
    p.ModDest[0][1] = 1500;
    p.ModAmount[0][1] = 0.25f;
    p.MidiModSource[0][0] = -131;
    p.MidiModDest[0][0] = 330; // Volume
    p.MidiModAmount[0][0] = 0.1f;
    p.NoteModSource[0][0] = 38;
    p.NoteModDest[0][0] = 479; // LFO1Level
    p.NoteModAmount[0][0] = 0.5f;
    p.ModifierOperation[0] = 3;
    p.ModifierSource1[0] = 1;
    p.ModifierSource2[0] = -2;
    p.ControlRate = 8;
}

TEST(ControlThreads, NotesWithModulationOnWorkerEngines) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    mv::InstallControlModules(); // the engine's own envelopes, not the kit's
    mvtest::KitHost::time().flags = vst::kVstTempoValid;
    mvtest::KitHost::time().tempo = 132.0;
    for (int n = 1; n <= 8; ++n) {
        kit.preparePart(n, true, false, 8);
        kit.synth->LockEngine();
        mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
        ModulatedPatch(p);
        mv::PreparePatch(p);
        mv::MarkPartVoicesForRebind(p);
        kit.synth->UnlockEngine();
    }

    int held = 0;
    for (int block = 0; block < 600; ++block) {
        const int channel = block % 8;
        const int key = 40 + block % 24;
        if (block % 3 == 0) kit.note(channel, key, 100, block % 64);
        if (block % 3 == 2) kit.send(uint8_t(0x80 | (block - 2) % 8), uint8_t(40 + (block - 2) % 24), 0, 0);
        if (block % 5 == 0) kit.send(uint8_t(0xB0 | channel), 1, uint8_t(block % 128), 10); // mod wheel
        if (block % 7 == 0) kit.send(uint8_t(0xA0 | channel), uint8_t(key), 90, 20);        // poly pressure
        kit.render();
        for (int n = 1; n <= 8; ++n) {
            const mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
            for (int v = 0; v <= p.LastVoice; ++v)
                held += p.BoundVoices[v] && mv::VoiceIsHeld(*p.BoundVoices[v]) ? 1 : 0;
        }
    }
    // The notes sounded (200 of them, each for about two blocks); a late worker frame under a
    // loaded machine or a sanitizer may skip a few, so the bound leaves room.
    EXPECT_GE(held, 150);
    // Let the releases run out: every voice comes back free.
    for (int block = 0; block < 200; ++block) kit.renderOnly();
    for (int n = 1; n <= 8; ++n) {
        const mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
        for (int v = 0; v <= p.LastVoice; ++v) {
            const mv::XVoice* voice = p.BoundVoices[v];
            if (!voice) continue;
            EXPECT_TRUE(mv::VoiceIsFree(*voice)) << n << "/" << v;
        }
        EXPECT_TRUE(std::isfinite(p.FxMod.Delay1Wet));
    }
    mvtest::KitHost::time() = vst::VstTimeInfo{};
}

} // namespace
