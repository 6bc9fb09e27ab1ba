// A patch that names a sample plays it through the plug-in: the file is loaded with the patch,
// cached by the engine, prepared and rendered at the pitch of the lane's oscillator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/tables/XFFT.h"
#include "gui/TInterfaceForm.h"
#include "platform/os/Files.h"
#include "tests/engine/dsp/WavFixture.h"
#include "tests/support/EngineTestKit.h"

namespace {

using mvtest::EngineKit;

// The frequency of the strongest peak of a Hann-windowed record of 2^16 frames, refined by a
// parabola through the log magnitudes of the peak bin and its neighbours.
double PeakFrequency(const std::vector<float>& x, double rate) {
    constexpr int kLog2 = 16;
    mv::XFFT fft(kLog2);
    const int n = fft.Size();
    for (int i = 0; i < n; ++i)
        fft.SetInput(i, x[size_t(i)] * float(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * i / (n - 1))));
    fft.Transform();
    std::vector<double> mag(size_t(n / 2));
    for (int k = 0; k < n / 2; ++k)
        mag[size_t(k)] = std::hypot(fft.Buffer()[2 * k], fft.Buffer()[2 * k + 1]) + 1e-30;
    const size_t k = size_t(std::max_element(mag.begin() + 1, mag.end() - 1) - mag.begin());
    const double a = std::log(mag[k - 1]), b = std::log(mag[k]), c = std::log(mag[k + 1]);
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (double(k) + shift) * rate / n;
}

struct SampleKit {
    explicit SampleKit(float rate) : kit("", rate, 512) {
        mv::InstallControlModules(); // the real envelopes instead of the kit's constant ones
    }
    // Loads a patch that plays only the sample of slot 1 into part 1.
    void LoadPatch(const std::string& sample, const std::string& extra = "") {
        dir.write("tone.wav", sample);
        const std::string patch =
            dir.write("Sample.zq", "[Engine]\nVersion=4.8.H\n[Modules]\nAuxOscMode=0\nFilterMode=1\n"
                                   "[Filter.1]\nFilterCutoff=15000\nFilterGain=1\n"
                                   "[Env.4]\nEnvTime.0=0.004\nEnvLevel.1=1\nEnvLevel.2=1\n"
                                   "[SampleOsc.1]\nSampleOscFile=tone.wav\n"
                                   "SampleOscLevel=1\nSampleOscLoop=-1\n" +
                                       extra);
        std::string error;
        kit.synth->LockEngine(); // as a chunk restore or the editor loads
        const bool loaded = mv::LoadPartPatchFile(*kit.synth, 1, patch, false, error);
        kit.synth->UnlockEngine();
        ASSERT_TRUE(loaded) << error;
    }
    std::vector<float> Play(int note, int frames) {
        kit.note(0, note, 100, 0);
        std::vector<float> out;
        while (int(out.size()) < frames) {
            kit.render();
            out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
        }
        return out;
    }
    EngineKit kit;
    mvtest::TempDir dir;
};

TEST(EngineSample, ASampleRecordedAt441PlaysAtItsPitchInA48kEngine) {
    SampleKit s(48000.0f);
    s.LoadPatch(mv::test::FloatSine(1000.0, 44100, 2.0));
    mv::XPatch& p = *s.kit.synth->Parts[0]->Patch;
    ASSERT_NE(p.SampleSlots.Cached[0], nullptr);
    EXPECT_EQ(s.kit.synth->Samples.EntryCount(), 1);
    for (const auto& c : {std::pair{60, 1000.0}, std::pair{72, 2000.0}}) {
        std::vector<float> out = s.Play(c.first, 8192 + 65536);
        out.erase(out.begin(), out.begin() + 8192);
        float peak = 0.0f;
        for (float x : out) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 1e-3f) << c.first;
        EXPECT_NEAR(PeakFrequency(out, 48000.0), c.second, c.second * 0.001) << c.first;
        s.kit.send(0x80, uint8_t(c.first), 0, 0);
        for (int i = 0; i < 200; ++i) s.kit.render();
    }
}

TEST(EngineSample, RateChangesWithVoicesSounding) {
    SampleKit s(44100.0f);
    s.LoadPatch(mv::test::FloatSine(440.0, 22050, 0.05),
                "SampleOscMod=-1\nSampleOscFMLevel=50\n[Global]\nUpsample=8\n");
    s.Play(48, 2048);
    s.kit.note(0, 67, 100, 0);
    for (float rate : {22050.0f, 192000.0f, 96000.0f, 48000.0f}) {
        s.kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        for (int i = 0; i < 8; ++i) {
            s.kit.render();
            for (float x : s.kit.out(0)) ASSERT_TRUE(std::isfinite(x)) << rate;
        }
    }
}

// A sample that cannot be read is no silent mystery: the first open installs the library's
// handler, which writes the message, with the reason, to the engine's log (and, with no editor
// open, shows no box). A header that claims far more data than the file holds is refused, not
// played as whatever is there.
TEST(EngineSample, AnUnreadableSampleReachesTheLogWithItsReason) {
    std::string claims = mv::test::Riff(mv::test::Fmt(1, 1, 44100, 16) + "data");
    mv::test::PutLE(claims, 0x80000000u, 4); // 2 GB of data said, 100 bytes there
    claims += std::string(100, '\x20');
    const struct {
        const char* name;
        std::string file, reason;
    } cases[] = {{"a header and nothing else", std::string("RIFF\x04\x00\x00\x00WAVE", 12),
                  "no complete format chunk"},
                 {"data claimed beyond the file", claims, "data chunk shorter than its header says"}};
    for (const auto& c : cases) {
        SampleKit s(48000.0f);
        const std::string logFile = mv::CurrentPluginPaths().LogFilePath;
        std::string before;
        os::readFile(logFile, before);
        s.LoadPatch(c.file);
        std::string log;
        ASSERT_TRUE(os::readFile(logFile, log)) << c.name;
        ASSERT_GT(log.size(), before.size()) << c.name;
        const std::string added = log.substr(before.size());
        EXPECT_NE(
            added.find("Error: Invalid sample file:  " + s.dir.path("tone.wav") + ": " + c.reason + "\r\n"),
            std::string::npos)
            << c.name << ": " << added;
        EXPECT_EQ(s.kit.synth->Parts[0]->Patch->SampleSlots.SourceLength[0], 0) << c.name;
    }
    EXPECT_FALSE(mv::TInterfaceForm::PostDspMessage("no window"));
}

} // namespace
