// The failures a run expects: a list of checks that fail for a known reason, each until the work that
// mends it lands. Lines are "check  where  reason"; where is "*" or tags joined by commas (such as
// "multi" or "multi,asan"), and a line applies when the run carries every one of its tags. The tag
// "sometimes" marks a failure that does not show in every run (a race a sanitizer catches when the
// threads meet): such a check may also pass.
// A line that starts with "#" is a comment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vsthost::validate {

struct KnownFailure {
    std::string check;
    std::vector<std::string> tags;
    std::string reason;
    int line = 0;
    bool sometimes = false;
};

struct KnownFailures {
    std::vector<KnownFailure> entries;
    std::string file;

    // False (and why in error) when the file cannot be read or a line has no reason.
    bool load(const std::string& path, std::string& error);
    // The entry that applies to the check in a run with these tags.
    const KnownFailure* find(const std::string& check, const std::vector<std::string>& runTags) const;
};

std::vector<std::string> splitTags(const std::string& text);

} // namespace vsthost::validate
