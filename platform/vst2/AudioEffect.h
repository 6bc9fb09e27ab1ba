// Plug-in base object of the VST 2 interface: owns the effect record that the host holds, routes the
// host's calls to virtual operations and keeps exceptions on this side of the interface.
#pragma once

#include "platform/vst2/AEffect.h"

#include <exception>
#include <string>
#include <string_view>

namespace vst {

class AEffEditor;

// Receives every exception that a host call raised inside the plug-in: the exception (null when it
// is not a std::exception) and a text naming the call, "OpCode=<op>, Index=<index>" for the dispatcher.
using DispatchExceptionHook = void (*)(const std::exception* error, const std::string& text);
void setDispatchExceptionHook(DispatchExceptionHook hook);
DispatchExceptionHook getDispatchExceptionHook();

// The readable class name of an exception ("std::runtime_error").
std::string exceptionClassName(const std::exception& error);

class AudioEffect {
public:
    explicit AudioEffect(HostCallback host);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &effect_; }
    // The object behind a record that one of our plug-ins handed out; null for anything else.
    static AudioEffect* fromAeffect(AEffect* effect);
    HostCallback getHostCallback() const { return host_; }

    // Resets the record to its defaults with the given counts; a plug-in calls it once it knows them.
    void declare(int32_t numPrograms, int32_t numParams);

    // The host's dispatcher calls. effClose ends with the object deleting itself (in the entry point).
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate_ = rate; }
    virtual void setBlockSize(int32_t size) { blockSize_ = size; }
    virtual void setProgram(int32_t program) { currentProgram_ = program; }
    virtual int32_t getProgram() { return currentProgram_; }
    virtual void setProgramName(std::string_view /*name*/) {}
    virtual std::string getProgramName() { return {}; }
    virtual std::string getParameterLabel(int32_t /*index*/) { return {}; }
    virtual std::string getParameterDisplay(int32_t /*index*/) { return {}; }
    virtual std::string getParameterName(int32_t /*index*/) { return {}; }
    // Hands the host a block that stays owned by the plug-in; returns its size.
    virtual int32_t getChunk(void** data, bool /*isPreset*/) {
        *data = nullptr;
        return 0;
    }
    virtual int32_t setChunk(void* /*data*/, int32_t /*size*/, bool /*isPreset*/) { return 0; }

    // Declarations to the host.
    void setUniqueID(int32_t id) { effect_.uniqueID = id; }
    void setVersion(int32_t version) { effect_.version = version; }
    void setNumInputs(int32_t count) { effect_.numInputs = count; }
    void setNumOutputs(int32_t count) { effect_.numOutputs = count; }
    void setInitialDelay(int32_t frames) { effect_.initialDelay = frames; }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
    // Takes ownership of the editor (deleted with the plug-in).
    void setEditor(AEffEditor* editor);
    AEffEditor* getEditor() const { return editor_; }

    float getSampleRate() const { return sampleRate_; }
    int32_t getBlockSize() const { return blockSize_; }
    int32_t getNumInputs() const { return effect_.numInputs; }
    int32_t getNumOutputs() const { return effect_.numOutputs; }

    // Calls into the host; 0 without a host callback.
    bool hasHost() const { return host_ != nullptr; }
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    int32_t getMasterVersion();
    // Sets the parameter and tells the host that it changed.
    virtual void setParameterAutomated(int32_t index, float value);

protected:
    void setFlag(int32_t flag, bool state);
    // An exception escaped processReplacing; the outputs have been silenced.
    virtual void processFailed(const std::exception* /*error*/) noexcept {}
    // Writes silence to every declared output.
    void silenceOutputs(float** outputs, int32_t frames) noexcept;
    // A block's render: an exception leaves silence and is reported (processFailed).
    template <class Render>
    void renderGuarded(float** outputs, int32_t frames, Render&& render) noexcept {
        try {
            render();
        } catch (const std::exception& error) {
            silenceOutputs(outputs, frames);
            processFailed(&error);
        } catch (...) {
            silenceOutputs(outputs, frames);
            processFailed(nullptr);
        }
    }

private:
    static intptr_t VST_CALL dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt);
    static void VST_CALL processEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void VST_CALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                               int32_t frames);
    static void VST_CALL processDoubleEntry(AEffect* effect, double** inputs, double** outputs,
                                            int32_t frames);
    static void VST_CALL setParameterEntry(AEffect* effect, int32_t index, float value);
    static float VST_CALL getParameterEntry(AEffect* effect, int32_t index);

    AEffect effect_{};
    HostCallback host_ = nullptr;
    AEffEditor* editor_ = nullptr;
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 1024;
    int32_t currentProgram_ = 0;
};

} // namespace vst
