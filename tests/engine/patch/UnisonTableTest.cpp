#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/patch/UnisonTable.h"

namespace mv {
namespace {

// The primes up to 47 by trial division, so the rows are checked against primes, not a typed list.
std::vector<int> PrimesUpTo(int last) {
    std::vector<int> primes;
    for (int n = 2; n <= last; ++n) {
        bool prime = true;
        for (int p : primes) prime = prime && n % p != 0;
        if (prime) primes.push_back(n);
    }
    return primes;
}

// Every row: 0 first, then magnitudes by the row's law with signs alternating from +; voice
// spreads divide by |entry L|, so no later entry may be 0.
TEST(UnisonTable, RowsFollowTheirLaws) {
    const std::vector<int> p = PrimesUpTo(47);
    ASSERT_EQ(p.size(), 15u);
    const struct {
        const char* name;
        double (*magnitude)(int i, const std::vector<int>& p);
    } rows[4] = {
        {"Linear [+X,-X]", [](int i, const std::vector<int>&) { return double((i + 1) / 2); }},
        {"Linear [+X,-Y]", [](int i, const std::vector<int>&) { return double(i); }},
        // Pairs of the first seven primes, then the last prime.
        {"Prime [+X,-X]",
         [](int i, const std::vector<int>& q) {
             return std::sqrt(double(i == 15 ? q[14] : q[(i - 1) / 2]));
         }},
        {"Prime [+X,-Y]", [](int i, const std::vector<int>& q) { return std::sqrt(double(q[i - 1])); }},
    };
    const UnisonTable& t = UnisonRows();
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t[r][0], 0.0f) << rows[r].name;
        for (int i = 1; i < 16; ++i) {
            const double want = (i % 2 == 1 ? 1.0 : -1.0) * rows[r].magnitude(i, p);
            EXPECT_FLOAT_EQ(t[r][i], float(want)) << rows[r].name << " entry " << i;
            EXPECT_NE(t[r][i], 0.0f) << rows[r].name << " entry " << i;
        }
    }
}

// Voices further along the unison spread lie no nearer the centre; the prime rows hold square
// roots of primes up to 47.
TEST(UnisonTable, RowsSpreadOutwardAndPrimeRowsSquareToPrimes) {
    const UnisonTable& t = UnisonRows();
    for (int r = 0; r < 4; ++r)
        for (int i = 2; i < 16; ++i)
            EXPECT_GE(std::fabs(t[r][i]), std::fabs(t[r][i - 1])) << "row " << r << " entry " << i;
    const std::vector<int> p = PrimesUpTo(47);
    for (int r = 2; r < 4; ++r)
        for (int i = 1; i < 16; ++i) {
            const double square = double(t[r][i]) * t[r][i];
            const int n = int(std::lround(square));
            EXPECT_NEAR(square, n, 1e-4) << "row " << r << " entry " << i;
            EXPECT_NE(std::find(p.begin(), p.end(), n), p.end())
                << "row " << r << " entry " << i << ": " << n;
        }
}

} // namespace
} // namespace mv
