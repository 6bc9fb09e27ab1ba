/*
 * Provides the zeroed working block of an effect object and registers the chorus, delay, reverb
 * and phaser routines under their ids, through which the effect chain finds them.
 */
#include "engine/dsp/XEffects.h"

#include <cstring>
#include <new>

#include "common/CommonUnit.h"
#include "engine/dsp/DspRoutines.h"

namespace mv {

XEffectBlock::XEffectBlock(std::size_t bytes) {
    // Two pointers are kept because the aligned address may differ from the allocated one: data_
    // is for use, raw_ is what the destructor must free.
    data_ = AlignedAlloc(raw_, bytes);
    if (!data_) throw std::bad_alloc();
    std::memset(data_, 0, bytes);
}

XEffectBlock::~XEffectBlock() {
    FreeBlock(raw_);
}

void InstallEffects() {
    using Id = XFxRoutineId;
    InstallFxRoutine(Id::ChorusProcess, ChorusProcess);
    InstallFxRoutine(Id::ChorusControl, ChorusControl);
    InstallFxRoutine(Id::DelayProcess, DelayProcess);
    InstallFxRoutine(Id::DelayProcessMatrix, DelayProcessMatrix);
    InstallFxRoutine(Id::DelayControl, DelayControl);
    InstallFxRoutine(Id::ReverbProcess, ReverbProcess);
    InstallFxRoutine(Id::ReverbProcessMatrix, ReverbProcessMatrix);
    InstallFxRoutine(Id::ReverbControl, ReverbControl);
    InstallFxRoutine(Id::PhaserProcess, PhaserProcess);
    InstallFxRoutine(Id::PhaserControl, PhaserControl);
    InstallFxRoutine(Id::PhaserLfoProcess, PhaserLfoProcess);
    InstallFxRoutine(Id::PhaserLfoControl, PhaserLfoControl);
}

} // namespace mv
