#pragma once
// One complete set of the voice engine's tables for one gather origin: the lookup tables, the
// wavetable descriptors with the built-in saws and frame sets, the oscillator wave slots and the
// four registries. The process shares one set. The lookup tables, descriptors, slots and
// registries are complete before any voice reads them; each built-in table (a saw, a frame set,
// the basic waves) has its place from the start and its data from the first preparation of a
// patch that plays it (BuildBuiltIn, once, never on the audio thread; a table no patch plays
// takes no memory). A voice bound to a built-in table not built yet reads ReadyData's silence
// of the same shape instead. Built tables are never rewritten; on-demand ids are loaded once,
// under a lock, and what they hold stays until FreeWaveTables, which runs only when no engine
// renders.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/WaveRegistry.h"
#include "engine/dsp/tables/XWaveSlot.h"
#include "engine/patch/XDspSlots.h"

namespace mv {

class XWaveMemory;

class XDspTables {
public:
    static constexpr int kWaveTableIds = 1728;
    static constexpr int kUserFirstId = 2000;
    static constexpr int kUserIds = 2600;
    static constexpr int kSineId = 251;
    static constexpr int kBasicWavesId = 252;
    static constexpr int kOscWaveSlots = 2752;
    static constexpr int kZeroBlockFloats = 8200;
    static constexpr int kModifierOps = 26;

    // Built-in group, in registry order.
    enum BuiltIn {
        AnalogSaw,
        DigitalSaw,
        Frames46,
        Frames47,
        Frames300,
        Frames256,
        Frames95,
        BasicWaves,
        BuiltInCount
    };

    // Builds every table in the set-up order. memory must outlive the set; moduleFolder (with its
    // final separator) is where the user-wave folders lie. Throws when memory runs short.
    XDspTables(XWaveMemory& memory, const XDspTableSettings& settings, std::string moduleFolder);
    ~XDspTables();
    XDspTables(const XDspTables&) = delete;
    XDspTables& operator=(const XDspTables&) = delete;

    const XLookupTables& Lookup() const { return lookup_; }
    const float* Origin() const;
    XWaveMemory& Memory() const { return memory_; }
    float* ZeroBlock() const { return zeroBlock_; }
    const XDspTableSettings& Settings() const { return settings_; }

    // Descriptor of a wavetable id (0..1727, 2000..4599), null for any other id.
    const XWaveTable* WaveTable(int id) const;
    const XWaveTable& BuiltInTable(BuiltIn k) const { return builtIn_[k]; }

    // The slot of an oscillator wave index; indexes outside the table or not filled here give
    // the sine slot (0).
    const XWaveSlot& OscWaveSlot(int index) const;
    bool OscWaveSlotFilled(int index) const;
    const XWaveSlot& PowerSineSlot(int k) const {
        return powerSineSlots_[std::size_t(k < 0 || k > 8 ? 0 : k)];
    }

    const XWaveRegistry& WaveRegistry() const { return *waveRegistry_; }
    const XCurveRegistry& CurveWaveRegistry() const { return *curveRegistry_; }
    const XCurveRegistry& LfoWaveRegistry() const { return *lfoRegistry_; }
    const XShaperRegistry& ShaperWaveRegistry() const { return *shaperRegistry_; }
    // ModifierOpTable: the routine of a ModifierOperation value; values outside 0..25 give
    // entry 0, the empty routine (None).
    XVoiceRoutine ModifierOp(int value) const {
        return modifierOps_[std::size_t(value < 0 || value >= kModifierOps ? 0 : value)];
    }

    // The built-in tables' data: built once, by the first caller (a preparation, an editor; never
    // the audio thread), the others wait for it. Ready is what a binder on the audio thread asks.
    bool BuiltInReady(BuiltIn k) const;
    void BuildBuiltIn(BuiltIn k);
    void BuildAllBuiltIns();
    static const char* BuiltInName(BuiltIn k);
    std::int64_t BuiltInFloats(BuiltIn k) const;
    // The built-in table a wavetable id names (0, 1, 46..50, 252), -1 for the others.
    static int BuiltInOfId(int id);
    // A binder's address or gather base into the set: itself, or when it lies in a built-in
    // table not built yet, the same place in a never-written block of zeros.
    const float* ReadyData(const float* p) const;
    GatherOffset ReadyBase(GatherOffset base) const;
    // A preparation's: builds the built-in table that address or base lies in, if any.
    void PrepareData(const float* p);
    void PrepareBase(GatherOffset base);

    // The table of a WaveRegistry entry read at x: |x| for signed tables (sign put back),
    // position (x + offset) x scale, linear interpolation, clamped to the table.
    float ReadWaveRegistry(int index, float x) const;

    // Makes wavetable id available: built-in tables and bank sets are built, ids 2..5 expanded
    // from the 33-frame sets, user ids read from their files. Ids outside those ranges and
    // loaded ids are left. A user id whose file is missing or unreadable keeps the empty table
    // and is marked tried: later calls leave it (a preparation must not look again on the audio
    // thread) until LoadWaveTableAgain.
    void LoadWaveTable(int id);
    // LoadWaveTable that looks for a tried user id's file again (the wave lists, when shown).
    void LoadWaveTableAgain(int id);
    // Takes no lock (the part's renderer may ask).
    bool WaveTableLoaded(int id) const;
    // True when LoadWaveTable(id) would build or load something; false also for ids no load fills
    // and for tried ids. Takes no lock, and LoadWaveTable takes none where this is false.
    bool WaveTableToLoad(int id) const;
    // Releases every loaded table; only while no engine renders.
    void FreeWaveTables();

    // The user wave file an id stands for ("" for other ids), relative to the module folder.
    static std::string UserWaveName(int id);

    // The built-in generator settings: harmonic 1 alone, 2,048 points, normalized.
    static constexpr int kGeneratorHarmonics = 128;
    static const float* DefaultGeneratorHarmonics();
    // The generator wave of those settings, built on first use and never rewritten: every
    // patch that keeps them plays this one instead of building a megabyte of its own.
    const XWaveTable& DefaultGeneratorWave();

private:
    void initWaveTables();
    void initOscWaveSlots();
    void initPowerSineSlots();
    void initWaveRegistry();
    void initShaperWaveRegistry();
    void initModTables();
    void initCurveWaveRegistry();
    void initLfoWaveRegistry();
    // Calls add(full-band level, size) for every wave of the built-in group; before the basic
    // waves the index jumps by skip.
    template <class F>
    void forEachBuiltInFrame(int first, int skip, F add) const;
    int loadedIndex(int id) const;
    void markLoaded(int loadedIndex, std::uint8_t loaded);
    int builtInAt(const float* p) const;
    XWaveTable* table(int id);
    void loadInto(XWaveTable& t, int id, int loadedIndex);

    XWaveMemory& memory_;
    XDspTableSettings settings_;
    std::string moduleFolder_;
    XLookupTables lookup_;
    float* zeroBlock_ = nullptr;
    std::array<XWaveTable, BuiltInCount> builtIn_{};
    std::vector<XWaveTable> waveTables_;
    std::vector<XWaveTable> userTables_;
    // 0..1727 then the user ids: 0 not loaded, kLoaded, kTried (no file read: the empty table).
    std::vector<std::uint8_t> loaded_;
    static constexpr std::uint8_t kLoaded = 1, kTried = 2;
    std::vector<XWaveSlot> oscWaveSlots_;
    std::vector<std::uint8_t> oscSlotFilled_;
    std::array<XWaveSlot, 9> powerSineSlots_{};
    std::array<XVoiceRoutine, kModifierOps> modifierOps_{};
    std::unique_ptr<XWaveRegistry> waveRegistry_;
    std::unique_ptr<XCurveRegistry> curveRegistry_;
    std::unique_ptr<XCurveRegistry> lfoRegistry_;
    std::unique_ptr<XShaperRegistry> shaperRegistry_;
    mutable std::mutex loadMutex_;
    std::mutex buildMutex_; // taken after loadMutex_ where both are
    std::array<std::atomic<bool>, BuiltInCount> builtInReady_{};
    float* silent_ = nullptr;
    XWaveTable defaultGenerator_{};
    std::atomic<bool> defaultGeneratorBuilt_{false};
};

} // namespace mv
