#pragma once
// The sound editor as the auxiliary editors see it. The editors change the shown part's record
// directly; whatever replaces what the voices follow (a rebuilt wave, a prepared patch) goes
// through ApplyEdit, which holds the part's edit lock around it. The sound editor implements
// this; the auxiliary editors never reach the sound editor otherwise, and tests use a stub.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mv {

class XDspTables;
class XMulti;
struct XPatch;

class AuxEditSession {
public:
    virtual ~AuxEditSession() = default;

    // The part the editor shows (1-based number, its part object and record); null when none.
    virtual int32_t ShownPartNumber() const = 0;
    virtual XMulti* ShownPart() const = 0;
    virtual XPatch* ShownPatch() const = 0;
    // The shown part's label for window captions and dialog titles ("A1", "Single", ...).
    virtual std::string PartLabel() const = 0;

    // Locks the shown part, runs edit (may be empty), prepares the patch and rebinds the sounding
    // voices, refreshes pages firstPage..lastPage when refresh is set, unlocks. False when the
    // lock was not had (no part): the edit has not run then.
    virtual bool ApplyEdit(bool refresh, const std::function<void()>& edit, int32_t firstPage,
                           int32_t lastPage) = 0;
    // Reads the bound controls of pages firstPage..lastPage again.
    virtual void RefreshPages(int32_t firstPage, int32_t lastPage) = 0;
    // The shown part's modified mark on, and the host told.
    virtual void SetModified() = 0;
    // Opens an auxiliary window by name on the shown part and returns when it has closed; false
    // for a name the editor does not know.
    virtual bool OpenWindow(std::string_view name) = 0;

    // Generator g (1..4) synthesised again from its amplitudes (under the lock), then the
    // wavetable pages refreshed when refresh is set.
    virtual void RebuildGenerator(int32_t generator, bool refresh) = 0;
    // Part wavetables made from contours follow their contours.
    virtual void RebuildCurrentWavetables() = 0;
    // The engine setting MaxWindow (1..4095): the most band-limit levels a wave may have.
    virtual int32_t MaxWindowSetting() const = 0;
    // The editor's wavetable page generator (1..4) that ImportWaveIntoGenerator fills.
    virtual int32_t CurrentGenerator() const = 0;
    // The engine's table set (the built-in and user waves a wave-source menu offers) and the
    // folder, ending in a separator, that holds the user-wave folders.
    virtual XDspTables* WaveTables() const = 0;
    virtual std::string ModuleFolder() const = 0;

    // ---- Methods of the tuning, multi, touch-pad and envelope editors follow here ----
};

} // namespace mv
