/*
 * Checks where InsertNoteOffs puts the end of each note in a track's event list. Random tracks are
 * built twice, as plain time and message pairs for a slow linked-list model and as real events for
 * the pass, and the two results must agree place by place, so the order of events at the same time
 * counts too. A small fixed track then covers events that are not channel messages. The off times
 * run parallel to the events, one entry per event.
 */
#include "host/sequence/NoteOffPass.h"

#include <gtest/gtest.h>

#include <list>
#include <random>

namespace dv {
namespace {

struct Plain {
    int32_t time;
    int32_t message;
};

// The pass as the text walks it, one event at a time on a linked list.
std::vector<Plain> ReferencePass(const std::vector<Plain>& in, const std::vector<int32_t>& offTimes,
                                 bool strict, const TDevice& device) {
    // An inserted note-off has compiled false, so the outer walk steps over it when it gets there
    // and never reads its off time of 0.
    struct Item {
        Plain e;
        bool compiled;
        int32_t off;
    };
    std::list<Item> list;
    for (size_t i = 0; i < in.size(); ++i) list.push_back({in[i], true, offTimes[i]});
    // Inserting into a std::list leaves iterators valid, so the walk can add note-offs ahead of
    // itself and carry on.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!it->compiled || !IsNoteOn(it->e.message)) continue;
        int32_t off = it->off;
        auto pos = it;
        // The walk stops at the first event at or after the off time, even if an earlier time
        // stands further back. With off 10 and following times 20 and 5, the note-off goes before
        // the 20.
        for (auto next = std::next(pos); next != list.end() && next->e.time < off; ++next) {
            // The low 16 bits are status and note, so velocity is ignored. A note at 0 with off 30
            // that is struck again at 20 ends at 20, and since pos has not moved on, its note-off
            // lands before the new strike.
            if (strict && IsNoteOn(next->e.message) &&
                (next->e.message & 0xFFFF) == (it->e.message & 0xFFFF)) {
                off = next->e.time;
                break;
            }
            pos = next;
        }
        // Note-offs written as velocity 0 at the same time are passed, so two notes of a chord end
        // in the order they began. An 0x80 message is not passed, and the new note-off goes in
        // front of it.
        for (auto next = std::next(pos);
             next != list.end() && next->e.time == off && (next->e.message & 0xF0) == 0x90 &&
             MessageData2(next->e.message) == 0;
             ++next)
            pos = next;
        list.insert(std::next(pos), Item{{off, NoteOffOf(&device, it->e.message)}, false, 0});
    }
    std::vector<Plain> out;
    for (const Item& item : list) out.push_back(item.e);
    return out;
}

TEST(NoteOffPass, MatchesTheWalkOnRandomTracks) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        // The two remainders together give all four pairings of strict and NoteOffStyle, 100
        // rounds each.
        const bool strict = round % 2 == 1;
        TDevice device;
        device.NoteOffStyle = round % 4 >= 2;
        const int n = 1 + static_cast<int>(rng() % 60);
        std::vector<Plain> in;
        std::vector<int32_t> offTimes;
        int32_t t = 0;
        for (int i = 0; i < n; ++i) {
            // Time moves in only some of the steps and by multiples of 10, as the off times do, so
            // many events and note-offs meet at the same time.
            if (rng() % 3 == 0) t += static_cast<int32_t>(rng() % 4) * 10;
            const int32_t time = rng() % 10 == 0 ? static_cast<int32_t>(rng() % 100) : t; // some out of order
            const int kind = static_cast<int>(rng() % 4);
            const int channel = static_cast<int>(rng() % 2);
            const int note = 60 + static_cast<int>(rng() % 3);
            int32_t message =
                kind == 0 ? PackMessage(0xB0 | channel, 7, 1) : PackMessage(0x90 | channel, note, 100);
            if (kind == 1 && rng() % 4 == 0) message = PackMessage(0x90 | channel, note, 0); // already off
            in.push_back({time, message});
            offTimes.push_back(time + static_cast<int32_t>(rng() % 5) * 10);
        }
        std::vector<TEvent> events;
        for (const Plain& p : in) {
            TEvent e;
            e.Time = p.time;
            e.Message = p.message;
            events.push_back(std::move(e));
        }
        InsertNoteOffs(events, offTimes, strict, &device);
        const std::vector<Plain> expected = ReferencePass(in, offTimes, strict, device);
        // Equal sizes are required first, because the loop indexes both lists.
        ASSERT_EQ(events.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < events.size(); ++i) {
            ASSERT_EQ(events[i].Time, expected[i].time) << "round " << round << " at " << i;
            ASSERT_EQ(events[i].Message, expected[i].message) << "round " << round << " at " << i;
        }
    }
}

TEST(NoteOffPass, ProceduresAndSysExKeepTheirPlace) {
    std::vector<TEvent> events(3);
    events[0].Message = PackMessage(0x90, 60, 100);
    events[1].Time = 5;
    events[1].Procedure = std::make_unique<TProcedure>();
    events[2].Time = 20;
    events[2].Message = 0xF0;
    events[2].SysEx = {0xF0, 0xF7};
    // The note-off at 10 must pass the procedure at 5 and stop before the SysEx at 20. With no
    // device given it is a note-on of velocity 0.
    InsertNoteOffs(events, {10, 0, 0}, false, nullptr);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[1].Procedure);
    EXPECT_EQ(events[2].Time, 10);
    EXPECT_EQ(events[2].Message, PackMessage(0x90, 60, 0));
    EXPECT_EQ(events[3].SysEx.size(), 2u);
}

} // namespace
} // namespace dv
