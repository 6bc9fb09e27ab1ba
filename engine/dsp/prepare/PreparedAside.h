#pragma once
// Waves and comb lines built aside for a part's next preparation. A control thread builds what
// the preparation would otherwise build in the part's place (generator waves whose settings
// changed, contour waves not yet built, part wavetables due for a build, the comb's lines) into
// fresh blocks while the part plays; the part's renderer swaps them in just before it prepares,
// taking and freeing nothing; the control thread frees what they replaced the next time it
// readies, or the record's teardown does. The record's XPreparedAside holds the slots.
#include "engine/patch/XPatch.h"

namespace mv {

// A control thread's, without the part's lock, while no preparation of the part runs: frees the
// slots replaced since and those gone stale, then builds what the preparation of the cells as they
// stand now would build.
void ReadyWavesAside(XPatch& patch);
// Before a preparation (the renderer, or a holder of the part's lock): what is ready and still
// matches the cells takes its place in the part. Takes and frees nothing.
void InstallPreparedAside(XPatch& patch);
// Whether slots hold what an install replaced; release: frees them (off the audio thread, while no
// renderer installs).
bool SpentWaves(XPatch& patch, bool release);

// Whether the preparation finds each built and current, or ready aside (InstallPreparedAside).
bool GeneratorReady(const XPatch& patch, int g);
bool ContourReady(const XPatch& patch, int contour);
bool PartWavetableReady(const XPatch& patch, int index);
// Every bound voice has the comb's lines, or they are ready aside (true while the comb is off).
bool CombLinesReady(const XPatch& patch);

} // namespace mv
