/*
 * Hands out decoded sample data by file name and takes it back by address. Load searches the list
 * ignoring case and adds a reference on a match; otherwise it reads, decodes and appends an entry.
 * Release finds the entry by its data pointer and drops it with the last reference. One mutex
 * guards the list and the counts.
 */
#include "engine/dsp/samples/XSampleCache.h"

#include <new>

#include "engine/dsp/samples/WavImport.h"
#include "engine/dsp/tables/DspMessages.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace mv {

XSampleCache::~XSampleCache() = default;

void ReportInvalidSample(const std::string& name, const std::string& reason) {
    ShowDspError("Invalid sample file:\r\r" + name + (reason.empty() ? "" : ": " + reason));
}

namespace {

std::string ReadRefusal(os::ReadResult r) {
    switch (r) {
    case os::ReadResult::Ok:
        return {};
    case os::ReadResult::Missing:
        return "no such file";
    case os::ReadResult::NotAFile:
        return "not a regular file";
    case os::ReadResult::TooLarge:
        return "the file is larger than " + std::to_string(kMaxSampleFileBytes >> 20) + " MB";
    case os::ReadResult::Failed:
        break;
    }
    return "the file cannot be read";
}

} // namespace

float* XSampleCache::Load(std::string_view name, int slot, int32_t& rate, int32_t& frames) {
    rate = 0;
    frames = 0;
    if (name.empty()) return nullptr;
    const int32_t channel = slot == 2 || slot == 4 ? 2 : 1;
    // Held through reading and decoding too, so two threads asking for the same file cannot both
    // miss and decode it twice.
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (os::equalsNoCase(e->Name, name) && (e->Channel == 0 || e->Channel == channel)) {
            ++e->References;
            rate = e->Rate;
            frames = e->Frames;
            return e->Data.data();
        }
    const std::string fileName(name);
    try {
        std::string bytes;
        XWavInfo info;
        auto entry = std::make_unique<Entry>();
        const os::ReadResult read =
            os::readFileChecked(os::toNativePath(fileName), bytes, kMaxSampleFileBytes);
        if (read != os::ReadResult::Ok) {
            ReportInvalidSample(fileName, ReadRefusal(read));
            return nullptr;
        }
        if (!DecodeWav(bytes, channel - 1, kSampleLeadGuards, kSampleTrailGuards, 1, entry->Data, info,
                       true)) {
            ReportInvalidSample(fileName, WavRefusalText(info.Refused, 1));
            return nullptr;
        }
        entry->Name = fileName;
        // 0 matches either channel in the search above, so a mono file is stored once; a stereo
        // file in slots 1 and 2 takes two entries.
        entry->Channel = info.Channels > 1 ? channel : 0;
        entry->Frames = info.Frames;
        entry->Rate = info.SampleRate;
        // Appended only when complete, so a refusal or failed allocation leaves the list as it
        // was. Entries stay at their heap address when the list grows, which keeps pointers given
        // out earlier valid.
        entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        ReportInvalidSample(fileName, "not enough memory");
        return nullptr;
    }
    Entry& e = *entries_.back();
    rate = e.Rate;
    frames = e.Frames;
    return e.Data.data();
}

void XSampleCache::Release(const float* data) {
    if (!data) return;
    std::unique_ptr<Entry> gone; // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if ((*it)->Data.data() == data) {
                // A new entry starts at one reference, so two loads sharing it need two releases.
                if (--(*it)->References <= 0) {
                    gone = std::move(*it);
                    entries_.erase(it);
                }
                return;
            }
    }
}

int XSampleCache::EntryCount() const {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

} // namespace mv
