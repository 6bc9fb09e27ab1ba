#pragma once
// ParamRegistry: the editor's ordered list of registered parameter names, each with the binding
// behind it. An entry's position is its parameter index (VST 2 parameter 129 + index, the embedding
// interface's index). Item 0 is "Extended" without a binding; section headers enter as "*" + name
// without one. Names compare without regard to case and are unique: a name asked for again enters
// with a count (see Add).
//
// The GUI thread appends while it builds pages; host threads read from a snapshot that Publish()
// hands over after each build pass, never from the list being appended to. Reading is wait-free
// (hosts call parameter reads on their audio thread): a reader announces itself in a counter and
// takes the published list; the GUI thread frees a replaced list only at a moment it sees no
// reader, else at a later publish.
//
// A registry may hold a frozen list that others hold too (Share): it reads and publishes that
// one, a window's controls bound beside it in a table of the registry's own (pointers only), and
// takes a copy of the list at its first change of names.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mv {

class IParamView;
class XParamSlider;
class XParamCombo;
class XParamButton;

// A registered parameter as the page tables describe it, without its control: the cell it edits
// in the shown part's record and how a value becomes the stored word, as the control would store
// it. Hosts and the embedding interface reach parameters through it before any window exists.
struct ParamCell {
    enum class Kind : uint8_t { Float, Whole, Integer, Combo, Button };
    Kind CellKind = Kind::Float;
    int32_t Offset = -1;      // byte offset in the record
    int32_t SecondOffset = 0; // a derived rate kept beside a float (0: none)
    double Min = 0, Max = 0;  // the normal range (normalised values span it)
    double LimitMin = 0,
           LimitMax = 0;     // typed and raw values are held to these (and span them with "Extended")
    float ValueScale = 1.0f; // floats: stored = shown / scale
    bool TextHeld = false;   // floats: stored as the patch file's text of it reads back
    int32_t StoredScale = 1, StoredBias = 0, KeepBits = 0; // integers and combos
    int32_t OrBits = 0;                                    // integers: set in every stored word
    int32_t FoldLo = 1, FoldHi = 0, FoldBase = 0; // combos: codes FoldLo..FoldHi stored as FoldBase - code
    int32_t OnValue = -1, OffValue = 0;           // buttons
    std::span<const int32_t> Codes;               // combos: the item codes in list order (shared)
    std::span<const std::string> Captions;        // combos: the item captions, as Codes (shared)
    const char* Format = nullptr;                 // sliders: the value field's picture (null: the editor's)
    bool Hex = false;                             // integers: the value field shows hexadecimal digits
    // The editor's ids of the hooks its control runs on a change (value, change, second change),
    // opaque here: a write without the control runs their work for the patch (0: none).
    uint16_t Hooks[3] = {0, 0, 0};
    // The id of the hook the control reads the patch through (0: none), opaque here, and the
    // control's lane (1..4): what the control shows comes from the editor's reading of it.
    uint16_t ReadHook = 0;
    int8_t Lane = 1;
};

// The binding behind an entry; every field null for item 0 and sections.
struct ParamBinding {
    XParamSlider* Slider = nullptr;
    XParamCombo* Combo = nullptr;
    XParamButton* Button = nullptr;
    IParamView* View = nullptr;      // the binding's view interface (also for sections' folding)
    const ParamCell* Cell = nullptr; // the same parameter without its control (kept by the editor)

    static ParamBinding Of(XParamSlider* slider);
    static ParamBinding Of(XParamCombo* combo);
    static ParamBinding Of(XParamButton* button);
    bool HasObject() const { return Slider || Combo || Button || Cell; }
    bool operator==(const ParamBinding&) const = default;
    bool HasControl() const { return Slider || Combo || Button; }
};

struct ParamEntry {
    std::string Name;
    ParamBinding Binding;
};

using ParamList = std::vector<ParamEntry>;

// An entry as the registry shows it: the list's name, the binding with the window's control.
struct ParamItem {
    const std::string& Name;
    ParamBinding Binding;
};

// A list and the controls bound beside it (null: the list's own bindings), indexed alike.
class ParamTable {
public:
    explicit ParamTable(const ParamList& list, const ParamBinding* controls = nullptr)
        : list_(&list), controls_(controls) {}
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    ParamItem operator[](size_t i) const {
        const ParamEntry& e = (*list_)[i];
        if (controls_ == nullptr) return {e.Name, e.Binding};
        ParamBinding b = controls_[i];
        b.Cell = e.Binding.Cell; // the cell is the list's
        return {e.Name, b};
    }
    // The names and cells (the shared list itself while the registry shares one).
    const ParamList& List() const { return *list_; }
    // The entries with their controls, as a list of their own.
    ParamList Copy() const;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ParamItem;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ParamItem;
        Iterator(const ParamTable& table, size_t i) : table_(&table), i_(i) {}
        ParamItem operator*() const { return (*table_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) { return {*table_, i_++}; }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const ParamTable* table_;
        size_t i_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

private:
    const ParamList* list_;
    const ParamBinding* controls_;
};

class ParamRegistry {
public:
    static constexpr const char* kExtended = "Extended";
    // A name's state: how often it was asked for, the twins included, and the name a twin was
    // made from (empty for a name the pages gave).
    struct Held {
        int32_t Asked = 0;
        std::string TwinOf;
        bool operator==(const Held&) const = default;
    };

    ParamRegistry();
    ~ParamRegistry();
    ParamRegistry(const ParamRegistry&) = delete;
    ParamRegistry& operator=(const ParamRegistry&) = delete;

    // Holds the published list while it lives (any thread; never null inside).
    class Reader {
    public:
        explicit Reader(const ParamRegistry& registry);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const ParamTable& operator*() const { return *table_; }
        const ParamTable* operator->() const { return table_; }

    private:
        const ParamRegistry& registry_;
        const ParamTable* table_;
    };

    // GUI thread: the list as it is being built. A name already held (any case) enters with "_" and
    // its count appended ("MorphBank1.Chain_2"), so every entry is reached by its own name; the
    // first keeps the name unchanged, and so does a name a page gives itself ("X_2" as the pages
    // name it takes that name from a twin of "X", which moves on to the next free count).
    void Add(const std::string& name, const ParamBinding& binding = {});
    ParamTable Entries() const;
    int32_t Count() const { return int32_t(Entries().size()); }
    // GUI thread: the entry of name moves to stand right behind the entry of anchor (both the first
    // of their names); false when either is missing.
    bool MoveBehind(const std::string& anchor, const std::string& name);
    // Back to item 0 alone (the bindings went with their window); publishes.
    void Reset();
    // Hands the list as it stands to the readers of other threads.
    void Publish();
    // A window's page build starts a list of its own while the readers keep the one published:
    // Publish does nothing until EndRebuild publishes the new list.
    void BeginRebuild();
    void EndRebuild();
    bool Rebuilding() const { return holding_; }
    // GUI thread, the window going: every entry keeps its name and cell, its control goes
    // (published). Then WaitForReaders, and once the controls are gone, Compact.
    void DropControls();
    // GUI thread: returns once no reader holds a list published before; frees the replaced lists.
    void WaitForReaders();
    // GUI thread: the list and its names in fresh blocks (published), so the blocks of the window's
    // build that held them can go back to the system with the window's.
    void Compact();
    // GUI thread: the control of the entry at index (its cell stays); published by the caller. A
    // shared list stays shared: the control goes to the registry's table beside it.
    void BindControl(int32_t index, const ParamBinding& binding);
    // The entries whose name matches the entry at the same index of `from` take its cell.
    void AdoptCells(const ParamList& from);

    // A finished list and its names' state, read-only from then on: many registries hold it alike
    // (every instance's list from the page tables, before its window), without a copy each.
    class Frozen {
    public:
        const ParamList& Entries() const { return entries_; }

    private:
        friend class ParamRegistry;
        ParamList entries_;
        std::unordered_map<std::string, Held> taken_;
    };
    // GUI thread: the list as it stands moves into a frozen one; this registry starts again.
    std::unique_ptr<Frozen> Freeze();
    // GUI thread: the registry holds `list` (published) in place of a list of its own.
    void Share(std::shared_ptr<const Frozen> list);
    // GUI thread: Share when the registry's own list and names' state are the frozen one's (a
    // released window left them so); true when it shares `list` now.
    bool ShareIfAlike(const std::shared_ptr<const Frozen>& list);
    bool Shares(const Frozen& list) const { return shared_.get() == &list; }

    // Any thread: the list as last published.
    Reader Snapshot() const { return Reader(*this); }

    // The first entry of the name, case-insensitive; -1 when none.
    static int32_t IndexOf(const ParamList& list, const std::string& name);
    static int32_t IndexOf(const ParamTable& table, const std::string& name) {
        return IndexOf(table.List(), name);
    }

private:
    // What readers take: a list and the controls beside it, read-only once published.
    struct Published {
        Published(std::shared_ptr<const ParamList> list,
                  std::shared_ptr<const std::vector<ParamBinding>> controls)
            : List(std::move(list)), Controls(std::move(controls)),
              Table(*List, Controls ? Controls->data() : nullptr) {}
        Published(const Published&) = delete;
        Published& operator=(const Published&) = delete;
        const std::shared_ptr<const ParamList> List;
        const std::shared_ptr<const std::vector<ParamBinding>> Controls; // beside a shared list (null: none)
        const ParamTable Table;
    };
    // GUI thread: frees the replaced lists when no reader is inside.
    void freeRetired();
    void restart();
    // Before a change of names: a shared list becomes a copy of the registry's own, its controls
    // bound in it.
    void own();
    // BindControl after a publish: a table of controls readers do not hold, as controls_ stands.
    void unpublishedControls();
    void dropControlTables();
    void publish(std::shared_ptr<const Published> made);
    // The next free name base + "_" + n for a twin of base.
    std::string twinName(const std::string& base);
    ParamList entries_;
    // The names held, lower case.
    std::unordered_map<std::string, Held> taken_;
    std::shared_ptr<const Frozen> shared_; // held in place of entries_ and taken_ (null: none)
    // A window's controls beside shared_, by index (null: none bound). Once published, readers
    // hold the table as it is: the next binding goes to another table.
    std::shared_ptr<std::vector<ParamBinding>> controls_;
    bool controlsPublished_ = false;
    // The table published before controls_, written again once no published record holds it, and
    // the indices bound in controls_ since the two were alike.
    std::shared_ptr<std::vector<ParamBinding>> spareControls_;
    std::vector<int32_t> boundSinceSpare_;
    std::atomic<const Published*> published_{nullptr};
    std::shared_ptr<const Published> publishedOwner_; // keeps published_ alive
    mutable std::atomic<int32_t> readers_{0};
    std::vector<std::shared_ptr<const Published>> retired_;
    bool holding_ = false;
};

// Case-insensitive equality of two names (ASCII letters).
bool SameParamName(const std::string& a, const std::string& b);

} // namespace mv
