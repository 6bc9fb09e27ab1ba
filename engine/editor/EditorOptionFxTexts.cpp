// The lists of the sequencer, effect and patch pages that are made from other lists.
#include "engine/editor/options/EditorOptionFxTexts.h"
#include "engine/editor/EditorOptionTexts.h"

#include <string>

namespace mv {

void BuildEffectTexts(EditorOptionTexts& texts, const EditorOptionLists& lists) {
    // The contours take no code of their own here: they follow the analog curves by position.
    std::string contours = texts.ContourItems;
    if (const size_t p = contours.find("%s"); p != std::string::npos) contours.erase(p, 2);
    std::string& shapes = texts.LfoShapeItems;
    shapes =
        "Sine\rSaw\rSquare\rTriangle\r" + lists.LogExpItems + "\rTanh\r" + lists.AnalogCurveItems + contours;
    shapes.reserve(shapes.size() + 2 * 1185 + lists.ModuleGroupItems.size() + lists.ModuleItems.size() +
                   lists.ModSourceBase.size() + 3);
    for (int i = 0; i < 1185; ++i) shapes += "\r_";
    shapes += "\r" + lists.ModuleGroupItems + "\r" + lists.ModuleItems + "\r" + lists.ModSourceBase;

    texts.VocoderDistribItems = "Linear\r" + lists.LogExpItems + "\rExpPitch2";
    texts.AudioMatrixItems = lists.FastMatrixItems + "\r" + AudioMatrixTail;
    texts.EditModSourceItems = "None\r" + texts.ControllerItemsZero + texts.AutoModItems;
}

} // namespace mv
