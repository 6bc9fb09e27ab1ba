// Prints the generated field table of the stored region of XPatch, one field a line: name, keys,
// byte offset, 32-bit values, rows, kind and shape, then the region's size. Builds for different
// targets must print the same text, so that patch data means the same on all of them.
#include <cstdio>

#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"

int main() {
    for (const mv::XPatchField& f : mv::SoundParameterFields())
        std::printf("%s %s %s %u %u %u %u %u\n", f.Name, f.Key, f.Key2 != nullptr ? f.Key2 : "-",
                    unsigned(f.Offset), unsigned(f.Count), unsigned(f.Rows), unsigned(f.Kind),
                    unsigned(f.Shape));
    std::printf("stored region %u bytes\n", unsigned(mv::kSoundParametersSize));
    return 0;
}
