#pragma once
// The unison spread table: the detune law of unison voices and of the super oscillators'
// sub-voices.
namespace mv {

// Four rows of 16 spread values: "Linear [+X,-X]", "Linear [+X,-Y]", "Prime [+X,-X]", "Prime [+X,-Y]".
using UnisonTable = float[4][16];
const UnisonTable& UnisonRows();

} // namespace mv
