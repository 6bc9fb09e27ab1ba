/*
 * Gives each sounding note-on of a track its note-off and rebuilds the event list once at the end.
 * InsertNoteOffs loads the events into EventOrder, a balanced tree addressed by list position,
 * then takes the note-ons in their original order, searches the tree for the place of the note-off
 * and inserts it there. Later searches therefore see the note-offs placed earlier. The tree holds
 * only times, flags and counts; the events stay in their vectors, and node ids lead back to them
 * when the merged list is written.
 */
#include "host/sequence/NoteOffPass.h"

#include <utility>

namespace dv {

namespace {

bool IsZeroVelocityNoteOn(int32_t m) {
    return (m & 0xF0) == 0x90 && MessageData2(m) == 0;
}

// The event list as an implicit treap: position by subtree sizes, and per subtree what the walks
// of the pass ask for (latest and earliest time, whether all are zero-velocity note-ons, how many
// of the compiled events it holds).
class EventOrder {
public:
    explicit EventOrder(size_t capacity) { nodes_.reserve(capacity); }

    // Only creates the node; it has no position until Append or InsertAt links it. Ids count up in
    // call order, which InsertNoteOffs relies on to map them back to events. The totals must
    // already be right for a single node, because Merge returns a lone node without calling
    // Update.
    int32_t Add(int32_t time, bool zeroVelocityNoteOn, bool compiled) {
        Node n;
        n.time = n.minTime = n.maxTime = time;
        n.zeroOn = n.allZeroOn = zeroVelocityNoteOn;
        n.compiled = compiled;
        n.compiledCount = compiled ? 1 : 0;
        n.priority = NextPriority();
        nodes_.push_back(n);
        return static_cast<int32_t>(nodes_.size() - 1);
    }

    void Append(int32_t id) { root_ = Merge(root_, id); }

    // The new node takes position rank, and whatever stood there moves one back; rank equal to
    // Size() appends.
    void InsertAt(int32_t rank, int32_t id) {
        auto [left, right] = Split(root_, rank);
        root_ = Merge(Merge(left, id), right);
    }

    int32_t Size() const { return SizeOf(root_); }

    // Position of the k-th compiled event (0-based).
    int32_t RankOfCompiled(int32_t k) const {
        // Inserted note-offs shift positions, so an index into the compiled events is no longer a
        // position. The walk goes down by compiledCount while offset adds up full subtree sizes:
        // with one note-off ahead of it, compiled event 3 is at position 4.
        int32_t t = root_, offset = 0;
        while (t >= 0) {
            const Node& n = nodes_[t];
            int32_t leftCount = CompiledOf(n.left);
            if (k < leftCount) {
                t = n.left;
                continue;
            }
            offset += SizeOf(n.left);
            if (n.compiled && k == leftCount) return offset;
            k -= leftCount + (n.compiled ? 1 : 0);
            offset += 1;
            t = n.right;
        }
        return -1;
    }

    // How many compiled events lie before position rank.
    int32_t CompiledBefore(int32_t rank) const {
        // The counterpart of RankOfCompiled: it goes down by size and adds up compiledCount,
        // leaving out the node at rank itself.
        int32_t t = root_, count = 0;
        while (t >= 0) {
            const Node& n = nodes_[t];
            int32_t leftSize = SizeOf(n.left);
            if (rank <= leftSize) {
                t = n.left;
                continue;
            }
            count += CompiledOf(n.left) + (n.compiled ? 1 : 0);
            rank -= leftSize + 1;
            t = n.right;
        }
        return count;
    }

    // First position >= lo whose time is at least time; Size() when none.
    int32_t FirstAtOrAfterTime(int32_t lo, int32_t time) const {
        // The list need not be sorted by time: a subtree's maxTime tells whether it holds a match,
        // and Find returns the first in list order.
        auto may = [&](const Node& n) { return n.maxTime >= time; };
        auto is = [&](const Node& n) { return n.time >= time; };
        int32_t r = Find(root_, 0, lo, may, is);
        return r < 0 ? Size() : r;
    }

    // First position >= lo that is not a zero-velocity note-on at exactly time; Size() when none.
    int32_t FirstNotZeroOnAt(int32_t lo, int32_t time) const {
        // A subtree can be skipped only if it consists entirely of zero-velocity note-ons at this
        // one time.
        auto may = [&](const Node& n) { return !(n.allZeroOn && n.minTime == time && n.maxTime == time); };
        auto is = [&](const Node& n) { return !(n.zeroOn && n.time == time); };
        int32_t r = Find(root_, 0, lo, may, is);
        return r < 0 ? Size() : r;
    }

    // Node ids in list order.
    std::vector<int32_t> InOrder() const {
        // Uses its own stack instead of recursion; a node comes out after its left subtree and
        // before its right one.
        std::vector<int32_t> order, stack;
        order.reserve(nodes_.size());
        int32_t t = root_;
        while (t >= 0 || !stack.empty()) {
            while (t >= 0) {
                stack.push_back(t);
                t = nodes_[t].left;
            }
            t = stack.back();
            stack.pop_back();
            order.push_back(t);
            t = nodes_[t].right;
        }
        return order;
    }

private:
    // Links are indices into nodes_, with -1 for none. The size, count, minimum, maximum and
    // allZeroOn cover the whole subtree, so they must be refreshed by Update whenever a child
    // changes.
    struct Node {
        int32_t left = -1, right = -1;
        uint32_t priority = 0;
        int32_t size = 1;
        int32_t compiledCount = 0;
        int32_t time = 0, minTime = 0, maxTime = 0;
        bool zeroOn = false, allZeroOn = false, compiled = false;
    };

    // Xorshift never reaches 0 from a nonzero seed. The fixed seed makes the tree's shape
    // repeatable; the shape affects speed, not the list order.
    uint32_t NextPriority() {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }

    int32_t SizeOf(int32_t t) const { return t < 0 ? 0 : nodes_[t].size; }
    int32_t CompiledOf(int32_t t) const { return t < 0 ? 0 : nodes_[t].compiledCount; }

    // Reads the totals of the direct children only, so the children must be up to date first;
    // Merge and Split ensure this by updating on the way back up.
    void Update(int32_t t) {
        Node& n = nodes_[t];
        n.size = 1;
        n.compiledCount = n.compiled ? 1 : 0;
        n.minTime = n.maxTime = n.time;
        n.allZeroOn = n.zeroOn;
        for (int32_t c : {n.left, n.right}) {
            if (c < 0) continue;
            const Node& k = nodes_[c];
            n.size += k.size;
            n.compiledCount += k.compiledCount;
            if (k.minTime < n.minTime) n.minTime = k.minTime;
            if (k.maxTime > n.maxTime) n.maxTime = k.maxTime;
            n.allZeroOn = n.allZeroOn && k.allZeroOn;
        }
    }

    // Everything in a ends up before everything in b. The root with the higher priority stays on
    // top, which keeps the expected depth logarithmic.
    int32_t Merge(int32_t a, int32_t b) {
        if (a < 0) return b;
        if (b < 0) return a;
        if (nodes_[a].priority >= nodes_[b].priority) {
            nodes_[a].right = Merge(nodes_[a].right, b);
            Update(a);
            return a;
        }
        nodes_[b].left = Merge(a, nodes_[b].left);
        Update(b);
        return b;
    }

    // Left part holds the first k positions.
    std::pair<int32_t, int32_t> Split(int32_t t, int32_t k) {
        if (t < 0) return {-1, -1};
        // Node t belongs to the right part when its left subtree alone can supply the k positions;
        // otherwise t and that subtree go left, and k shrinks by their size.
        if (SizeOf(nodes_[t].left) >= k) {
            auto [l, r] = Split(nodes_[t].left, k);
            nodes_[t].left = r;
            Update(t);
            return {l, t};
        }
        auto [l, r] = Split(nodes_[t].right, k - SizeOf(nodes_[t].left) - 1);
        nodes_[t].right = l;
        Update(t);
        return {t, r};
    }

    template <class May, class Is>
    int32_t Find(int32_t t, int32_t offset, int32_t lo, const May& may, const Is& is) const {
        // Drops subtrees that end before lo or cannot hold a match. Trying left, self, then right
        // makes the first hit the lowest position.
        if (t < 0 || offset + nodes_[t].size <= lo || !may(nodes_[t])) return -1;
        const Node& n = nodes_[t];
        int32_t r = Find(n.left, offset, lo, may, is);
        if (r >= 0) return r;
        int32_t self = offset + SizeOf(n.left);
        if (self >= lo && is(n)) return self;
        return Find(n.right, self + 1, lo, may, is);
    }

    std::vector<Node> nodes_;
    int32_t root_ = -1;
    uint32_t seed_ = 0x9E3779B9u;
};

} // namespace

void InsertNoteOffs(std::vector<TEvent>& events, const std::vector<int32_t>& offTimes, bool strict,
                    const TDevice* device) {
    const int32_t n = static_cast<int32_t>(events.size());
    int32_t noteOns = 0;
    for (const TEvent& e : events) noteOns += IsNoteOn(e.Message) ? 1 : 0;
    if (noteOns == 0) return;

    // Next note-on of the same channel and note, for strict mode.
    std::vector<int32_t> nextSame(n, -1);
    if (strict) {
        std::vector<int32_t> last(16 * 128, -1);
        // Going backwards, last holds the nearest later note-on of each key when event i looks it
        // up. Channel 2, note 60 has key 2 * 128 + 60 = 316.
        for (int32_t i = n - 1; i >= 0; --i) {
            int32_t m = events[i].Message;
            if (!IsNoteOn(m)) continue;
            int32_t key = (m & 0x0F) << 7 | MessageData1(m);
            nextSame[i] = last[key];
            last[key] = i;
        }
    }

    // Appending the compiled events first gives them ids 0 to n - 1, so the note-offs get n, n + 1
    // and so on.
    EventOrder order(static_cast<size_t>(n) + noteOns);
    for (const TEvent& e : events) order.Append(order.Add(e.Time, IsZeroVelocityNoteOn(e.Message), true));

    std::vector<TEvent> noteOffs;
    noteOffs.reserve(noteOns);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t m = events[i].Message;
        if (!IsNoteOn(m)) continue;
        int32_t offTime = offTimes[i];
        // Searching from behind the note-on keeps the note-off after it even when offTime is not
        // later than its own time. With following events at 5, 10 and 12 and offTime 10, stop is
        // the event at 10.
        int32_t stop = order.FirstAtOrAfterTime(order.RankOfCompiled(i) + 1, offTime);
        // The count before stop tells whether the next equal note-on comes ahead of the planned
        // note-off. If so, the note is cut short there.
        if (strict && nextSame[i] >= 0 && nextSame[i] < order.CompiledBefore(stop)) {
            stop = order.RankOfCompiled(nextSame[i]);
            offTime = events[nextSame[i]].Time;
        }
        // Note-offs sent as velocity 0 at the same time are passed over, so they keep the order of
        // their note-ons. After a strict cut nothing is skipped, as a sounding note-on stands at
        // stop.
        stop = order.FirstNotZeroOnAt(stop, offTime);
        TEvent off;
        off.Time = offTime;
        off.Message = NoteOffOf(device, m);
        order.InsertAt(stop, order.Add(offTime, IsZeroVelocityNoteOn(off.Message), false));
        noteOffs.push_back(std::move(off));
    }

    std::vector<TEvent> merged;
    merged.reserve(events.size() + noteOffs.size());
    // Each id occurs once, so each event is moved from once; a TEvent owns its procedure through a
    // unique_ptr and cannot be copied.
    for (int32_t id : order.InOrder()) merged.push_back(std::move(id < n ? events[id] : noteOffs[id - n]));
    events = std::move(merged);
}

} // namespace dv
