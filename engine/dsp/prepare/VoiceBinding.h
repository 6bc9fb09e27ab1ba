#pragma once
// Voice binding: a voice never resolves an id while it renders. When a voice joins a part, and
// again after every preparation that may change an id, every id of the part's patch is turned
// into an address inside the voice or the part, or into a gather base of a wave, shape or curve
// (XVoice::Bind). The binders below also serve the part-level effect matrix.
//
// Binding runs on the GUI thread with the part locked, or on the rendering thread at the voice's
// next frame when MarkPartVoicesForRebind flagged it; it never allocates, loads or builds (the
// preparation has done that), so it is safe on the audio thread.
#include <cstdint>

#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {

// The random start state of a voice joining a part (InitVoice's seeding step).
void SeedVoice(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Resolves every id of the patch for the voice (see the order in the .cpp).
void BindVoiceModulation(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Flags every voice of the part for binding at its next frame.
void MarkPartVoicesForRebind(XPatch& patch);
// Builds the shared built-in tables the patch's ids name, before its voices bind them: every
// preparation runs it (never the audio thread; it may take a while the first time). True when
// it built one.
bool PrepareSharedTables(XPatch& patch);
// True when every shared table the patch's ids name is built: a preparation then builds none (what
// the part's renderer may run).
bool SharedTablesReady(XPatch& patch);

// A table read per lane: gather base, size (points or highest position) and position scale.
struct XCurveBinding {
    int32_t Base = 0;
    float Size = 0.0f;
    float Scale = 0.0f;
};

// The wave of oscillator lane (0..3); the aux-oscillator and operator waves likewise. Each binds
// the id the lane's wave was last prepared for (Derived), whatever the cell holds meanwhile.
void BindOscillatorWave(XVoice& voice, XPatch& patch, int lane);
void BindAuxOscillatorWave(XVoice& voice, XPatch& patch, int lane);
void BindOperatorWave(XVoice& voice, XPatch& patch, int group, int lane);

// Transfer curves (filters, comb, driver, shaper, compressor): scale and size follow |limit|.
XCurveBinding BindTransferCurve(XVoice* voice, XPatch& patch, int32_t id, float limit);
// LFO shapes: ids of 2751 and above are no shape (base and size 0). voice null: a part-level
// shape (an effect LFO's), where voice signals count as no shape.
XCurveBinding BindLfoShape(XVoice* voice, XPatch& patch, int32_t id, float limit);
XCurveBinding BindPartLfoShape(XPatch& patch, int32_t id, float limit);
// Envelope, lag and operator curves.
XCurveBinding BindEnvelopeCurve(XVoice* voice, XPatch& patch, int32_t id, float limit);
// Matrix curves into route lane (0..3) of a group; voice null: a part-level curve.
void BindModCurve(XVoice* voice, XPatch& patch, XRouteGroup& group, int lane, int32_t id, float limit);
void BindPartModCurve(XPatch& patch, XRouteGroup& group, int lane, int32_t id, float limit);

// The position scale of a table of highest position size under a curve or shape limit.
float ShapeLimitScale(float limit, float size);
// The four-lane block of a voice signal channel: 1..58 the voice's fixed signal blocks (16 the
// part's input cells), 59..64 zeros, 65..192 the signal source channel - 64, from 193 on the
// modulation source channel - 192.
const float* VoiceSignalAddress(XVoice& voice, XPatch& patch, int32_t channel);
// A contour's points as gather base, and the index mask of its size.
int32_t ContourGatherBase(XPatch& patch, int contour, int32_t& mask);

// ApplyPatchPolyphony's decision for a patch's Polyphony and the part's last voice index.
struct XPolyphonyPlan {
    bool Apply = false;    // Polyphony above 0
    int32_t Previous = -1; // the last voice index before, staged for the next InitPatch
    int32_t Last = -1;     // the new last voice index
    bool Resize = false;   // the part's voices must be resized
};
XPolyphonyPlan PlanPatchPolyphony(int32_t polyphony, int32_t lastVoice);

} // namespace mv
