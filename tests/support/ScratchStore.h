#pragma once
// A key-value store of a test's own, removed afterwards: a file in a scratch folder, or on
// Windows a scratch key in the user's registry.
#include <random>
#include <string>

#include "platform/os/KeyValueStore.h"

namespace mvtest {

class ScratchStore {
public:
    explicit ScratchStore(const std::string& scratchFolder) {
#if defined(_WIN32)
        (void)scratchFolder;
        location_ = "Software\\Ostrobelkin Tests\\" + std::to_string(std::random_device{}());
#else
        location_ = scratchFolder + "/Ostrobelkin/Registry.ini";
#endif
    }
    ~ScratchStore() {
        os::KeyValueStore::remove(location_);
    }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    const std::string& location() const {
        return location_;
    }

private:
    std::string location_;
};

} // namespace mvtest
