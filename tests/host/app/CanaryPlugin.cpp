// A library whose code runs as soon as it is loaded: it leaves a file where $DV_CANARY_MARKER says.
// A host that loads it from an untrusted folder without asking has run foreign code.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void canaryLoaded() {
    if (const char* marker = std::getenv("DV_CANARY_MARKER")) {
        if (std::FILE* f = std::fopen(marker, "w")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
}

} // namespace
