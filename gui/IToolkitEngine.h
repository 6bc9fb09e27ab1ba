#pragma once
// IToolkitEngine: everything the toolkit needs of the program that owns the part records. The
// engine implements it; the host's parameter window fills one of its own. The toolkit links no
// engine code: records are plain memory addressed by byte offsets, parts are handles it only
// passes back, and the record's lists, its randomizer strength and the rate conversions come
// from here.
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// A part object of the owner (the engine's XMulti); the toolkit never looks inside.
using XPartHandle = void*;
// The owner's "name=value" lists inside a record (the part's Randomizer and Sections lists).
using XNameValueList = std::vector<std::string>;

class IToolkitEngine {
public:
    virtual ~IToolkitEngine() = default;

    // The engine object: tells the host and an embedding program that the setup changed; while
    // it does, NotificationInProgress answers true.
    virtual void SetModified() = 0;
    virtual bool NotificationInProgress() const = 0;

    // A part's modified flag (the "*" before the patch name).
    virtual void SetPartModified(XPartHandle part) = 0;

    // A part record, by its address: its part index (1-based; 0 for a record of no part), its
    // Randomizer and Sections lists (null when it has none) and its randomizer strength.
    virtual int32_t PartIndex(const void* record) const = 0;
    virtual XNameValueList* RandomizerList(void* record) = 0;
    virtual XNameValueList* SectionList(void* record) = 0;
    virtual float Randomizator(const void* record) const = 0;

    // The derived rate of a rate-type value: from the oversampling base with the record's own
    // oversampling, or from the real sample base. The host's build gives the value unchanged.
    virtual float RateFromOversampleBase(const void* record, float value) const = 0;
    virtual float RateFromRealSampleBase(float value) const = 0;
    // The value a stored float holds once its patch file's text of it is read back, so that what
    // plays is what a save brings back. The host's build keeps the value. Allocates nothing.
    virtual float SavedFloat(float stored) const { return stored; }

    // The settings file the editor windows read beside their settings (the custom page's ".cp").
    virtual std::string SettingsFilePath() const { return {}; }

    // The key below "\Software\Ostrobelkin\" under which windows keep their placement; empty:
    // none is kept.
    virtual std::string ProductKeyName() const { return {}; }
    // On while one of the owner's windows runs a modal loop.
    virtual void SetModalDialog(bool) {}

    // The randomizer's source: uniform in [0, 1). GUI thread only.
    virtual float Random() = 0;

    // Around a control's store of its cell and its change hooks (GUI thread): the owner keeps its
    // other threads from writing or preparing the record meanwhile. Calls nest and pair.
    virtual void BeginControlWrite() {}
    virtual void EndControlWrite() {}
};

} // namespace mv
