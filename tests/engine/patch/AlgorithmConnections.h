/*
 * Holds the expected operator wiring as short strings that can be checked by eye against the
 * diagrams, and cuts them into items for tests. A test picks a row by algorithm number minus one,
 * then passes Links or Carriers through Split; Feedback is a single item. Split only separates at
 * commas, so taking "s>d" apart is left to the caller.
 */
#pragma once
// The 40 operator algorithms as their diagrams draw them: connections "s>d" (operator s into
// operator d; "7FM>d" for the summed FM input of operator 7), the feedback ("f" onto itself or
// "a>f") and the carriers.
#include <sstream>
#include <string>
#include <vector>

#include "engine/patch/OperatorAlgorithms.h"

namespace mv::test {

struct AlgorithmConnections {
    const char* Links;    // "s>d" in order; "7FM>d" for the summed input of operator 7
    const char* Feedback; // "f" or "a>f"
    const char* Carriers;
};

// Row 12 reads: 5 and 6 are summed into 7, that sum and 4 feed 3, 2 feeds 1, and 1 and 3 are
// carriers. Rows 33 to 40 use operators 1 to 4 only. Keep one row per algorithm: a missing row
// would leave null pointers, which Split cannot take.
inline constexpr AlgorithmConnections kAlgorithmConnections[kOperatorAlgorithms] = {
    {"2>1,4>3,5>4,6>5", "6", "1,3"},         // 1
    {"2>1,4>3,5>4,6>5", "2", "1,3"},         // 2
    {"2>1,3>2,5>4,6>5", "6", "1,4"},         // 3
    {"2>1,3>2,5>4,6>5", "4>6", "1,4"},       // 4
    {"2>1,4>3,6>5", "6", "1,3,5"},           // 5
    {"2>1,4>3,6>5", "5>6", "1,3,5"},         // 6
    {"2>1,4>3,5>3,6>5", "6", "1,3"},         // 7
    {"2>1,4>3,5>3,6>5", "4", "1,3"},         // 8
    {"2>1,4>3,5>3,6>5", "2", "1,3"},         // 9
    {"5>4,6>4,2>1,3>2", "3", "1,4"},         // 10
    {"5>4,6>4,2>1,3>2", "6", "1,4"},         // 11
    {"4>3,5>7,6>7,7FM>3,2>1", "2", "1,3"},   // 12
    {"4>3,5>7,6>7,7FM>3,2>1", "6", "1,3"},   // 13
    {"2>1,4>3,5>4,6>4", "6", "1,3"},         // 14
    {"2>1,4>3,5>4,6>4", "2", "1,3"},         // 15
    {"2>1,4>3,6>5,3>7,5>7,7FM>1", "6", "1"}, // 16
    {"2>1,4>3,6>5,3>7,5>7,7FM>1", "2", "1"}, // 17
    {"2>1,5>4,6>5,3>7,4>7,7FM>1", "3", "1"}, // 18
    {"2>1,3>2,6>4,6>5", "6", "1,4,5"},       // 19
    {"3>1,3>2,5>4,6>4", "3", "1,2,4"},       // 20
    {"3>1,3>2,6>4,6>5", "3", "1,2,4,5"},     // 21
    {"2>1,6>3,6>4,6>5", "6", "1,3,4,5"},     // 22
    {"3>2,6>4,6>5", "6", "1,2,4,5"},         // 23
    {"6>3,6>4,6>5", "6", "1,2,3,4,5"},       // 24
    {"6>4,6>5", "6", "1,2,3,4,5"},           // 25
    {"3>2,5>4,6>4", "6", "1,2,4"},           // 26
    {"3>2,5>4,6>4", "3", "1,2,4"},           // 27
    {"2>1,4>3,5>4", "5", "1,3,6"},           // 28
    {"4>3,6>5", "6", "1,2,3,5"},             // 29
    {"4>3,5>4", "5", "1,2,3,6"},             // 30
    {"6>5", "6", "1,2,3,4,5"},               // 31
    {"", "6", "1,2,3,4,5,6"},                // 32
    {"2>1,3>2,4>3", "4", "1"},               // 33
    {"2>1,3>2,4>2", "4", "1"},               // 34
    {"2>1,4>1,3>2", "4", "1"},               // 35
    {"2>1,3>1,4>2", "4", "1"},               // 36
    {"2>1,4>3", "4", "1,3"},                 // 37
    {"4>1,4>2,4>3", "4", "1,2,3"},           // 38
    {"4>3", "4", "1,2,3"},                   // 39
    {"", "4", "1,2,3,4"},                    // 40
};

// Keeps the order of the items and drops empty ones, so "2>1,4>3" gives two items and the empty
// Links of algorithms 32 and 40 give an empty vector.
inline std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

} // namespace mv::test
