/*
 * Answers the requests plug-ins send to the host through the VST 2 callback. AudioMasterCallback
 * serves the frequent time request on a short path; for the rest it finds the slot and host behind
 * the effect and lets answer read the host's values or call the slot's handlers. The link is kept
 * in the effect itself, the slot's address in resvd1 and the host's in resvd2, so both must be
 * valid by the time resvd2 is not 0. A caller that cannot be matched gets fixed fallback values.
 */
#include "host/audio/HostCallback.h"

#include "host/audio/TVstHost.h"
#include "platform/os/Cpu.h"
#include "platform/vst2/VstText.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace dv {

namespace {

constexpr uint16_t kHostX87 = 0x133F;
constexpr intptr_t kDeadBeef = static_cast<intptr_t>(0xDEADBEEF);
constexpr size_t kHostTextCapacity = vst::kVstMaxVendorStrLen; // the buffers plug-ins pass for 32 and 33

struct Caller {
    TVstPlugin* slot = nullptr;
    TVstHost* host = nullptr;
};

Caller findCaller(vst::AEffect* effect) {
    Caller c;
    if (effect != nullptr) {
        if (effect->resvd2 != 0) {
            c.slot = reinterpret_cast<TVstPlugin*>(effect->resvd1);
            c.host = reinterpret_cast<TVstHost*>(effect->resvd2);
        } else {
            // An effect that does not carry its link yet is taken for the plug-in now being
            // loaded, which may call back before the host has filled the reserved fields. With no
            // load under way both pointers stay null.
            c.slot = TVstHost::PluginUnderLoad.load();
            c.host = c.slot != nullptr ? c.slot->Host() : nullptr;
        }
        return c;
    }
    // Without an effect (a plug-in asking while its entry point runs): the first slot without one.
    for (int32_t h = 0; h < TVstHost::kMaxHosts; ++h) {
        TVstHost* host = TVstHost::HostAt(h);
        if (host == nullptr) continue;
        for (int32_t s = 0; s < host->SlotCount(); ++s)
            if (host->VstPlugins(s).Effect() == nullptr) return {&host->VstPlugins(s), host};
    }
    return c;
}

// Fallback answers when neither slot nor host is known.
intptr_t unknownCaller(int32_t opcode) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2300;
    case vst::audioMasterTempoAt:
        // The tempo times 10000, the same unit as the answer for a known host: 1200000 is a tempo
        // of 120.
        return 1200000;
    case vst::audioMasterGetSampleRate:
        return 44100;
    case vst::audioMasterGetBlockSize:
        return 2048;
    default:
        return 0;
    }
}

bool vendorRefusesResize(TVstPlugin& slot) {
    std::string vendor = slot.GetVendorString();
    // Upper case makes the search below independent of case. The cast matters because std::toupper
    // is undefined for negative values, which a plain char can hold.
    for (char& ch : vendor) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return vendor.find("DASH") != std::string::npos || vendor.find("WUSIK") != std::string::npos;
}

intptr_t answer(TVstPlugin* slot, TVstHost* host, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                float opt) {
    // Opcodes that need the slot or the host answer as for an unknown caller without them.
    const bool needsSlot =
        opcode == vst::audioMasterAutomate || opcode == vst::audioMasterCurrentId ||
        opcode == vst::audioMasterIdle || opcode == vst::audioMasterNeedIdle ||
        opcode == vst::audioMasterSizeWindow || opcode == vst::audioMasterWillReplaceOrAccumulate ||
        opcode == vst::audioMasterGetCurrentProcessLevel || opcode == vst::audioMasterGetAutomationState;
    // Past this line host is not null, and neither is slot for the opcodes listed above, so the
    // cases use them unchecked. A new case that touches slot must join that list. The other
    // opcodes are answered from the host even when the slot is unknown.
    if ((needsSlot && slot == nullptr) || host == nullptr) return unknownCaller(opcode);

    switch (opcode) {
    case vst::audioMasterAutomate:
        if (slot->OnAudioMasterAutomate) slot->OnAudioMasterAutomate(index, opt);
        return 0;
    case vst::audioMasterVersion:
        return host->VstVersion;
    case vst::audioMasterCurrentId:
        return slot->VstDispatch(vst::effIdentify);
    case vst::audioMasterIdle:
        if (slot->OnAudioMasterIdle) slot->OnAudioMasterIdle();
        return 0;
    case vst::audioMasterGetTime:
        return reinterpret_cast<intptr_t>(host->VstTimeInfo.Record());
    case vst::audioMasterSetTime:
        host->VstTimeInfo.SetVstTimeInfo(static_cast<const vst::VstTimeInfo*>(ptr),
                                         static_cast<int32_t>(value));
        return 0;
    case vst::audioMasterTempoAt:
        // The result is an integer, so the fraction is kept by scaling: 125.5 gives 1255000.
        return static_cast<intptr_t>(std::llround(host->Tempo() * 10000.0));
    case vst::audioMasterGetNumAutomatableParameters:
        return host->NumAutomatableParameters;
    case vst::audioMasterGetParameterQuantization:
        return value == -1 ? host->ParameterQuantization : 0;
    case vst::audioMasterNeedIdle:
        if (slot->OnAudioMasterNeedIdle) slot->OnAudioMasterNeedIdle();
        return 0;
    case vst::audioMasterSizeWindow:
        // The answer 0 tells the plug-in that its window was not resized, whether for want of a
        // handler or because of its vendor.
        if (!slot->OnSizeWindow || vendorRefusesResize(*slot)) return 0;
        return slot->OnSizeWindow(index, static_cast<int32_t>(value)) ? 1 : 0;
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr_t>(std::llround(host->VstTimeInfo.SampleRate()));
    case vst::audioMasterGetBlockSize:
        return host->BlockSize();
    case vst::audioMasterGetInputLatency:
        return host->LatencyInput;
    case vst::audioMasterGetOutputLatency:
        return host->LatencyOutput;
    case vst::audioMasterWillReplaceOrAccumulate:
        return slot->ReplaceOrAccumulate;
    case vst::audioMasterGetCurrentProcessLevel:
        return slot->CurrentProcessLevel.load();
    case vst::audioMasterGetAutomationState:
        return slot->AutomationState;
    case vst::audioMasterSetOutputSampleRate:
        host->VstTimeInfo.SetSampleRate(opt);
        return 0;
    case vst::audioMasterGetVendorString:
        if (ptr == nullptr) return 0;
        // The request carries no buffer size, so the copy is limited to the capacity assumed for
        // these two texts.
        vst::copyText(static_cast<char*>(ptr), kHostTextCapacity, host->VendorString);
        return 1;
    case vst::audioMasterGetProductString:
        if (ptr == nullptr) return 0;
        vst::copyText(static_cast<char*>(ptr), kHostTextCapacity, host->ProductString);
        return 1;
    case vst::audioMasterGetVendorVersion:
        return host->VendorVersion;
    case vst::audioMasterCanDo:
        return HostCanDo(host, static_cast<const char*>(ptr));
    case vst::audioMasterGetLanguage:
        return host->Language;
    case vst::audioMasterGetDirectory:
        // The plug-in receives an address and not a copy, so the string behind it has to stay
        // alive and unchanged while the plug-in may read it; the same holds for the part names and
        // the project folder.
        return reinterpret_cast<intptr_t>(host->PluginDir().c_str());
    case kHostPartNamesOpcode:
        return reinterpret_cast<intptr_t>(host->PartNames());
    case kHostInstanceOpcode:
        return host->InstanceNumber;
    case kHostProjectFolderOpcode:
        return reinterpret_cast<intptr_t>(host->ProjectFolder().c_str());
    case kHostMissingPatchOpcode:
        if (ptr == nullptr) return 0;
        host->NoteMissingFile(static_cast<const char*>(ptr));
        return 1;
    default:
        // Pin, MIDI-wish, IO, offline, window, file-selector and display opcodes: nothing to do
        // here; unknown opcodes answer 0 too.
        return 0;
    }
}

} // namespace

intptr_t VST_CALL AudioMasterCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                      void* ptr, float opt) {
    // A thread the host gave up (inside this plug-in) goes no further into the host.
    TVstPlugin::StopIfGivenUp();
    // The time record is asked at every process call, in 1-frame blocks at every frame: a known
    // slot gets the record's address straight away. Nothing of the host runs for it, so the x87
    // state is left as the plug-in has it.
    if (opcode == vst::audioMasterGetTime && effect != nullptr && effect->resvd2 != 0)
        return reinterpret_cast<intptr_t>(reinterpret_cast<TVstHost*>(effect->resvd2)->VstTimeInfo.Record());
    // The caller is plug-in code behind a C interface, which a C++ exception must not cross, so
    // one thrown in this block ends as the answer 0.
    try {
        // With 64-bit pointers kDeadBeef is the positive 3735928559, while the same bits in an
        // int32_t are negative. Narrowing the constant for opcode and widening index through
        // uint32_t makes both comparisons match.
        if (effect == nullptr && ptr != nullptr && opcode == static_cast<int32_t>(kDeadBeef) &&
            static_cast<intptr_t>(static_cast<uint32_t>(index)) == kDeadBeef)
            return 0; // a plug-in asking for a host function by name: none is offered
        const Caller caller = findCaller(effect);
        // The plug-in may have left its own x87 settings in place; the host code that follows runs
        // with the host's.
        os::setX87ControlWord(kHostX87);
        // Length 11 takes in the closing zero after the ten letters, so only the exact word
        // matches and a longer one goes on to HostCanDo. The question itself marks the slot as an
        // engine, which needs a known slot but no host; the observer is told only when there is
        // one.
        if (caller.slot != nullptr && opcode == vst::audioMasterCanDo && ptr != nullptr &&
            std::strncmp(static_cast<const char*>(ptr), "Mervalunda", 11) == 0) {
            caller.slot->IsEngine.store(true);
            if (caller.host != nullptr && caller.host->CanDoObserver)
                caller.host->CanDoObserver("Mervalunda");
            return 1;
        }
        return answer(caller.slot, caller.host, opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

} // namespace dv
