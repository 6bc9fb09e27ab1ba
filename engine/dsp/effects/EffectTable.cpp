/*
 * Holds the fixed tables through which the chain's set-up reaches the effects: one of row
 * pointers, one of chain orders with their labels. Callers walk the rows to build, update or
 * choose stages, then place the chosen stages by the order that FXConfig selects. Everything
 * handed out points into constant data, so callers own nothing and may keep it.
 */
#include "engine/dsp/effects/EffectTable.h"

namespace mv {

// A namespace-scope const has internal linkage by default; extern lets these names refer to
// definitions in other source files.
extern const XEffectRow kChorusRow;
extern const XEffectRow kDelayRow;
extern const XEffectRow kPhaserRow;
extern const XEffectRow kReverbRow;

namespace {

using S = XFxStage;

// Position here is build order, not stage number: index 1 is the delay, while stage 1 is Phaser.
// Look rows up by their Stage.
const XEffectRow* const kRows[] = {&kChorusRow, &kDelayRow, &kPhaserRow, &kReverbRow};

// Label and order share a row so that one FXConfig index always yields a matching pair.
struct OrderRow {
    const char* Name;
    XFxOrder Order;
};

// The 24 orders, by FXConfig.
const OrderRow kOrders[24] = {
    {"Cho > Pha > Dly > Rev", {S::Chorus, S::Phaser, S::Delay, S::Reverb}},
    {"Cho > Dly > Pha > Rev", {S::Chorus, S::Delay, S::Phaser, S::Reverb}},
    {"Cho > Pha > Rev > Dly", {S::Chorus, S::Phaser, S::Reverb, S::Delay}},
    {"Cho > Rev > Pha > Dly", {S::Chorus, S::Reverb, S::Phaser, S::Delay}},
    {"Cho > Dly > Rev > Pha", {S::Chorus, S::Delay, S::Reverb, S::Phaser}},
    {"Cho > Rev > Dly > Pha", {S::Chorus, S::Reverb, S::Delay, S::Phaser}},
    {"Pha > Cho > Dly > Rev", {S::Phaser, S::Chorus, S::Delay, S::Reverb}},
    {"Dly > Cho > Pha > Rev", {S::Delay, S::Chorus, S::Phaser, S::Reverb}},
    {"Pha > Cho > Rev > Dly", {S::Phaser, S::Chorus, S::Reverb, S::Delay}},
    {"Rev > Cho > Pha > Dly", {S::Reverb, S::Chorus, S::Phaser, S::Delay}},
    {"Dly > Cho > Rev > Pha", {S::Delay, S::Chorus, S::Reverb, S::Phaser}},
    {"Rev > Cho > Dly > Pha", {S::Reverb, S::Chorus, S::Delay, S::Phaser}},
    {"Pha > Dly > Cho > Rev", {S::Phaser, S::Delay, S::Chorus, S::Reverb}},
    {"Dly > Pha > Cho > Rev", {S::Delay, S::Phaser, S::Chorus, S::Reverb}},
    {"Pha > Rev > Cho > Dly", {S::Phaser, S::Reverb, S::Chorus, S::Delay}},
    {"Rev > Pha > Cho > Dly", {S::Reverb, S::Phaser, S::Chorus, S::Delay}},
    {"Dly > Rev > Cho > Pha", {S::Delay, S::Reverb, S::Chorus, S::Phaser}},
    {"Rev > Dly > Cho > Pha", {S::Reverb, S::Delay, S::Chorus, S::Phaser}},
    {"Pha > Dly > Rev > Cho", {S::Phaser, S::Delay, S::Reverb, S::Chorus}},
    {"Dly > Pha > Rev > Cho", {S::Delay, S::Phaser, S::Reverb, S::Chorus}},
    {"Pha > Rev > Dly > Cho", {S::Phaser, S::Reverb, S::Delay, S::Chorus}},
    {"Rev > Pha > Dly > Cho", {S::Reverb, S::Phaser, S::Delay, S::Chorus}},
    {"Dly > Rev > Pha > Cho", {S::Delay, S::Reverb, S::Phaser, S::Chorus}},
    {"Rev > Dly > Pha > Cho", {S::Reverb, S::Delay, S::Phaser, S::Chorus}},
};

// Both lookups go through this bound, so -1 or 24 gives row 0 for name and order alike.
const OrderRow& RowOf(int32_t fxConfig) {
    return kOrders[fxConfig >= 0 && fxConfig < 24 ? fxConfig : 0];
}

} // namespace

std::span<const XEffectRow* const> EffectRows() {
    return kRows;
}

const XFxEdit* EffectEdit(int stage, int index) {
    // The first row with the stage decides, even when its list is too short. The sign test comes
    // before the cast, which would turn -1 into a huge index.
    for (const XEffectRow* row : kRows)
        if (row->Stage == stage)
            return index >= 0 && size_t(index) < row->Edits.size() ? &row->Edits[index] : nullptr;
    return nullptr;
}

const XFxOrder& EffectOrder(int32_t fxConfig) {
    return RowOf(fxConfig).Order;
}

const char* EffectOrderName(int32_t fxConfig) {
    return RowOf(fxConfig).Name;
}

} // namespace mv
