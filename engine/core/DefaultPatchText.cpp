#include "engine/core/DefaultPatchText.h"

#ifndef MV_DEFAULT_PATCH_FILE
#error "MV_DEFAULT_PATCH_FILE names data/MervalundaPatches/Mervalunda.zq"
#endif

// The file goes into the read-only data as it is, as the stored waves do.
// PE/COFF has no ".previous"; top-level asm comes before any function, so ".text" is where
// the compiler expects to continue.
#if defined(_WIN32)
#define MV_TEXT_SECTION ".section .rdata,\"dr\"\n"
#define MV_TEXT_HIDE(sym)
#define MV_TEXT_RESTORE ".text\n"
#else
#define MV_TEXT_SECTION ".section .rodata\n"
#define MV_TEXT_HIDE(sym) ".hidden " sym "\n"
#define MV_TEXT_RESTORE ".previous\n"
#endif
#if defined(_WIN32) && !defined(_WIN64)
#define MV_TEXT_SYM(name) "_" name
#else
#define MV_TEXT_SYM(name) name
#endif

// clang-format off
asm(MV_TEXT_SECTION
    ".globl " MV_TEXT_SYM("mvDefaultPatchText") "\n"
    MV_TEXT_HIDE(MV_TEXT_SYM("mvDefaultPatchText"))
    MV_TEXT_SYM("mvDefaultPatchText") ":\n"
    ".incbin \"" MV_DEFAULT_PATCH_FILE "\"\n"
    ".globl " MV_TEXT_SYM("mvDefaultPatchTextEnd") "\n"
    MV_TEXT_HIDE(MV_TEXT_SYM("mvDefaultPatchTextEnd"))
    MV_TEXT_SYM("mvDefaultPatchTextEnd") ":\n"
    MV_TEXT_RESTORE);
// clang-format on

extern "C" const char mvDefaultPatchText[];
extern "C" const char mvDefaultPatchTextEnd[];

namespace mv {

std::string_view DefaultPatchText() {
    return {mvDefaultPatchText, size_t(mvDefaultPatchTextEnd - mvDefaultPatchText)};
}

} // namespace mv
