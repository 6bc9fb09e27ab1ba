// The lists of the sequencer, effect and patch pages that are made from other lists.
#include "engine/editor/pages/EditorOptionFxTexts.h"
#include "engine/editor/form/EditorOptionTexts.h"

#include <string>

namespace mv {

void BuildEffectTexts(EditorOptionTexts& texts, const EditorOptionLists& lists) {
    // The copy of the LFO page's shape list the effect pages take: the same items with the same
    // codes (contours, tone generators and the signal blocks included).
    texts.LfoShapeItems = lists.LfoShapeItems;

    texts.VocoderDistribItems = "Linear\r" + lists.LogExpItems + "\rExpPitch2";
    texts.AudioMatrixItems = lists.FastMatrixItems + "\r" + AudioMatrixTail;
    texts.EditModSourceItems = "None\r" + texts.ControllerItemsZero + texts.AutoModItems;
}

} // namespace mv
