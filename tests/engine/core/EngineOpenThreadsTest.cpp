// Hosts create, open, render and close instances on threads of their own while other instances
// render. Built under ThreadSanitizer by scripts/test-threads; the sanitizer reports any race on a
// value the instances share.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/PluginPaths.h"
#include "engine/plugin/XSynthesizer.h"
#include "tests/support/EngineTestKit.h"

namespace {

// One instance's life as a host runs it: create, rate and block size, open, resume, a few
// blocks, suspend, close. True when every block wrote finite samples to every output.
bool RunOneInstance(int blocks) {
    auto* synth = new mv::XSynthesizer(&mvtest::KitHost::callback);
    vst::AEffect* e = synth->getAeffect();
    auto dispatch = [e](int32_t opcode, intptr_t value = 0, float opt = 0.0f) {
        return e->dispatcher(e, opcode, 0, value, nullptr, opt);
    };
    dispatch(vst::effSetSampleRate, 0, 48000.0f);
    dispatch(vst::effSetBlockSize, 64);
    dispatch(vst::effOpen);
    dispatch(vst::effMainsChanged, 1);
    const int channels = e->numOutputs;
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(64));
    std::vector<std::vector<float>> in(4, std::vector<float>(64, 0.0f));
    std::vector<float*> outs, ins;
    for (auto& c : out) outs.push_back(c.data());
    for (auto& c : in) ins.push_back(c.data());
    bool written = true;
    for (int b = 0; b < blocks; ++b) {
        for (auto& c : out) std::fill(c.begin(), c.end(), NAN);
        e->processReplacing(e, ins.data(), outs.data(), 64);
        for (auto& c : out)
            for (float x : c) written = written && std::isfinite(x);
    }
    dispatch(vst::effMainsChanged, 0);
    dispatch(vst::effClose); // the engine deletes itself
    return written;
}

TEST(EngineOpenThreads, InstancesComeAndGoOnThreeThreadsWhileOthersRender) {
    for (const char* settings : {"", "[Engine]\nDAWThreading=1\nQueue=64\n"}) {
        SCOPED_TRACE(settings);
        mvtest::EngineSettings scope(settings);

        std::atomic<int> good{0};
        std::vector<std::thread> hosts;
        for (int t = 0; t < 3; ++t)
            hosts.emplace_back([&good] {
                for (int round = 0; round < 3; ++round) good += RunOneInstance(8) ? 1 : 0;
            });
        for (std::thread& h : hosts) h.join();
        EXPECT_EQ(good.load(), 9);
    }
}

} // namespace
