/*
 * Reads a text list of expected failures and finds the entry that applies to a check under a run's
 * tags. Loading appends entries in file order and lookup walks them in that order, so the first
 * match wins. A malformed line stops the load, with the entries before it already stored.
 */
#include "tools/vsthost/validate/KnownFailures.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <sstream>

namespace vsthost::validate {

std::vector<std::string> splitTags(const std::string& text) {
    std::vector<std::string> tags;
    std::stringstream stream(text);
    std::string tag;
    // The star is dropped like an empty piece, so "*" gives an empty list, which find() takes as
    // fitting any run.
    while (std::getline(stream, tag, ','))
        if (!tag.empty() && tag != "*") tags.push_back(tag);
    return tags;
}

bool KnownFailures::load(const std::string& path, std::string& error) {
    std::string text;
    if (!os::readFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    file = path;
    std::stringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t first = line.find_first_not_of(" \t");
            first != std::string::npos && line[first] == '#')
            continue;
        std::stringstream words(line);
        KnownFailure entry;
        std::string where;
        if (!(words >> entry.check)) continue;
        words >> where;
        std::getline(words >> std::ws, entry.reason);
        // Strips the carriage return of a Windows line ending, so a reason made of nothing else
        // counts as missing.
        while (!entry.reason.empty() && (entry.reason.back() == '\r' || entry.reason.back() == ' '))
            entry.reason.pop_back();
        if (where.empty() || entry.reason.empty()) {
            error =
                path + ":" + std::to_string(number) + ": a known failure needs a check, where and a reason";
            return false;
        }
        entry.tags = splitTags(where);
        const auto sometimes = std::find(entry.tags.begin(), entry.tags.end(), "sometimes");
        entry.sometimes = sometimes != entry.tags.end();
        // "multi,sometimes" leaves just multi: were the marker kept, find() would demand it among
        // the run's tags.
        if (entry.sometimes) entry.tags.erase(sometimes);
        entry.line = number;
        entries.push_back(std::move(entry));
    }
    return true;
}

const KnownFailure* KnownFailures::find(const std::string& check,
                                        const std::vector<std::string>& runTags) const {
    for (const KnownFailure& entry : entries) {
        if (entry.check != check) continue;
        const bool applies = std::all_of(entry.tags.begin(), entry.tags.end(), [&](const std::string& tag) {
            return std::find(runTags.begin(), runTags.end(), tag) != runTags.end();
        });
        if (applies) return &entry;
    }
    return nullptr;
}

} // namespace vsthost::validate
