/*
 * Extends the base dispatcher with the version 2 calls: events, pins, speaker arrangements, names,
 * can-do questions and editor keys. The dispatcher unpacks the untyped arguments, calls a matching
 * virtual method and turns its result into the integer the host expects. Opcodes not listed here
 * go on to the base class. Text answers are built in a local string and copied to the host's
 * buffer only when the method reports success.
 */
#include "platform/vst2/AudioEffectX.h"

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstText.h"

#include <cstring>

namespace vst {

namespace {

// Longest can-do text we read from a host; real ones are short words.
constexpr size_t kCanDoTextLimit = 256;

} // namespace

int32_t AudioEffectX::getPlugCategory() {
    // Reads the synth flag from the effect record, which declare clears, so isSynth has to be
    // called after declare.
    return isSynthDeclared() ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::getEffectName(std::string& name) {
    // The effect name and the product name share one string by default. While it is empty the
    // answer is false, and the dispatcher leaves the host's buffer untouched.
    name = productString_;
    return !name.empty();
}

bool AudioEffectX::getProductString(std::string& text) {
    text = productString_;
    return !text.empty();
}

// The match is exact and case-sensitive; any other question gets 0, "not known".
intptr_t AudioEffectX::canDo(std::string_view text) {
    // An instrument takes MIDI; some hosts send none to a plug-in that does not say so.
    if (isSynthDeclared() && (text == "receiveVstEvents" || text == "receiveVstMidiEvent")) return 1;
    return 0;
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // The null test comes first, so string2parameter always gets real text, at most 256 bytes
        // and still in the host's buffer.
        return text != nullptr && string2parameter(index, readText(text, kCanDoTextLimit)) ? 1 : 0;
    case effGetProgramNameIndexed: {
        std::string name;
        // The category travels in value and the program number in index.
        if (!getProgramNameIndexed(static_cast<int32_t>(value), index, name)) return 0;
        copyText(text, kVstMaxProgNameLen, name);
        return 1;
    }
    case effGetInputProperties:
        return ptr != nullptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr != nullptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // The input arrangement arrives as an address inside the integer value, the output one in
        // ptr. Either may be null, and an override has to check.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement: {
        // getSpeakerArrangement writes through both pointers without testing them, so an address
        // the host left out is replaced by a local one whose result is dropped.
        VstSpeakerArrangement* inputScratch = nullptr;
        VstSpeakerArrangement* outputScratch = nullptr;
        auto** input = value != 0 ? reinterpret_cast<VstSpeakerArrangement**>(value) : &inputScratch;
        auto** output = ptr != nullptr ? static_cast<VstSpeakerArrangement**>(ptr) : &outputScratch;
        return getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBlockSizeAndSampleRate:
        // The block size is set first, so a setSampleRate override that sizes buffers already sees
        // the new one.
        setBlockSize(static_cast<int32_t>(value));
        setSampleRate(opt);
        return 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName: {
        std::string name;
        if (!getEffectName(name)) return 0;
        copyText(text, kVstMaxEffectNameLen, name);
        return 1;
    }
    case effGetVendorString: {
        std::string vendor;
        if (!getVendorString(vendor)) return 0;
        copyText(text, kVstMaxVendorStrLen, vendor);
        return 1;
    }
    case effGetProductString: {
        std::string product;
        if (!getProductString(product)) return 0;
        copyText(text, kVstMaxProductStrLen, product);
        return 1;
    }
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // strnlen stops after 256 bytes if no terminator turns up, which bounds the read of host
        // memory.
        return text != nullptr ? canDo(std::string_view(text, strnlen(text, kCanDoTextLimit))) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
        return getEditor() != nullptr && getEditor()->onKeyDown(index, static_cast<int32_t>(value), opt) ? 1
                                                                                                         : 0;
    case effEditKeyUp:
        return getEditor() != nullptr && getEditor()->onKeyUp(index, static_cast<int32_t>(value), opt) ? 1
                                                                                                       : 0;
    case effSetEditKnobMode:
        return getEditor() != nullptr && getEditor()->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // Keeps the base calls such as effOpen and effSetProgram working; opcodes unknown there
        // too are answered with 0.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

} // namespace vst
