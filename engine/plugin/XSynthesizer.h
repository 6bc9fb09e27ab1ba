#pragma once
// The engine object: a VST 2 instrument and the handle of the embedding interface. Over the render
// core (XSynthCore: settings, parts, voices, workers, MIDI and the render) it answers what a host
// sees besides audio and MIDI: the parameter list, the pins and speakers, the program name, the
// vendor version, and the multi setup the host keeps in its project (getChunk, setChunk).
#include "engine/core/XSynthCore.h"

#include <cstdint>
#include <string>

namespace mv {

struct MultiChunkData;

class XSynthesizer : public XSynthCore {
public:
    // Reads the settings file and declares the plug-in; host is null for the embedding interface.
    explicit XSynthesizer(vst::HostCallback host);

    // Parameters, programs, pins and speakers.
    float getParameter(int32_t index) override;
    void setParameter(int32_t index, float value) override;
    std::string getParameterDisplay(int32_t index) override;
    bool canParameterBeAutomated(int32_t index) override;
    std::string getParameterLabel(int32_t index) override;
    std::string getParameterName(int32_t index) override;
    std::string getProgramName() override { return "Multi Mode"; }
    int32_t getVendorVersion() override { return kVendorVersion; }
    bool getInputProperties(int32_t index, vst::VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
    bool getSpeakerArrangement(vst::VstSpeakerArrangement** input,
                               vst::VstSpeakerArrangement** output) override;

    // The multi setup as the host stores it (dispatcher thread). getChunk gives null and 0 before
    // the first open; setChunk refuses a size the format does not list and changes nothing then.
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;

private:
    // The chunk's parts, voices, settings and patches (engine locked).
    void restoreChunk(const MultiChunkData& chunk);
    // Loads part n's patch from its file, the moved-patch folder or the load dialog; true when
    // the part has its patch (a part without a file keeps the init patch).
    bool restorePartPatch(int n);
    // The host saves the project into folder `to` from folder `from` (each with its separator):
    // the parts' patch files below `from` are copied to the same places below `to` and the parts
    // name the copies (the automatic save then writes the edited ones there).
    void carryPatchesAlong(const std::string& from, const std::string& to);
    // The last voice index a restored chunk gave each part whose patch file could not be loaded
    // (-1: none). The part stays silent, but getChunk writes it back, so that saving a project
    // while a patch file is out of reach keeps its setup.
    int32_t unloadedVoices_[kMaxParts];
};

} // namespace mv
