/*
 * Fills four rows of signed spread values on the first call and returns the same constant table
 * from then on; every row starts at 0.
 */
#include "engine/patch/UnisonTable.h"

#include <cmath>

namespace mv {

const UnisonTable& UnisonRows() {
    static const struct Rows {
        UnisonTable t;
        Rows() : t{} {
            static const int primes[15] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
            for (int i = 0; i < 16; ++i) {
                int k = (i + 1) / 2; // 0, 1, 1, 2, 2, ...
                bool positive = i % 2 == 1;
                // Cells 1 to 4 give +1, -1, +2, -2; cell 15 ends unpaired at +8.
                t[0][i] = i == 0 ? 0.0f : float(positive ? k : -k);
                t[1][i] = float(i % 2 == 1 ? i : -i);
            }
            t[2][0] = 0.0f;
            for (int j = 0; j < 7; ++j) {
                float r = std::sqrt(float(primes[j]));
                t[2][1 + 2 * j] = r;
                t[2][2 + 2 * j] = -r;
            }
            // Seven pairs fill cells 1 to 14, leaving this last one without a negative partner.
            t[2][15] = std::sqrt(47.0f);
            t[3][0] = 0.0f;
            // Signs alternate over successive primes: +√2, -√3, +√5.
            for (int j = 0; j < 15; ++j)
                t[3][1 + j] = (j % 2 == 0 ? 1.0f : -1.0f) * std::sqrt(float(primes[j]));
        }
    } rows;
    return rows.t;
}

} // namespace mv
