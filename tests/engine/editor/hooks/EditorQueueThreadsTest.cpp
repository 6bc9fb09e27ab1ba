// The control event queue under several producers while it is drained (run under ThreadSanitizer
// by scripts/test-threads): each accepted entry comes out once, in its producer's order, and the
// real producers (a host thread's setParameter, the audio thread's MIDI controllers, the embedding
// interface's queue calls) race with the engine's drain thread without a report.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "engine/patch/ControlEventQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using namespace mv;

struct RecordDeleter {
    void operator()(XPatch* p) const { ::operator delete(p, std::align_val_t(16)); }
};

std::unique_ptr<XPatch, RecordDeleter> zeroedRecord() {
    auto* p = static_cast<XPatch*>(::operator new(sizeof(XPatch), std::align_val_t(16)));
    std::memset(static_cast<void*>(p), 0, sizeof(XPatch));
    return std::unique_ptr<XPatch, RecordDeleter>(p);
}

TEST(ControlEventQueueThreads, ThreeProducersDuringDrainsEachEntryOnceInProducerOrder) {
    auto record = zeroedRecord();
    XPatch& p = *record;
    constexpr int kProducers = 3;
    constexpr int32_t kEach = 60000;
    std::array<std::atomic<int32_t>, kProducers> accepted{};
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int id = 0; id < kProducers; ++id)
        producers.emplace_back([&, id] {
            for (int32_t seq = 1; seq <= kEach; ++seq)
                if (PushControlEvent(p, id, seq))
                    accepted[size_t(id)].fetch_add(1, std::memory_order_relaxed);
                else
                    std::this_thread::yield(); // full: dropped, as a producer must not wait
            running.fetch_sub(1);
        });
    std::array<int32_t, kProducers> last{}, applied{};
    int32_t disorder = 0, foreign = 0;
    auto take = [&](int32_t id, int32_t seq) {
        if (id < 0 || id >= kProducers) {
            ++foreign;
            return;
        }
        if (seq <= last[size_t(id)]) ++disorder;
        last[size_t(id)] = seq;
        ++applied[size_t(id)];
    };
    while (running.load() > 0) DrainControlEvents(p, take);
    for (std::thread& t : producers) t.join();
    DrainControlEvents(p, take);
    EXPECT_EQ(disorder, 0) << "a producer's entries come out in the order it queued them";
    EXPECT_EQ(foreign, 0);
    uint32_t refused = 0;
    for (int id = 0; id < kProducers; ++id) {
        EXPECT_EQ(applied[size_t(id)], accepted[size_t(id)].load())
            << "producer " << id << ": each accepted entry once";
        refused += uint32_t(kEach - accepted[size_t(id)].load());
    }
    EXPECT_EQ(DroppedControlEvents(p), refused) << "every refused entry is counted";
    EXPECT_EQ(PendingControlEvents(p), 0);
}

// The engine's own producers and its drain thread, no window: a host thread automates one
// parameter, the audio thread renders blocks with controller messages, and an embedding thread
// queues another parameter. Entries apply in order, so each parameter ends at its producer's last
// value.
TEST(ControlEventQueueThreads, TheEnginesProducersRaceItsDrainThread) {
    guitest::UseSettings();
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit("");
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    XSynthCore& s = *kit.synth;
    s.ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    const int32_t hostIndex = editor->GetParamIndex("Osc1.Detune");
    const int32_t embeddedIndex = editor->GetParamIndex("Osc2.Detune");
    ASSERT_GT(hostIndex, 0);
    ASSERT_GT(embeddedIndex, 0);
    const ParamCell& hostCell = *editor->Registry.Entries()[size_t(hostIndex)].Binding.Cell;
    const ParamCell& embeddedCell = *editor->Registry.Entries()[size_t(embeddedIndex)].Binding.Cell;
    XPatch& p = *s.Parts[0]->Patch;
    constexpr int kSteps = 400;
    std::atomic<bool> go{false};
    std::thread host([&] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 1; k <= kSteps; ++k) {
            s.setParameter(XSynthCore::kBaseParameters + hostIndex, float(k) / kSteps);
            if (k % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread embedding([&] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 1; k <= kSteps; ++k) {
            editor->QueFloatParamByIndex(embeddedIndex, -1.0f + float(k) / kSteps);
            if (k % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    go.store(true);
    for (int block = 0; block < 200; ++block) {
        kit.send(0xB0, 1, uint8_t(block & 127), 0); // a controller: its source is queued
        kit.render();
    }
    host.join();
    embedding.join();
    // Everything queued is applied: a drain takes its entries off the queue before it applies them
    // and flags their hooks' work before it ends, so the queue, the drain and the hooks' work are
    // waited for in that order (blocks go on meanwhile, as a host's do; the bound is against a
    // hang only).
    auto applied = [&] {
        return PendingControlEvents(p) == 0 && !s.EditorDraining.load() && !s.EditorPreparePending.load();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!applied() && std::chrono::steady_clock::now() < until) {
        kit.render();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(applied()) << PendingControlEvents(p) << " entries still queued";
    if (DroppedControlEvents(p) == 0) {
        EXPECT_NEAR(LoadCell<float>(&p, hostCell.Offset) * hostCell.ValueScale, hostCell.Max, 1e-5);
        EXPECT_NEAR(LoadCell<float>(&p, embeddedCell.Offset) * embeddedCell.ValueScale, 0.0, 1e-5);
    }
}

} // namespace
