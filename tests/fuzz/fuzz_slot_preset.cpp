// Slot state blobs from anywhere (a project file): read into a parameter-form and a chunk-form
// plug-in; a bad blob may be refused, never read past.
#include "host/audio/SlotPreset.h"
#include "host/audio/TVstHost.h"
#include "host/audio/VstHostError.h"
#include "platform/os/Library.h"
#include "tests/host/audio/TestPluginProbe.h"
#include "tests/support/BuiltPaths.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Slots {
    os::Library library;
    dv::TVstHost host;
    Slots() {
        library.open(mvtest::FromProgram(DV_TEST_PLUGIN));
        auto* control = reinterpret_cast<dvtest::ControlProc>(library.symbol("dv_test_plugin_control"))();
        control->chunks = false;
        host.VstPlugins(0).LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
        control->chunks = true;
        host.VstPlugins(1).LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
        host.VstPlugins(0).SetActive(true);
        host.VstPlugins(1).SetActive(true);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Slots slots;
    if (size == 0) return 0;
    dv::TVstPlugin& plugin = slots.host.VstPlugins(data[0] & 1);
    try {
        dv::LoadPreset(plugin, std::span<const uint8_t>(data + 1, size - 1));
    } catch (const dv::VstHostError&) {
        // refused
    }
    return 0;
}
