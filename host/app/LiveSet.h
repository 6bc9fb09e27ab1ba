#pragma once
// The live set: the running order of a performance as a column of buttons, one per entry (a name
// and its project file), with the current entry, the entries done, the waves that play when the
// performance leaves an entry, and reordering by dragging. The loading of an entry is the host's
// (DolvaneHost); this unit holds the list and its rules.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dv {

constexpr int32_t kLiveButtonHeight = 20;
constexpr int32_t kDefaultColour = -1; // the window's text colour
constexpr int32_t kCurrentColour = 0x0000FF;
constexpr int32_t kDoneColour = 0x008000;

struct TLiveButton {
    int32_t Id = 0; // stays with the entry when it moves
    std::string Caption;
    int32_t Tag = 0; // its index in the list
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Colour = kDefaultColour;
};

class LiveSet {
public:
    // One entry per line in display order: name and project file, and its button.
    struct Entry {
        std::string Name;
        std::string Project;
        TLiveButton Button;
    };

    // Builds the list and its buttons (done entries green) for a box of the width and height.
    void Build(const std::vector<std::pair<std::string, std::string>>& entries, const std::vector<bool>& done,
               int32_t boxWidth, int32_t boxHeight, int32_t scrollBarWidth = 16,
               int32_t buttonHeight = kLiveButtonHeight);

    std::vector<Entry> Entries;
    int32_t ButtonHeight = kLiveButtonHeight; // on the display
    int32_t LiveIndex = -1;
    int32_t CurrentButton = -1; // the current entry's button id, -1 none
    std::string StartEntry;
    std::vector<std::pair<std::string, std::string>> WaveSet; // name = wave file

    int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
    bool Valid(int32_t index) const { return index >= 0 && index < Count(); }
    // Index of the entry whose button has the id, -1 none.
    int32_t IndexOfButton(int32_t id) const;
    // The wave file of the entry name (any case), "" none.
    std::string WaveFor(const std::string& name) const;
    // The first entry whose project equals the file (any case), -1 none.
    int32_t IndexOfProject(const std::string& file) const;

    // Dragging: a live button onto another one.
    static bool DragAccepted(int32_t sourceTag, int32_t targetTag) { return sourceTag != targetTag; }
    // Moves entry source so it stands right before entry dest, renumbering the buttons between.
    void Drop(int32_t sourceTag, int32_t destTag);

private:
    void renumber(int32_t from, int32_t to);
};

// The fade-out of a live load: each of n steps (n = fadeMs, halved when the song stopped a while
// ago) scales the saved levels down by 1/n and sleeps 1 ms; all levels end at 0.
void FadeOutLevels(const std::vector<float>& saved, int32_t fadeMs, bool stopped,
                   const std::function<void(int32_t, float)>& setLevel,
                   const std::function<void(uint32_t)>& sleepMs);

// The wait after the fade: four driver blocks' worth of milliseconds; 0 without a block length.
uint32_t DrainWaitMs(double sampleRate, int32_t bufferSize);

} // namespace dv
