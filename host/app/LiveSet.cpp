/*
 * Keeps the running order of a performance as a list of entries with their buttons, and fades the
 * output levels down. Build numbers the buttons by position; the Id then stays with its entry,
 * while renumber rewrites Tag and Top after a Drop. CurrentButton holds an Id, not a position, so
 * LiveIndex can be found again from it after a move.
 */
#include "host/app/LiveSet.h"

#include "platform/os/AsciiText.h"

#include <algorithm>
#include <cmath>

namespace dv {

void LiveSet::Build(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<bool>& done, int32_t boxWidth, int32_t boxHeight,
                    int32_t scrollBarWidth, int32_t buttonHeight) {
    Entries.clear();
    ButtonHeight = buttonHeight;
    LiveIndex = -1;
    CurrentButton = -1;
    // Multiplied in 64 bits so that a long list cannot overflow. 20 entries of height 20 need 400,
    // so a box 380 high gets narrower buttons beside a scroll bar.
    const bool scrolls = static_cast<int64_t>(entries.size()) * ButtonHeight > boxHeight;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry e;
        e.Name = entries[i].first;
        e.Project = entries[i].second;
        e.Button.Id = static_cast<int32_t>(i);
        e.Button.Caption = e.Name;
        e.Button.Tag = static_cast<int32_t>(i);
        e.Button.Top = static_cast<int32_t>(i) * ButtonHeight;
        e.Button.Width = boxWidth - (scrolls ? scrollBarWidth : 0);
        e.Button.Colour = i < done.size() && done[i] ? kDoneColour : kDefaultColour;
        Entries.push_back(std::move(e));
    }
}

int32_t LiveSet::IndexOfButton(int32_t id) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (Entries[static_cast<size_t>(i)].Button.Id == id) return i;
    return -1;
}

std::string LiveSet::WaveFor(const std::string& name) const {
    for (const auto& [entry, wave] : WaveSet)
        if (os::equalsNoCase(entry, name)) return wave;
    return std::string();
}

int32_t LiveSet::IndexOfProject(const std::string& file) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (os::equalsNoCase(os::trimmed(Entries[static_cast<size_t>(i)].Project), file)) return i;
    return -1;
}

void LiveSet::renumber(int32_t from, int32_t to) {
    for (int32_t i = std::max(from, 0); i <= to && i < Count(); ++i) {
        TLiveButton& b = Entries[static_cast<size_t>(i)].Button;
        b.Tag = i;
        b.Top = i * ButtonHeight;
    }
}

// A rotation moves one entry and shifts those between by one place. With A B C D, Drop(3, 1) gives
// A D B C and Drop(0, 2) gives B A C D; only the rotated range needs new Tag and Top values.
void LiveSet::Drop(int32_t s, int32_t d) {
    if (!Valid(s) || !Valid(d) || !DragAccepted(s, d)) return;
    const auto at = [this](int32_t i) { return Entries.begin() + i; };
    if (s > d) {
        std::rotate(at(d), at(s), at(s + 1));
        renumber(d, s);
    } else {
        std::rotate(at(s), at(s + 1), at(d));
        renumber(s, d - 1);
    }
    if (CurrentButton >= 0) LiveIndex = IndexOfButton(CurrentButton);
}

void FadeOutLevels(const std::vector<float>& saved, int32_t fadeMs, bool stopped,
                   const std::function<void(int32_t, float)>& setLevel,
                   const std::function<void(uint32_t)>& sleepMs) {
    const int32_t n = stopped ? fadeMs / 2 : fadeMs;
    for (int32_t i = 1; i <= n; ++i) {
        // Scaled from the saved level, not from the last one set, so the fall is linear: step 250
        // of 1000 leaves 0.75.
        const float keep = 1.0f - float(i) / float(n);
        for (size_t k = 0; k < saved.size(); ++k) setLevel(static_cast<int32_t>(k), saved[k] * keep);
        sleepMs(1);
    }
    // Needed when n is 0 and the loop never runs, as with a fade of 1 ms that is halved.
    for (size_t k = 0; k < saved.size(); ++k) setLevel(static_cast<int32_t>(k), 0.0f);
}

uint32_t DrainWaitMs(double sampleRate, int32_t bufferSize) {
    if (bufferSize <= 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return 0;
    const double ms = std::trunc(4.0 * sampleRate / double(bufferSize));
    return ms >= 1e6 ? 1'000'000u : static_cast<uint32_t>(ms);
}

} // namespace dv
