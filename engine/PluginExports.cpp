// The engine library's exports. Built into the shared library only.
#include "engine/plugin/MervalundaUnit.h"
#include "engine/plugin/ToolkitServices.h"

#define MV_EXPORT __attribute__((visibility("default")))
// The symbol of a C name: 32-bit Windows prefixes "_", so the second names must carry it too.
#define MV_SYMBOL_TEXT(x) #x
#define MV_SYMBOL_PREFIX(x) MV_SYMBOL_TEXT(x)
#define MV_C_SYMBOL(name) MV_SYMBOL_PREFIX(__USER_LABEL_PREFIX__) name

namespace {

vst::AEffect* createForHost(vst::HostCallback host) {
    // Without a host callback the factory would hand back the engine object, not an effect record.
    if (host == nullptr) return nullptr;
    return static_cast<vst::AEffect*>(
        mv::CreatePluginInstance(mv::kProductName, host, &mv::CreateSplash, false));
}

} // namespace

extern "C" {

MV_EXPORT vst::AEffect* VST_CALL VSTPluginMain(vst::HostCallback host) {
    return createForHost(host);
}

// The same entry under the name older hosts look for and under the product name.
MV_EXPORT vst::AEffect* VST_CALL MervalundaMainEntry(vst::HostCallback host) __asm__(MV_C_SYMBOL("main"));
MV_EXPORT vst::AEffect* VST_CALL MervalundaMainEntry(vst::HostCallback host) {
    return createForHost(host);
}

MV_EXPORT vst::AEffect* VST_CALL
MervalundaProductEntry(vst::HostCallback host) __asm__(MV_C_SYMBOL("Mervalunda"));
MV_EXPORT vst::AEffect* VST_CALL MervalundaProductEntry(vst::HostCallback host) {
    return createForHost(host);
}

} // extern "C"
