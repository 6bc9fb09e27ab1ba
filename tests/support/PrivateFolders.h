#pragma once
// A test environment that gives the program a home and per-user folders of its own, so plug-ins write
// their settings and logs there: register it with ::testing::AddGlobalTestEnvironment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/PluginTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace mvtest {

class PrivateFolders : public ::testing::Environment {
public:
    void SetUp() override {
        dir = std::make_unique<TempDir>();
        SetEnv("HOME", dir->path());
        SetUserFolders(dir->path("data"), dir->path("config"));
    }
    void TearDown() override { dir.reset(); }
    static inline std::unique_ptr<TempDir> dir;
};

} // namespace mvtest
