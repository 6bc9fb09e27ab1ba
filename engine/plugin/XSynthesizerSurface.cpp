// What a host sees of the engine besides audio, MIDI and the chunk: parameters, pins, speakers.
#include "engine/plugin/XSynthesizer.h"

#include "common/Numbers.h"
#include "engine/core/EngineServices.h"
#include "engine/core/PluginPaths.h"
#include "platform/vst2/VstText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

constexpr int32_t kModMatrixCommandBase = 311; // editor command that refreshes the modulation display

// Splits the host's parameter list: 1 to 128 are values the engine keeps itself, while higher
// indexes belong to the editor's registry and need an editor to answer. Index 0 falls outside both
// and has only a name.
bool isAutomationValue(int32_t index) {
    return index >= 1 && index <= kAutomationValues;
}

// Both channels of a stereo pair get the same name through the integer division: outputs 0 and 1
// give "Main", 2 and 3 give "1+2", 8 and 9 give "7+8". From 10 on the name is "Main" again.
std::string pairName(int32_t index) {
    switch (index / 2) {
    case 1:
        return "1+2";
    case 2:
        return "3+4";
    case 3:
        return "5+6";
    case 4:
        return "7+8";
    default:
        return "Main";
    }
}

// Zeroing the record first leaves the fields not set here at 0 rather than at whatever the host's
// memory held.
void fillPin(vst::VstPinProperties* p, const std::string& name, int32_t flags, int32_t arrangement) {
    std::memset(p, 0, sizeof(*p));
    vst::copyText(p->label, sizeof(p->label), "Mervalunda " + name);
    vst::copyText(p->shortLabel, sizeof(p->shortLabel), "MV " + name);
    p->flags = flags;
    p->arrangementType = arrangement;
}

// Automation value 1..128: host threads set and read it while the renderers read it.
std::atomic_ref<float> autoMod(XSynthGlobals& g, int32_t index) {
    // The index counts from 1 and the array from 0, so value 128 is AutoMod[127]. Callers check
    // isAutomationValue first, because index 0 would land before the array.
    return std::atomic_ref<float>(g.AutoMod[index - 1]);
}

} // namespace

bool XSynthesizer::canParameterBeAutomated(int32_t index) {
    return index >= 1 && index < ParameterCount; // parameter 0 names the instance and keeps no value
}

float XSynthesizer::getParameter(int32_t index) {
    XSynthGlobals* g = Globals();
    if (g == nullptr || index < 1 || index >= ParameterCount) return 0.0f;
    // Relaxed order is enough: each value stands alone, and no other data is published along with
    // it.
    if (isAutomationValue(index)) return autoMod(*g, index).load(std::memory_order_relaxed);
    // Registry entries count from 0, so parameter 129 asks for entry 0. Without an editor there is
    // no registry, and the answer is 0.
    return Interface != nullptr ? EngineServices().EditorParameter(*Interface, index - kBaseParameters)
                                : 0.0f;
}

// Automation values are stored at once, while registry parameters are only queued for the editor
// and are dropped when there is none.
void XSynthesizer::setParameter(int32_t index, float value) {
    XSynthGlobals* g = Globals();
    if (g == nullptr || index < 1 || index >= ParameterCount) return;
    if (isAutomationValue(index)) {
        // The value is kept even before the editor exists, so the host reads back what it set;
        // held to 0..1, and a NaN changes nothing.
        if (std::isnan(value)) return;
        // std::clamp lets negative zero through, since it does not compare below 0; adding 0.0f
        // turns it into plain zero, so that it is not displayed with a minus sign.
        autoMod(*g, index).store(std::clamp(value, 0.0f, 1.0f) + 0.0f, std::memory_order_relaxed);
        // The queued code is positive and names the value that changed: value 1 sends 312, value
        // 128 sends 439.
        if (Interface != nullptr && EngineServices().EditorSettings().ModMatrix > 0)
            EngineServices().EditorQueueCommand(*Interface, index + kModMatrixCommandBase);
        return;
    }
    // Registry parameters use negative codes that count from -1, which keeps them apart from the
    // positive commands: parameter 129 is queued as -1, parameter 130 as -2.
    if (Interface != nullptr)
        EngineServices().EditorQueueParameter(*Interface, -(index - kAutomationValues), value);
}

std::string XSynthesizer::getParameterDisplay(int32_t index) {
    XSynthGlobals* g = Globals();
    if (g == nullptr || index < 1 || index >= ParameterCount) return {};
    if (isAutomationValue(index))
        return FormatFloatGeneral(autoMod(*g, index).load(std::memory_order_relaxed));
    return Interface != nullptr ? EngineServices().EditorParameterDisplay(*Interface, index - kBaseParameters)
                                : std::string();
}

// Needs no Globals() check, unlike the display text, because an automation label is built from the
// index alone: parameter 17 gives "#17".
std::string XSynthesizer::getParameterLabel(int32_t index) {
    if (index < 1 || index >= ParameterCount) return {};
    if (isAutomationValue(index)) return "#" + std::to_string(index);
    return Interface != nullptr ? EngineServices().EditorParameterLabel(*Interface, index - kBaseParameters)
                                : std::string();
}

std::string XSynthesizer::getParameterName(int32_t index) {
    if (index < 0 || index >= ParameterCount) return {};
    if (index == 0) return InstanceName();
    if (isAutomationValue(index)) {
        // Sixteen values form a group, both numbers counting from 1: index 17 gives "AutoMod2-01"
        // and index 128 gives "AutoMod8-16". The padding zero keeps the names equally long.
        const int32_t group = (index - 1) / 16 + 1;
        const int32_t number = (index - 1) % 16 + 1;
        return "AutoMod" + std::to_string(group) + "-" + (number < 10 ? "0" : "") + std::to_string(number);
    }
    return Interface != nullptr ? EngineServices().EditorParameterName(*Interface, index - kBaseParameters)
                                : std::string();
}

// Inputs are described as single mono pins numbered from 1. With speaker arrangements off, or for
// an index out of range, the base class answers instead.
bool XSynthesizer::getInputProperties(int32_t index, vst::VstPinProperties* properties) {
    if (!SpeakerArrangementOn || index < 0 || index >= getNumInputs())
        return XPlugin::getInputProperties(index, properties);
    fillPin(properties, std::to_string(index + 1), vst::kVstPinIsActive | vst::kVstPinUseSpeaker,
            vst::kSpeakerArrMono);
    return true;
}

bool XSynthesizer::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
    if (!SpeakerArrangementOn || index < 0 || index >= getNumOutputs())
        return XPlugin::getOutputProperties(index, properties);
    // The host asks per channel, but the stereo flag describes a pair, so an even index and the
    // odd one after it get identical properties.
    fillPin(properties, pairName(index), vst::kVstPinIsActive | vst::kVstPinIsStereo | vst::kVstPinUseSpeaker,
            vst::kSpeakerArrStereo);
    return true;
}

bool XSynthesizer::getSpeakerArrangement(vst::VstSpeakerArrangement** input,
                                         vst::VstSpeakerArrangement** output) {
    if (!SpeakerArrangementOn) return XPlugin::getSpeakerArrangement(input, output);
    // The host receives pointers to these records, so they must outlive the call and cannot be
    // locals. Each call clears and refills them, which also removes speakers left from a larger
    // channel count.
    InputArrangement = {};
    InputArrangement.type = vst::kSpeakerArrMono;
    InputArrangement.numChannels = getNumInputs();
    for (int32_t i = 0; i < InputArrangement.numChannels; ++i)
        InputArrangement.speakers[i].type = vst::kSpeakerM;
    OutputArrangement = {};
    OutputArrangement.type = vst::kSpeakerArrStereo;
    OutputArrangement.numChannels = getNumOutputs();
    // Channels alternate left and right, matching the stereo pairs of the output pins: 0 is left,
    // 1 is right, 2 is left again.
    for (int32_t i = 0; i < OutputArrangement.numChannels; ++i)
        OutputArrangement.speakers[i].type = (i % 2 == 0) ? vst::kSpeakerL : vst::kSpeakerR;
    // The records are longer than the declared eight speakers; the host reads numChannels of them.
    *input = reinterpret_cast<vst::VstSpeakerArrangement*>(&InputArrangement);
    *output = reinterpret_cast<vst::VstSpeakerArrangement*>(&OutputArrangement);
    return true;
}

} // namespace mv
