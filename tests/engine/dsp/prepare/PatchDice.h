#pragma once
// Random patch values for the tests that throw many patches at the engine: ints and ids from the
// edges of their ranges, floats from edges and small values, now and then NaN or infinity.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string_view>

#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"

namespace mv::test {

class PatchDice {
public:
    explicit PatchDice(uint32_t seed) : rng_(seed) {}

    int32_t Int() {
        static const int32_t kEdges[] = {
            0,    1,    -1,   2,    3,    7,    8,    15,   16,     31,   32,   47,   51,        52,
            117,  128,  129,  255,  256,  511,  512,  640,  641,    720,  835,  1024, 1500,      1799,
            2000, 2048, 2750, 2751, 4599, 7000, 8008, 8511, 0xFFFF, -131, -260, -264, INT32_MIN, INT32_MAX};
        if (Chance(0.5)) return kEdges[Below(std::size(kEdges))];
        return int32_t(Below(12000)) - 2000;
    }
    float Float(bool wild) {
        static const float kEdges[] = {0.0f,   1.0f,  -1.0f, 0.5f,    1e-30f, -1e-30f, 1e30f,
                                       -1e30f, 20000, 8.0f,  0.0001f, 127.0f, 1e6f,    -9999999.0f};
        if (wild && Chance(0.03)) return Chance(0.5) ? std::nanf("") : INFINITY;
        if (Chance(0.4)) return kEdges[Below(std::size(kEdges))];
        return std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng_);
    }
    // Wave ids that the tables hold from the start, contours, part waves, signals and the odd id
    // on demand (loading every bank set would make the run slow, not more thorough).
    int32_t WaveId() {
        static const int32_t kIds[] = {0,   1,   6,    46,   47,   48,   49,   50,   251,  252,  151,  200,
                                       250, 253, 256,  512,  515,  1024, 1087, 1088, 1727, 1800, 2000, 2047,
                                       -1,  800, 2100, 4599, 5000, 720,  819,  835,  838,  2048, 2751, 9999};
        return kIds[Below(std::size(kIds))];
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    uint32_t Below(size_t n) { return uint32_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng_)); }

    // Rewrites a share of every sound parameter: ints and ids from the edges, floats from edges
    // and small values. The generators' spectra change rarely: rebuilding them is the slow part.
    void Scramble(XPatch& p, double share, bool wild, bool generators) {
        auto* bytes = reinterpret_cast<std::byte*>(&p);
        for (const XPatchField& f : SoundParameterFields()) {
            const std::string_view name = f.Name;
            if (name == "GeneratorHarmonics" && !generators) continue;
            for (uint32_t i = 0; i < f.Count; ++i) {
                if (!Chance(share)) continue;
                void* cell = bytes + f.Offset + 4 * i;
                if (f.Kind == XFieldKind::Float) {
                    const float x = Float(wild);
                    std::memcpy(cell, &x, 4);
                } else {
                    const bool wave =
                        name == "OscWaveform" || name == "AuxOscWaveform" || name == "OPWaveform";
                    const int32_t x = wave ? WaveId() : Int();
                    std::memcpy(cell, &x, 4);
                }
            }
        }
    }

private:
    std::mt19937 rng_;
};

} // namespace mv::test
