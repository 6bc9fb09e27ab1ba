#pragma once

#include <stdexcept>
#include <string>

namespace dv {

// A failed compile or load; the message is what the user sees.
class SequenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number or time text that cannot be read; the compiler adds the track's file and number.
class SeqParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace dv
