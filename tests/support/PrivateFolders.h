#pragma once
// A test environment that gives the program a home and XDG folders of its own, so plug-ins write
// their settings and logs there: register it with ::testing::AddGlobalTestEnvironment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/PluginTestSupport.h"

namespace mvtest {

class PrivateFolders : public ::testing::Environment {
public:
    void SetUp() override {
        dir = std::make_unique<TempDir>();
        setenv("HOME", dir->path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir->path("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir->path("config").c_str(), 1);
    }
    void TearDown() override { dir.reset(); }
    static inline std::unique_ptr<TempDir> dir;
};

} // namespace mvtest
