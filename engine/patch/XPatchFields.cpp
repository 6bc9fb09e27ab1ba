/*
 * Hands out the compile-time field table, whole or by a linear name search, in storage that lasts
 * the whole process.
 */
#include "engine/patch/XPatchFields.h"

#include "engine/patch/XPatchFieldList.h"

namespace mv {

std::span<const XPatchField> SoundParameterFields() {
    return fieldlist::kSoundFields;
}

const XPatchField* FindSoundParameterField(std::string_view name) {
    for (const XPatchField& f : fieldlist::kSoundFields)
        if (name == f.Name) return &f;
    return nullptr;
}

} // namespace mv
