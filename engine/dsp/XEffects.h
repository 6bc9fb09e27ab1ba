#pragma once
// The part's effect objects: chorus, delay, phaser and reverb, each holding its part record and a
// zeroed, 16-byte aligned working block that the effect chain's routines receive. Created and
// brought up to date by the patch model (CreatePatchEffects).
//
// The effects themselves are not built yet: until they are, each object is a placeholder that
// owns its block and whose updates change nothing; the chain's routines are the silent
// PendingEffect, so the effect stage passes its signal through.
#include <cstddef>

namespace mv {

struct XPatch;

// The working block of an effect object.
class XEffectBlock {
public:
    explicit XEffectBlock(std::size_t bytes);
    ~XEffectBlock();
    XEffectBlock(const XEffectBlock&) = delete;
    XEffectBlock& operator=(const XEffectBlock&) = delete;
    void* Data() const { return data_; }

private:
    void* raw_ = nullptr;
    void* data_ = nullptr;
};

class XChorus {
public:
    static XChorus* Create(XPatch* patch); // throws std::bad_alloc
    void UpdateParams();
    void* Block() const { return block_.Data(); }
    XPatch* Patch() const { return patch_; }

private:
    explicit XChorus(XPatch* patch);
    XPatch* patch_;
    XEffectBlock block_;
};

class XDelay {
public:
    static XDelay* Create(XPatch* patch);
    void UpdateParams();
    void* Block() const { return block_.Data(); }
    XPatch* Patch() const { return patch_; }

private:
    explicit XDelay(XPatch* patch);
    XPatch* patch_;
    XEffectBlock block_;
};

class XPhaser {
public:
    static XPhaser* Create(XPatch* patch);
    void UpdateDamping();
    void UpdateParams();
    // Restarts the four LFO phases (main left, main right, aux left, aux right).
    void RestartLfo(const float (&phases)[4]);
    void* Block() const { return block_.Data(); }
    float LfoPhase(int k) const { return lfoPhase_[k & 3]; }
    XPatch* Patch() const { return patch_; }

private:
    explicit XPhaser(XPatch* patch);
    XPatch* patch_;
    XEffectBlock block_;
    float lfoPhase_[4] = {};
};

class XReverb {
public:
    static XReverb* Create(XPatch* patch);
    void UpdateParams();
    void UpdateTimeverb();
    void* NetworkBlock() const { return block_.Data(); }
    XPatch* Patch() const { return patch_; }

private:
    explicit XReverb(XPatch* patch);
    XPatch* patch_;
    XEffectBlock block_;
};

} // namespace mv
