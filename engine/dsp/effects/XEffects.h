#pragma once
// What the part's effect objects share: each holds its part record and a zeroed, 16-byte aligned
// state block that the effect chain's routines receive. Created and brought up to date by the
// patch model through the effect table (CreatePatchEffects).
#include <cstddef>
#include <memory>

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

// An object built anew in place keeps its lines where they are long enough: a rate change or a
// part's reset then takes and frees nothing. One that fails is gone, as a failed Create leaves it.
template <class T, class Patch>
void RebuildEffect(T*& object, Patch& p) {
    if (!object) {
        object = T::Create(&p);
        return;
    }
    try {
        object->Rebuild();
    } catch (...) {
        delete object;
        object = nullptr;
        throw;
    }
}

template <class T>
void DropEffect(T*& object) {
    delete object;
    object = nullptr;
}

// Installs the effect routines under their names in the routine table (once, at start-up).
void InstallEffects();

} // namespace mv
