/*
 * Connects the host's C-style function pointers to the virtual methods of a plug-in object. The
 * constructor fills the effect record with static entry functions and a pointer back to the
 * object; the entries recover the object through fromAeffect and forward the call. Exceptions from
 * dispatcher and parameter calls go to a process-wide hook, while those from a render become
 * silence and a processFailed call. The counts in the record bound the program numbers accepted
 * and the output channels silenced. The object must be created with new, because effClose deletes
 * it.
 */
#include "platform/vst2/AudioEffect.h"

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstText.h"
#include "platform/vst2/VstTypes.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

namespace vst {

namespace {

// Shared by all plug-in instances in the process and atomic, so it may be replaced while host
// calls run on other threads. Null turns reporting off.
std::atomic<DispatchExceptionHook> exceptionHook{nullptr};

// Hands a caught exception to the hook; nothing may escape from here into the host.
void report(const std::exception* error, const char* call, int32_t index, int32_t opcode = -1) noexcept {
    // Loaded once, so the null test and the call use the same pointer even if the hook is replaced
    // in between.
    DispatchExceptionHook hook = exceptionHook.load();
    if (hook == nullptr) return;
    try {
        // The parameter entries leave opcode at -1 and are named by call: "SetParameter, Index=2".
        // Dispatcher opcode 5 with index 2 gives "OpCode=5, Index=2".
        std::string text = opcode >= 0 ? "OpCode=" + std::to_string(opcode) : std::string(call);
        text += ", Index=" + std::to_string(index);
        hook(error, text);
    } catch (...) {}
}

} // namespace

void setDispatchExceptionHook(DispatchExceptionHook hook) {
    exceptionHook.store(hook);
}

DispatchExceptionHook getDispatchExceptionHook() {
    return exceptionHook.load();
}

std::string exceptionClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free rather than delete below;
    // freeing null is harmless. When demangling fails, the raw type name is returned.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable != nullptr) ? readable : mangled;
    std::free(readable);
    return name;
}

AudioEffect::AudioEffect(HostCallback host) : host_(host) {
    // Makes the record complete from construction on, with no programs or parameters until the
    // plug-in calls declare again.
    declare(0, 0);
}

AudioEffect::~AudioEffect() {
    delete editor_;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect) {
    // The magic number alone would also match records of other plug-ins. Comparing the dispatcher
    // address ties the record to this code, which the cast of object below relies on.
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher != &dispatchEntry)
        return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

void AudioEffect::declare(int32_t numPrograms, int32_t numParams) {
    // Wipes the whole record, including flags, IDs, channel counts and delay set earlier, so
    // declare has to come before those setters. Only the editor flag is rebuilt, from editor_.
    effect_ = AEffect{};
    effect_.magic = kEffectMagic;
    effect_.dispatcher = &dispatchEntry;
    effect_.process = &processEntry;
    effect_.setParameter = &setParameterEntry;
    effect_.getParameter = &getParameterEntry;
    effect_.processReplacing = &processReplacingEntry;
    effect_.processDoubleReplacing = &processDoubleEntry;
    effect_.numPrograms = numPrograms;
    effect_.numParams = numParams;
    effect_.numInputs = 1;
    effect_.numOutputs = 2;
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    effect_.uniqueID = fourCC('N', 'o', 'E', 'f');
    effect_.version = 1;
    if (editor_ != nullptr) effect_.flags |= effFlagsHasEditor;
    currentProgram_ = 0;
}

void AudioEffect::setEditor(AEffEditor* editor) {
    // Passing the current editor again must not delete it, since the pointer stays in use.
    if (editor_ != editor) delete editor_;
    editor_ = editor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setFlag(int32_t flag, bool state) {
    if (state)
        effect_.flags |= flag;
    else
        effect_.flags &= ~flag;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (host_ == nullptr) return 0;
    return host_(&effect_, opcode, index, value, ptr, opt);
}

int32_t AudioEffect::getMasterVersion() {
    intptr_t version = callHost(audioMasterVersion);
    // A zero answer, which callHost also gives without a host callback, counts as version 1.
    return version != 0 ? static_cast<int32_t>(version) : 1;
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
    // The value is applied before the host hears of it, so a host that reads the parameter back
    // during the callback finds the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::processReplacing(float** /*inputs*/, float** outputs, int32_t sampleFrames) {
    silenceOutputs(outputs, sampleFrames);
}

void AudioEffect::silenceOutputs(float** outputs, int32_t frames) noexcept {
    if (outputs == nullptr || frames <= 0) return;
    // The channel count comes from the record, so outputs must hold at least numOutputs entries;
    // null entries are skipped.
    for (int32_t c = 0; c < effect_.numOutputs; ++c)
        if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 1;
    case effSetProgram:
        // With 8 declared programs, 0 to 7 are passed on and 8 is ignored. With none declared,
        // every request is ignored.
        if (value >= 0 && value < effect_.numPrograms) setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        // The view points into the host's buffer, so an override that keeps the name has to copy
        // it.
        if (text != nullptr) setProgramName(readText(text, kVstMaxProgNameLen));
        return 0;
    case effGetProgramName:
        copyText(text, kVstMaxProgNameLen, getProgramName());
        return 0;
    case effGetParamLabel:
        copyText(text, kParamTextCapacity, getParameterLabel(index));
        return 0;
    case effGetParamDisplay:
        copyText(text, kParamTextCapacity, getParameterDisplay(index));
        return 0;
    case effGetParamName:
        copyText(text, kParamTextCapacity, getParameterName(index));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (ptr == nullptr) return 0;
        // Without an editor the host's pointer is set to null, so it doesn't keep an old
        // rectangle.
        if (editor_ == nullptr) {
            *static_cast<ERect**>(ptr) = nullptr;
            return 0;
        }
        return editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor_ != nullptr && editor_->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor_ != nullptr) editor_->close();
        return 0;
    case effEditIdle:
        if (editor_ != nullptr) editor_->idle();
        return 0;
    case effGetChunk: {
        if (ptr == nullptr) return 0;
        void** data = static_cast<void**>(ptr);
        *data = nullptr;
        // The host's pointer is already null here, so an override that returns without setting it
        // hands out no stale address. A nonzero index asks for a preset.
        return getChunk(data, index != 0);
    }
    case effSetChunk:
        if (ptr == nullptr || value <= 0) return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

intptr_t VST_CALL AudioEffect::dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                             void* ptr, float opt) {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr) return 0;
    intptr_t answer = 0;
    try {
        answer = self->dispatcher(opcode, index, value, ptr, opt);
    } catch (const std::exception& error) {
        report(&error, nullptr, index, opcode);
        answer = 0;
    } catch (...) {
        report(nullptr, nullptr, index, opcode);
        answer = 0;
    }
    // Runs even if the dispatcher threw, so closing always frees the object. The record is a
    // member of that object: after the delete neither self nor effect may be touched, and only the
    // local answer is returned.
    if (opcode == effClose) {
        // The host lets go of the record with this call: the plug-in ends its own life.
        try {
            delete self;
        } catch (...) {}
    }
    return answer;
}

void VST_CALL AudioEffect::processEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    // The accumulating process of version 1 renders as processReplacing does: a host that still
    // calls it gets every output written.
    processReplacingEntry(effect, inputs, outputs, frames);
}

void VST_CALL AudioEffect::processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                 int32_t frames) {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr) return;
    // If the render throws midway, renderGuarded overwrites the partly written outputs with
    // silence. It is noexcept, so nothing thrown reaches the host.
    self->renderGuarded(outputs, frames, [&] { self->processReplacing(inputs, outputs, frames); });
}

void VST_CALL AudioEffect::processDoubleEntry(AEffect* effect, double**, double** outputs, int32_t frames) {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr || outputs == nullptr || frames <= 0) return;
    // No virtual render stands behind the double-precision call; it only clears the buffers.
    // silenceOutputs can't serve here because it counts in float-sized samples.
    for (int32_t c = 0; c < self->effect_.numOutputs; ++c)
        if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(double) * static_cast<size_t>(frames));
}

void VST_CALL AudioEffect::setParameterEntry(AEffect* effect, int32_t index, float value) {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr) return;
    try {
        self->setParameter(index, value);
    } catch (const std::exception& error) {
        report(&error, "SetParameter", index);
    } catch (...) {
        report(nullptr, "SetParameter", index);
    }
}

float VST_CALL AudioEffect::getParameterEntry(AEffect* effect, int32_t index) {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (const std::exception& error) {
        report(&error, "GetParameter", index);
    } catch (...) {
        report(nullptr, "GetParameter", index);
    }
    // Reached only after an exception, when the host still needs a value.
    return 0.0f;
}

} // namespace vst
