#pragma once
// The measures and formats the page tables share: one definition each, so a page that places a
// control at "the right half" or shows hertz means what the others mean. A page keeps in its own
// file only the measures no other page uses.
#include "engine/editor/pages/EditorPageRow.h"

#include <cstdint>

namespace mv {

// A combo's list is the page's shared one (one list for the four lanes).
inline constexpr uint8_t kShared = kListShared;

// Number formats of the value fields.
inline constexpr const char* kHz = "####0.###";
inline constexpr const char* kSeconds = "####0.#####";

// Half and quarter a column wide, and the start of a column's right half.
inline constexpr XMeasure kHalf{.Half = 1};
inline constexpr XMeasure kQuarter{.Quarter = 1};
inline constexpr XMeasure kRightHalf{.W = 1, .Half = -1};
// A control's own width and a pixel: a button beside a slider, clear of its frame.
inline constexpr XMeasure kOwnPlusOne{.Own = 1, .Px = 1};

// The oscillators' FM and averager blocks: three fifths of a column for the FM header and its
// button beside, the averager header in the rest; unipolar switches a third wide at the right.
inline constexpr XMeasure kFmHeader{.Fifth = 3};
inline constexpr XMeasure kFmButton{.W = 1, .Fifth = -3, .Px = -1};
inline constexpr XMeasure kFmButtonAt{.Fifth = 3, .Px = 1};
inline constexpr XMeasure kAveragerHeader{.W = 1, .Third = -1};
inline constexpr XMeasure kUnipolar{.Third = 1, .Px = -1};
inline constexpr XMeasure kUnipolarAt{.W = 1, .Third = -1, .Px = 1};

} // namespace mv
