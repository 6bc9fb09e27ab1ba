// What an instance costs when a host opens it, in time and resident memory: the first instance of
// a process builds the shared table set, later ones only their own engine. Run by hand:
//   build/bench/bench/first_open_bench [MaxWindow]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/XSynthesizer.h"
#include "tests/support/EngineTestKit.h"

namespace {

// The process's resident memory in MiB (Linux: VmRSS of /proc/self/status).
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
    return 0.0;
}

struct Opened {
    mv::XSynthesizer* synth;
    double ms, residentMiB;
};

// Creates and opens one instance as a host does, at 48 kHz with 256-frame blocks.
Opened open() {
    const double before = residentMiB();
    const auto start = std::chrono::steady_clock::now();
    auto* synth = new mv::XSynthesizer(&mvtest::KitHost::callback);
    vst::AEffect* e = synth->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
    e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    const auto end = std::chrono::steady_clock::now();
    return {synth, std::chrono::duration<double, std::milli>(end - start).count(), residentMiB() - before};
}

void close(mv::XSynthesizer* synth) {
    vst::AEffect* e = synth->getAeffect();
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

} // namespace

int main(int argc, char** argv) {
    const int maxWindow = argc > 1 ? std::atoi(argv[1]) : 1023;
    mvtest::EngineSettings settings("[Engine]\nMaxWindow=" + std::to_string(maxWindow) + "\n");

    std::printf(
        "first open at MaxWindow %d (single-engine mode, 48 kHz), resident memory at start %.1f MiB\n",
        maxWindow, residentMiB());
    const Opened first = open();
    std::printf("first instance:  %8.1f ms  %+8.1f MiB resident\n", first.ms, first.residentMiB);
    const Opened second = open();
    std::printf("second instance: %8.1f ms  %+8.1f MiB resident\n", second.ms, second.residentMiB);
    const Opened third = open();
    std::printf("third instance:  %8.1f ms  %+8.1f MiB resident\n", third.ms, third.residentMiB);
    settings.rewrite("[Engine]\nDAWThreading=1\nMaxWindow=" + std::to_string(maxWindow) + "\n");
    const Opened multi = open();
    std::printf("multi mode:      %8.1f ms  %+8.1f MiB resident (8 parts, 128 voices, 3 workers)\n", multi.ms,
                multi.residentMiB);
    const double before = residentMiB();
    close(multi.synth);
    close(third.synth);
    close(second.synth);
    std::printf("closing all but the first:   %+8.1f MiB resident\n", residentMiB() - before);
    close(first.synth);
    return 0;
}
