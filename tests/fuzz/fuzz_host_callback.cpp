// The host callback with whatever a plug-in passes: any opcode, index, value and float, a pointer
// to bytes of the plug-in's choosing or none, from a linked effect, a stranger or no effect.
#include "host/audio/HostCallback.h"
#include "host/audio/TVstHost.h"
#include "platform/os/Library.h"
#include "tests/support/BuiltPaths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Host {
    dv::TVstHost host;
    Host() { host.VstPlugins(0).LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN)); }
};

template <typename T>
T take(const uint8_t*& data, size_t& size) {
    T v{};
    const size_t n = std::min(sizeof v, size);
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host h;
    const uint8_t who = take<uint8_t>(data, size);
    int32_t opcode = take<int32_t>(data, size);
    if (who & 4) opcode &= 63; // mostly the opcodes that have answers
    const int32_t index = take<int32_t>(data, size);
    const intptr_t value = take<intptr_t>(data, size);
    const float opt = take<float>(data, size);
    alignas(16) uint8_t bytes[512] = {};
    std::memcpy(bytes, data, std::min(size, sizeof bytes - 1));
    vst::AEffect stranger{};
    vst::AEffect* effect = (who & 3) == 0   ? nullptr
                           : (who & 3) == 1 ? &stranger
                                            : h.host.VstPlugins(0).Effect();
    void* ptr = (who & 8) ? nullptr : bytes;
    dv::AudioMasterCallback(effect, opcode, index, value, ptr, opt);
    h.host.VstTimeInfo.UpdateVstTimeInfo(static_cast<int32_t>(index & 0xFFFF));
    return 0;
}
