#pragma once
// A fixture that builds engines from a settings text under a fake host, with the toolkit's
// services as the library installs them (editor settings, editor object).
#include "engine/core/PluginPaths.h"
#include "engine/plugin/ToolkitServices.h"
#include "engine/plugin/XSynthesizer.h"

#include "tests/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mvtest {

class SynthesizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mv::ProcessValues() = mv::EngineProcessValues{};
        mv::PluginPaths paths;
        paths.SettingsFilePath = dir.path("Mervalunda.ini");
        paths.LogFilePath = dir.path("Mervalunda.log");
        mv::SetCurrentPluginPaths(paths);
        mv::SetInstanceName("Mervalunda");
        previousServices_ = mv::InstallToolkitServices();
    }
    void TearDown() override {
        mv::SetEngineServices(previousServices_);
        mv::ProcessValues() = mv::EngineProcessValues{};
        mv::SetCurrentPluginPaths({});
    }
    // An engine under the fake host (or without a host) reading the given settings text.
    std::unique_ptr<mv::XSynthesizer> make(const std::string& settings, bool withHost = true) {
        if (!settings.empty()) dir.write("Mervalunda.ini", settings);
        auto synth = std::make_unique<mv::XSynthesizer>(withHost ? &FakeHost::callback : nullptr);
        synth->setProductString("Mervalunda");
        return synth;
    }
    intptr_t dispatch(mv::XSynthesizer& s, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f) {
        vst::AEffect* e = s.getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }

    TempDir dir;
    FakeHost host;

private:
    mv::IEngineServices* previousServices_ = nullptr;
};

} // namespace mvtest
