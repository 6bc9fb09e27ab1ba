#pragma once
// What the tuning window, the envelope editor, the touch pad and the multi editor need of the part
// they edit. The sound editor implements it (engine/auxeditors may not include engine/editor);
// tests use a recording stub. All calls come from the GUI thread.
#include <string>

namespace mv {

class IAuxPartAccess {
public:
    virtual ~IAuxPartAccess() = default;
    // The part's modified flag and the engine's "modified" report.
    virtual void MarkModified() = 0;
    // The tuning table or the pitch lookup changed: the sounding voices take the new pitches.
    virtual void TuningChanged() = 0;
    // The engine runs in Performance mode (the touch pad then leaves the modified flag alone).
    virtual bool PerformanceMode() const = 0;
    // "MV-1" and so on: the start of every window caption of the part.
    virtual std::string PartLabel() const = 0;
};

} // namespace mv
