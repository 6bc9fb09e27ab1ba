#pragma once
// The engine's cache of decoded WAV samples: a file that several slots or parts play is read and
// converted once and shared by reference count. Each entry's data has two guard values before the
// first sample and four after the last, so the sample oscillator's six-point read stays inside
// even at the very end; the slot that prepares a sample last writes them.
//
// Loading and releasing run on the editor or dispatcher thread, never on the audio path; two
// threads may do so at once, so the list has a lock of its own.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

inline constexpr int kSampleLeadGuards = 2;
inline constexpr int kSampleTrailGuards = 4;
// The largest file the cache reads.
inline constexpr std::size_t kMaxSampleFileBytes = std::size_t(1) << 30;

class XSampleCache {
public:
    XSampleCache() = default;
    ~XSampleCache();
    XSampleCache(const XSampleCache&) = delete;
    XSampleCache& operator=(const XSampleCache&) = delete;

    // The cached data of a file (its first lead guard; the samples start kSampleLeadGuards on), one
    // reference more. Slots 2 and 4 take the right channel of a multi-channel file, the others the
    // left. Null for an empty name; null with "Invalid sample file:" shown, with the name and why,
    // for a file that cannot be used (a data chunk cut short by the file's end included).
    float* Load(std::string_view name, int slot, int32_t& rate, int32_t& frames);
    // One reference less; the last frees the data. Unknown addresses are ignored.
    void Release(const float* data);
    int EntryCount() const;

private:
    struct Entry {
        std::string Name;
        int32_t Channel = 0; // 0 mono, 1 left, 2 right
        int32_t References = 1;
        int32_t Frames = 0;
        int32_t Rate = 0;
        std::vector<float> Data;
    };
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

// "Invalid sample file:", two carriage returns, the name and, when given, ": " and the reason.
void ReportInvalidSample(const std::string& name, const std::string& reason = {});

} // namespace mv
