#pragma once
// A part that takes what the patch reader hands it and does nothing with it: for the fuzz
// target and the benchmark, which read patches without an engine.
#include "engine/patchfiles/PatchFiles.h"

namespace mv::test {

class NullPatchPart final : public XPatchPart {
public:
    const XPartRouting& Routing() const override { return routing; }
    void StageArpeggiator(const XPatch&) override {}
    void StageStepSequencer(const XPatch&) override {}
    void ApplyPolyphony(XPatch&) override {}
    XPartRouting routing{-1, 0};
};

} // namespace mv::test
