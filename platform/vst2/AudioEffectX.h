// The plug-in base object of interface version 2: events, pins, speakers, strings, can-do questions
// and the host services that go with them.
#pragma once

#include "platform/vst2/AudioEffect.h"
#include "platform/vst2/VstTypes.h"

#include <string>
#include <string_view>

namespace vst {

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // Asks the host to send MIDI events, as every version-2 plug-in does when it is switched on.
    void resume() override { wantEvents(); }

    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, std::string_view /*text*/) { return false; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, std::string& /*name*/) {
        return false;
    }
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual int32_t getPlugCategory();
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*input*/, VstSpeakerArrangement* /*output*/) {
        return false;
    }
    // Hands out records that stay owned by the plug-in.
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
        *input = nullptr;
        *output = nullptr;
        return false;
    }
    virtual bool setBypass(bool /*on*/) { return false; }
    virtual bool getEffectName(std::string& name);
    virtual bool getVendorString(std::string& /*text*/) { return false; }
    virtual bool getProductString(std::string& text);
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) {
        return 0;
    }
    // 1 = yes, -1 = no, 0 = not known.
    virtual intptr_t canDo(std::string_view text);
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    // Declarations.
    void isSynth(bool state) { setFlag(effFlagsIsSynth, state); }
    bool isSynthDeclared() { return (getAeffect()->flags & effFlagsIsSynth) != 0; }
    void noTail(bool state) { setFlag(effFlagsNoSoundInStop, state); }
    void setProductString(std::string text) { productString_ = std::move(text); }
    const std::string& productString() const { return productString_; }

    // Host services.
    void wantEvents(int32_t filter = 1) { callHost(audioMasterWantMidi, 0, filter); }
    VstTimeInfo* getTimeInfo(int32_t filter) {
        return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
    }
    // The host's raw answer to a can-do question.
    intptr_t hostCanDo(const char* text) { return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)); }
    bool ioChanged() { return callHost(audioMasterIOChanged) != 0; }
    bool sizeWindow(int32_t width, int32_t height) {
        return callHost(audioMasterSizeWindow, width, height) != 0;
    }
    bool sendVstEventsToHost(VstEvents* events) {
        return callHost(audioMasterProcessEvents, 0, 0, events) != 0;
    }
    bool beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }
    bool endEdit(int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }
    bool updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

private:
    std::string productString_;
};

} // namespace vst
