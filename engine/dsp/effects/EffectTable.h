#pragma once
// The effect table: the part's four effects, their rows in the order their objects are built
// (chorus, delay, phaser, reverb), and the 24 chain orders FXConfig chooses from.
#include <array>
#include <cstdint>
#include <span>

#include "engine/dsp/effects/EffectRow.h"

namespace mv {

// The stages as the chain orders name them.
enum class XFxStage : uint8_t { Chorus, Phaser, Delay, Reverb };
using XFxOrder = std::array<XFxStage, kFxStages>;

// The rows, in build order.
std::span<const XEffectRow* const> EffectRows();

// The edit `index` of the row of `stage` (XFxStage), or null.
const XFxEdit* EffectEdit(int stage, int index);

// The chain order of an FXConfig value (0..23; any other value gives order 0).
const XFxOrder& EffectOrder(int32_t fxConfig);
// The editor's name of an order ("Cho > Pha > Dly > Rev" ...).
const char* EffectOrderName(int32_t fxConfig);

} // namespace mv
