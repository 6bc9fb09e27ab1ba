#include "engine/dsp/XEffects.h"

#include <new>

#include "common/CommonUnit.h"

namespace mv {
namespace {
constexpr std::size_t kBlockBytes = 512;
}

XEffectBlock::XEffectBlock(std::size_t bytes) {
    data_ = AlignedAlloc(raw_, bytes);
    if (!data_) throw std::bad_alloc();
}

XEffectBlock::~XEffectBlock() {
    FreeBlock(raw_);
}

XChorus::XChorus(XPatch* patch) : patch_(patch), block_(kBlockBytes) {}
XChorus* XChorus::Create(XPatch* patch) {
    return new XChorus(patch);
}
void XChorus::UpdateParams() {}

XDelay::XDelay(XPatch* patch) : patch_(patch), block_(kBlockBytes) {}
XDelay* XDelay::Create(XPatch* patch) {
    return new XDelay(patch);
}
void XDelay::UpdateParams() {}

XPhaser::XPhaser(XPatch* patch) : patch_(patch), block_(kBlockBytes) {}
XPhaser* XPhaser::Create(XPatch* patch) {
    return new XPhaser(patch);
}
void XPhaser::UpdateDamping() {}
void XPhaser::UpdateParams() {}
void XPhaser::RestartLfo(const float (&phases)[4]) {
    for (int k = 0; k < 4; ++k) lfoPhase_[k] = phases[k];
}

XReverb::XReverb(XPatch* patch) : patch_(patch), block_(kBlockBytes) {}
XReverb* XReverb::Create(XPatch* patch) {
    return new XReverb(patch);
}
void XReverb::UpdateParams() {}
void XReverb::UpdateTimeverb() {}

} // namespace mv
