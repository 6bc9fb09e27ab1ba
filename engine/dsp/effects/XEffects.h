#pragma once
// The part's effect objects: chorus, delay, phaser and reverb, each holding its part record and a
// zeroed, 16-byte aligned state block that the effect chain's routines receive. Created and
// brought up to date by the patch model (CreatePatchEffects).
#include <cstddef>
#include <memory>

#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"

namespace mv {

// The state block of an effect object.
class XEffectBlock {
public:
    explicit XEffectBlock(std::size_t bytes); // throws std::bad_alloc
    ~XEffectBlock();
    XEffectBlock(const XEffectBlock&) = delete;
    XEffectBlock& operator=(const XEffectBlock&) = delete;
    void* Data() const { return data_; }

private:
    void* raw_ = nullptr;
    void* data_ = nullptr;
};

// A new effect object after its set-up; a set-up that throws destroys the half-built object and
// passes the error on.
template <class T, class Setup>
T* BuildEffect(T* object, Setup&& setup) {
    std::unique_ptr<T> guard(object);
    setup(*object);
    return guard.release();
}

// Installs the effect routines under their names in the routine table (once, at start-up).
void InstallEffects();

} // namespace mv
