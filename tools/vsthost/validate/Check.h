// The checks of the validation battery: each has a name ("group.what"), a level (1 identity,
// 2 rendering, 3 parameters, events and editors, 4 state, 5 stress) and a routine that runs in a
// child process of its own and returns its outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vsthost::validate {

struct Outcome {
    enum Kind { Pass, Fail, Skip };
    Kind kind = Pass;
    std::string reason; // why it failed or was skipped; what was seen when it passed (may be empty)

    static Outcome pass(std::string note = {}) { return {Pass, std::move(note)}; }
    static Outcome fail(std::string why) { return {Fail, std::move(why)}; }
    static Outcome skip(std::string why) { return {Skip, std::move(why)}; }
};

struct CheckContext {
    std::string plugin;    // path of the library
    double seconds = 10.0; // length of the long renders
    uint32_t seed = 1;     // for the random values and MIDI
    // render.combinations: -1 renders every rate with every block size; 0..5 a rotation that renders
    // each block size once and each rate at least once, and over six consecutive rotations every pair.
    int rotation = -1;
};

using CheckRoutine = Outcome (*)(const CheckContext&);

struct Check {
    std::string_view name;
    int level;
    std::string_view about;
    CheckRoutine run;
    bool countsAllocations = false; // runs with the LD_PRELOAD counter when no sanitizer counts
};

// Every check, in the order the battery runs them.
const std::vector<Check>& allChecks();

// The check groups, each in a file of its own.
void addIdentityChecks(std::vector<Check>& checks);
void addRenderChecks(std::vector<Check>& checks);
void addParameterChecks(std::vector<Check>& checks);
void addEventChecks(std::vector<Check>& checks);
void addStateChecks(std::vector<Check>& checks);
void addStressChecks(std::vector<Check>& checks);
void addEditorChecks(std::vector<Check>& checks);

} // namespace vsthost::validate
