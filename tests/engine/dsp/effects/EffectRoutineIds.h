#pragma once
// The id an effect's row installs a routine under, found by the routine's name ("DelayProcess").
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/dsp/effects/EffectTable.h"

namespace mv::test {

inline XFxRoutineId FxRoutineIdNamed(const char* name) {
    for (const XEffectRow* row : EffectRows())
        for (const XFxRoutineEntry& entry : row->Routines)
            if (std::strcmp(entry.Name, name) == 0) return entry.Id;
    throw std::invalid_argument(std::string("no effect routine ") + name);
}

// The routine installed under that name now.
inline XFxRoutine FxRoutineNamed(const char* name) {
    return FxRoutine(FxRoutineIdNamed(name));
}

} // namespace mv::test
