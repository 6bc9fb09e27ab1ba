// Instances opened on several threads at once, as a host that loads a session in parallel: the
// page tables' registry is made once between them and shared, while host threads read its names
// and automate each instance (run under ThreadSanitizer).
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/editor/form/EditorPageParams.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace mv;

constexpr int32_t kFirstRegistryParameter = XSynthCore::kBaseParameters;

TEST(EditorRegistryThreads, InstancesOpenedAtOnceMakeOneRegistryAndShareIt) {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineSettings settings("");
    constexpr int kInstances = 3;
    std::array<std::unique_ptr<XSynthesizer>, kInstances> synths;
    for (auto& s : synths) s = std::make_unique<XSynthesizer>(&mvtest::KitHost::callback);
    std::atomic<int> ready{0};
    std::array<std::thread, kInstances> openers;
    for (int i = 0; i < kInstances; ++i)
        openers[size_t(i)] = std::thread([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kInstances) std::this_thread::yield();
            vst::AEffect* e = synths[size_t(i)]->getAeffect();
            e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
            e->dispatcher(e, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
            e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
        });
    for (std::thread& t : openers) t.join();

    std::array<XEditor*, kInstances> editors{};
    for (int i = 0; i < kInstances; ++i) {
        editors[size_t(i)] = dynamic_cast<XEditor*>(synths[size_t(i)]->Interface);
        ASSERT_NE(editors[size_t(i)], nullptr);
        // What the editor setting "Automation" declares.
        synths[size_t(i)]->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    }
    const PageParams* shared = editors[0]->SharedParams();
    ASSERT_NE(shared, nullptr);
    for (XEditor* e : editors) {
        EXPECT_EQ(e->SharedParams(), shared);
        EXPECT_TRUE(e->Registry.Shares(*shared->Names));
    }

    // Each instance automated from a host thread of its own while another reads every name.
    const int32_t index = editors[0]->GetParamIndex("Osc1.Detune");
    ASSERT_GT(index, 0);
    const auto count = int32_t(shared->Names->Entries().size());
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load())
            for (int32_t k = 0; k < count; k += 97)
                for (auto& s : synths) (void)s->getParameterName(kFirstRegistryParameter + k);
    });
    std::array<std::thread, kInstances> hosts;
    for (int i = 0; i < kInstances; ++i)
        hosts[size_t(i)] = std::thread([&, i] {
            const float value = float(i + 1) / float(kInstances + 1);
            for (int round = 0; round < 50; ++round)
                synths[size_t(i)]->setParameter(kFirstRegistryParameter + index, value);
        });
    for (std::thread& t : hosts) t.join();
    stop.store(true);
    reader.join();
    // Each instance's patch holds the value its host set (read back through the shared cell).
    for (int i = 0; i < kInstances; ++i) {
        const float want = float(i + 1) / float(kInstances + 1);
        bool reached = false;
        for (int wait = 0; wait < 4000 && !reached; ++wait) {
            reached =
                std::abs(synths[size_t(i)]->getParameter(kFirstRegistryParameter + index) - want) < 1e-4f;
            if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(reached) << "instance " << i;
    }
    for (auto& s : synths) s.reset();
}

} // namespace
