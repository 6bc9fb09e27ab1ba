/*
 * Keeps the working list on the GUI thread and hands immutable records of it to readers on other
 * threads. Changes go to entries_ and taken_, or to the controls_ table while a frozen list is
 * shared, and readers see them after Publish has stored a new record in published_. Replaced
 * records wait in retired_ until the reader count is seen at zero. Operations that alter the list
 * itself first call own, which turns a shared list into a private copy.
 */
#include "gui/ParamRegistry.h"

#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

namespace mv {

ParamBinding ParamBinding::Of(XParamSlider* slider) {
    ParamBinding b;
    b.Slider = slider;
    b.View = slider;
    return b;
}

ParamBinding ParamBinding::Of(XParamCombo* combo) {
    ParamBinding b;
    b.Combo = combo;
    b.View = combo;
    return b;
}

ParamBinding ParamBinding::Of(XParamButton* button) {
    ParamBinding b;
    b.Button = button;
    b.View = button;
    return b;
}

// The cast matters: tolower is undefined for negative char values, which non-ASCII bytes can be.
bool SameParamName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ParamList ParamTable::Copy() const {
    ParamList copy;
    copy.reserve(size());
    for (const ParamItem item : *this) copy.push_back({item.Name, item.Binding});
    return copy;
}

// Publishes item 0 at once, so published_ is set before a Reader can exist.
ParamRegistry::ParamRegistry() {
    Reset();
}

ParamRegistry::~ParamRegistry() = default;

// Both the count and the pointer load use sequentially consistent order, as do the writer's store
// and count check. So a writer that sees zero after its store knows that a later reader loads the
// new pointer.
ParamRegistry::Reader::Reader(const ParamRegistry& registry) : registry_(registry) {
    // The announcement comes first: a list this reader can still take is one the writer keeps.
    registry_.readers_.fetch_add(1);
    table_ = &registry_.published_.load()->Table;
}

// Release order makes this reader's last use of the list happen before the writer, seeing the
// lower count, frees it.
ParamRegistry::Reader::~Reader() {
    registry_.readers_.fetch_sub(1, std::memory_order_release);
}

namespace {
std::string lowerName(const std::string& name) {
    std::string s = name;
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

// Adding "X" twice gives "X" and "X_2". If a page then adds "X_2" itself, the earlier twin is
// renamed "X_3" in its place, keeping its index, and the page's entry is appended as "X_2".
void ParamRegistry::Add(const std::string& name, const ParamBinding& binding) {
    own();
    const std::string key = lowerName(name);
    const auto held = taken_.find(key);
    if (held == taken_.end()) {
        taken_[key] = Held{1, {}};
        entries_.push_back({name, binding});
        return;
    }
    if (!held->second.TwinOf.empty()) {
        // A twin's made-up name that a page names itself: the page's name wins, the twin moves on.
        const std::string base = held->second.TwinOf;
        held->second = Held{1, {}};
        for (ParamEntry& e : entries_)
            if (SameParamName(e.Name, name)) {
                e.Name = twinName(base);
                break;
            }
        entries_.push_back({name, binding});
        return;
    }
    entries_.push_back({twinName(name), binding});
}

// Counts on from the base name's Asked and skips names already held: if a page gave "X_2" before
// "X" was asked for a second time, the twin becomes "X_3".
std::string ParamRegistry::twinName(const std::string& base) {
    Held& first = taken_[lowerName(base)];
    std::string unique;
    do unique = base + "_" + std::to_string(++first.Asked);
    while (taken_.count(lowerName(unique)) != 0);
    taken_[lowerName(unique)] = Held{1, base};
    return unique;
}

// The result points into the registry's own storage, so use it before the next change to the
// registry.
ParamTable ParamRegistry::Entries() const {
    if (!shared_) return ParamTable(entries_);
    return ParamTable(shared_->entries_, controls_ ? controls_->data() : nullptr);
}

// Does not publish, so readers keep the previous record. Item 0 is also entered in taken_, which
// makes a page's own "Extended" come out as "Extended_2".
void ParamRegistry::restart() {
    shared_.reset();
    dropControlTables();
    entries_.clear();
    taken_.clear();
    entries_.push_back({kExtended, {}});
    taken_[lowerName(kExtended)] = Held{1, {}};
}

void ParamRegistry::Reset() {
    // Cleared first, since Publish returns without effect while it is set.
    holding_ = false;
    restart();
    Publish();
}

void ParamRegistry::BeginRebuild() {
    restart();
    holding_ = true;
}

void ParamRegistry::EndRebuild() {
    holding_ = false;
    Publish();
}

void ParamRegistry::DropControls() {
    if (shared_) {
        dropControlTables();
        return Publish();
    }
    for (ParamEntry& e : entries_) e.Binding = ParamBinding{.Cell = e.Binding.Cell};
    Publish();
}

// Copying instead of moving is the point: the copies get newly allocated blocks, and the old ones
// are freed when the locals go. A shared list has no blocks here to renew.
void ParamRegistry::Compact() {
    if (shared_) return WaitForReaders();
    ParamList fresh(entries_);
    entries_.swap(fresh);
    std::unordered_map<std::string, Held> names(taken_);
    taken_.swap(names);
    Publish();
    WaitForReaders();
}

// The calling thread must not hold a Reader itself, or the count would never reach zero.
void ParamRegistry::WaitForReaders() {
    // A reader that announces itself from here on takes the list published last.
    while (readers_.load() != 0) std::this_thread::yield();
    retired_.clear();
}

void ParamRegistry::BindControl(int32_t index, const ParamBinding& binding) {
    if (index < 0 || index >= Count()) return;
    if (shared_) {
        if (!controls_)
            controls_ = std::make_shared<std::vector<ParamBinding>>(shared_->entries_.size());
        else if (controlsPublished_)
            unpublishedControls();
        controlsPublished_ = false;
        (*controls_)[size_t(index)] = binding;
        (*controls_)[size_t(index)].Cell = nullptr; // the list's
        // Noted so that the spare table can be brought up to date without a full copy.
        boundSinceSpare_.push_back(index);
        return;
    }
    ParamBinding& b = entries_[size_t(index)].Binding;
    const ParamCell* cell = b.Cell;
    b = binding;
    b.Cell = cell;
}

// Say table A is published and entry 5 is bound: A is copied to B, A becomes the spare and 5 is
// noted. Once B is published and A's record is freed, the next binding copies just entry 5 from B
// into A and writes on in A.
void ParamRegistry::unpublishedControls() {
    // A page build publishes after every few bindings: a whole copy each time made opening a
    // window quadratic in its controls. The table published before this one is written again
    // instead once no published record holds it (no reader can reach it then), brought up to date
    // by the bindings made since.
    std::shared_ptr<std::vector<ParamBinding>> next;
    if (spareControls_ && spareControls_.use_count() == 1) {
        next = std::move(spareControls_);
        for (const int32_t i : boundSinceSpare_) (*next)[size_t(i)] = (*controls_)[size_t(i)];
    } else {
        next = std::make_shared<std::vector<ParamBinding>>(*controls_);
    }
    spareControls_ = std::move(controls_);
    controls_ = std::move(next);
    boundSinceSpare_.clear();
}

void ParamRegistry::dropControlTables() {
    controls_.reset();
    spareControls_.reset();
    boundSinceSpare_.clear();
}

// Matches by position and name together and leaves cells already set alone. Just the pointers are
// taken, so the cells must outlive this list.
void ParamRegistry::AdoptCells(const ParamList& from) {
    own();
    for (size_t i = 0; i < std::min(from.size(), entries_.size()); ++i)
        if (entries_[i].Binding.Cell == nullptr && SameParamName(entries_[i].Name, from[i].Name))
            entries_[i].Binding.Cell = from[i].Binding.Cell;
}

void ParamRegistry::Publish() {
    if (holding_) return;
    if (shared_) {
        // Readers take the shared list itself and the window's controls beside it as they stand.
        if (publishedOwner_ && publishedOwner_->List.get() == &shared_->entries_ &&
            publishedOwner_->Controls == controls_)
            return;
        // The aliasing pointer refers to the list inside the frozen object but keeps the whole
        // object alive for as long as the record exists.
        publish(std::make_shared<const Published>(
            std::shared_ptr<const ParamList>(shared_, &shared_->entries_), controls_));
        controlsPublished_ = true;
        return;
    }
    // A copy, so later changes to entries_ do not touch what readers hold.
    publish(std::make_shared<const Published>(std::make_shared<const ParamList>(entries_), nullptr));
}

// The new pointer must be stored before the reader count is checked; otherwise a reader arriving
// after the check could still take the record being freed.
void ParamRegistry::publish(std::shared_ptr<const Published> made) {
    published_.store(made.get());
    if (publishedOwner_) retired_.push_back(std::move(publishedOwner_));
    publishedOwner_ = std::move(made);
    freeRetired();
}

// Merges the controls table into the copied entries, keeping each entry's cell from the list.
// shared_ is released last, as it may be the final owner of what is being copied.
void ParamRegistry::own() {
    if (!shared_) return;
    entries_ = shared_->entries_;
    taken_ = shared_->taken_;
    for (size_t i = 0; controls_ && i < controls_->size() && i < entries_.size(); ++i) {
        const ParamCell* cell = entries_[i].Binding.Cell;
        entries_[i].Binding = (*controls_)[i];
        entries_[i].Binding.Cell = cell;
    }
    dropControlTables();
    // What readers hold (the shared list) stays published until the next Publish.
    shared_.reset();
}

std::unique_ptr<ParamRegistry::Frozen> ParamRegistry::Freeze() {
    own();
    auto frozen = std::make_unique<Frozen>();
    frozen->entries_ = std::move(entries_);
    frozen->taken_ = std::move(taken_);
    Reset();
    return frozen;
}

void ParamRegistry::Share(std::shared_ptr<const Frozen> list) {
    if (list == nullptr) return;
    holding_ = false;
    shared_ = std::move(list);
    dropControlTables();
    // Swapping with an empty temporary gives the memory back, whereas clear would keep the
    // vector's capacity.
    ParamList().swap(entries_);
    std::unordered_map<std::string, Held>().swap(taken_);
    Publish();
}

// Names must match exactly, letter case included, and cells by pointer. An entry with a control or
// view refuses the exchange, since sharing would drop it.
bool ParamRegistry::ShareIfAlike(const std::shared_ptr<const Frozen>& list) {
    if (list == nullptr || holding_) return false;
    if (shared_ == list) return true;
    if (shared_ || entries_.size() != list->entries_.size() || taken_ != list->taken_) return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ParamEntry &a = entries_[i], &b = list->entries_[i];
        if (a.Name != b.Name || a.Binding.HasControl() || a.Binding.View != nullptr ||
            a.Binding.Cell != b.Binding.Cell)
            return false;
    }
    Share(list);
    return true;
}

// Does not wait: if a reader is inside, the records stay for a later publish or WaitForReaders.
void ParamRegistry::freeRetired() {
    // A reader that announces itself after this check takes the list just published.
    if (!retired_.empty() && readers_.load() == 0) retired_.clear();
}

int32_t ParamRegistry::IndexOf(const ParamList& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (SameParamName(list[i].Name, name)) return int32_t(i);
    return -1;
}

bool ParamRegistry::MoveBehind(const std::string& anchor, const std::string& name) {
    own();
    const int32_t from = IndexOf(entries_, name);
    if (from < 0 || IndexOf(entries_, anchor) < 0 || SameParamName(anchor, name)) return false;
    ParamEntry moved = std::move(entries_[size_t(from)]);
    entries_.erase(entries_.begin() + from);
    // Looked up again because the erase may have shifted the anchor: moving A behind C in
    // Extended, A, B, C leaves C at 2, so A goes in at 3. The caller publishes the new order.
    const int32_t to = IndexOf(entries_, anchor) + 1;
    entries_.insert(entries_.begin() + to, std::move(moved));
    return true;
}

} // namespace mv
