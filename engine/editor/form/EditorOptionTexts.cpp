/*
 * Makes the controller, AutoMod, wave, contour and envelope item texts by joining names with CR.
 * Most builders overwrite their texts and can run again, but ExtendControllerTexts changes
 * ControllerItemsZero in place, so it must follow BuildControllerTexts. Texts meant for appending,
 * such as AutoModItems and ContourItems, start with a CR.
 */
#include "engine/editor/form/EditorOptionTexts.h"

#include "engine/dsp/tables/UserWaveCatalogue.h"
#include "engine/patch/IdSpaces.h"
#include "gui/EditorSettings.h"

#include <string_view>
#include <utility>

namespace mv {

namespace {

constexpr int32_t kControllerNumbers = 128;
constexpr int32_t kAutoModFirstCode = 313;
constexpr int32_t kAutoModGroup = 16;
constexpr int32_t kContours = 100;

// n with at least `digits` digits, zeros in front.
std::string zeroPadded(int32_t n, int digits) {
    std::string s = std::to_string(n);
    // The test also keeps the unsigned subtraction from wrapping: 7 with three digits gives "007",
    // and 1234 stays as it is.
    if (int(s.size()) < digits) s.insert(0, size_t(digits) - s.size(), '0');
    return s;
}

void appendWaveNames(std::string& out, std::string_view prefix, int32_t count, int digits) {
    for (int32_t n = 0; n < count; ++n) {
        out += '\r';
        out += prefix;
        out += zeroPadded(n, digits);
    }
}

} // namespace

void BuildControllerTexts(EditorOptionTexts& texts) {
    std::string& items = texts.ControllerItems;
    items.clear();
    for (int32_t n = 1; n < kControllerNumbers; ++n) {
        items += "CC" + ComboNumberText(n, 3);
        if (n == 1) items += " ModWheel";
        items += '\r';
    }
    items += "PitchBend\rAftertouch/Pressure\rPolyPressure";
    for (int32_t n = 0; n < kControllerNumbers; ++n) items += "\rNRPN" + ComboNumberText(n, 3);
    items += "\rTouchPadX Bipolar\rTouchPadY Bipolar\rTouchPadX Unipolar\rTouchPadY Unipolar";

    const std::string first = "CC" + ComboNumberText(0, 3);
    texts.ControllerItemsZero = first + "\r" + items;
    // The explicit 641 sets the start and the items after it count on, up to 903.
    texts.ControllerCodeItems = first + "#641\r" + items;

    std::string& automod = texts.AutoModItems;
    // The text was just rebuilt without "None", so it may be extended again.
    texts.ControllersExtended = false;
    automod = "\rAutoMod1-01#+" + std::to_string(kAutoModFirstCode);
    // For i = 17 this gives "AutoMod2-02" with code 330.
    for (int32_t i = 1; i < kAutoModCount; ++i)
        automod += "\rAutoMod" + std::to_string(i / kAutoModGroup + 1) + "-" +
                   zeroPadded(i % kAutoModGroup + 1, 2) + "#+" + std::to_string(i + kAutoModFirstCode);
}

void ExtendControllerTexts(EditorOptionTexts& texts) {
    // A second pass would add another "None" and shift the codes. BuildEffectTexts puts its own
    // "None" and AutoMod items around this text, so it has to run before the extension.
    if (texts.ControllersExtended) return;
    texts.ControllerItemsZero = "None\r" + texts.ControllerItemsZero + texts.AutoModItems;
    texts.ControllersExtended = true;
}

void BuildWaveTexts(EditorOptionTexts& texts, const std::string& moduleFolder) {
    BuildWaveTextsOf(texts, BuildUserWaveList(moduleFolder));
}

void BuildWaveTextsOf(EditorOptionTexts& texts, std::string userWaveItems) {
    std::string& names = texts.WaveNameItems;
    names.clear();
    // The counts add up to 717 names: 33 + 33 + 300 + 256 + 95.
    appendWaveNames(names, "Q1 ", 33, 2);
    appendWaveNames(names, "Q2 ", 33, 2);
    appendWaveNames(names, "XT ", 300, 3);
    appendWaveNames(names, "MW ", 256, 3);
    appendWaveNames(names, "VS ", 95, 2);

    texts.UserWaveItems = std::move(userWaveItems);

    std::string& contours = texts.ContourItems;
    contours.clear();
    for (int32_t n = 0; n < kContours; ++n) {
        contours += "\rContour " + zeroPadded(n, 2);
        if (n == 0) contours += "%s";
    }
}

void BuildEnvelopeTexts(EditorOptionTexts& texts) {
    texts.EnvStageItems =
        "Stage0 [A]\rStage1 [D]\rStage2 [S]\rStage3\rStage4\rStage5\rStage6\rStage7\rStage8 [R]"
        "\rStage9\rStop/End";
    // Counting from 0, bit 0 of the position means Exp on the left and bit 1 Exp on the right.
    texts.ScaleCurveItems = "L: Linear / R: Linear\rL: Exp / R: Linear\rL: Linear / R: Exp\rL: Exp / R: Exp";
}

} // namespace mv
