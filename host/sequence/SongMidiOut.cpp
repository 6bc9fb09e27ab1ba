/*
 * Carries the song's MIDI messages from the render path to the output ports through a ring with
 * one writer and one reader. SendShort and SendLong build an entry and push queues it; the thread
 * in run sends it to the port its slot names. The list of outputs has no lock, so every Open must
 * come before the first message, and no message may be sent during Close.
 */
#include "host/sequence/SongMidiOut.h"

#include "platform/os/AsciiText.h"
#include "platform/os/Thread.h"

#include <cstring>

namespace dv {

namespace {

// Output names as MIDI systems report them: blanks and control characters around them do not count.
std::string cleanName(const std::string& name) {
    // The unsigned comparison keeps bytes above 127, as in UTF-8 names, from counting as blanks.
    size_t a = 0, b = name.size();
    while (a < b && static_cast<unsigned char>(name[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(name[b - 1]) <= ' ') --b;
    return name.substr(a, b - a);
}

} // namespace

int32_t SongMidiOut::FindOutput(midi::MidiSystem& system, const std::string& name) {
    const std::vector<std::string> names = system.OutputNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (os::equalsNoCase(cleanName(names[i]), cleanName(name))) return static_cast<int32_t>(i);
    return -1;
}

int32_t SongMidiOut::Open(midi::MidiSystem& system, int32_t port, std::string& error) {
    std::unique_ptr<midi::MidiOutputPort> out = system.CreateOutput();
    if (!out || !out->Open(port, error)) return -1;
    // Made here because push must not allocate.
    if (!ring_) ring_ = std::make_unique<std::array<Entry, kRing>>();
    outputs_.push_back(std::move(out));
    if (!thread_.joinable()) {
        stopping_.store(false);
        thread_ = std::thread([this] {
            os::setCurrentThreadName("dv-song-midi");
            run();
        });
    }
    return static_cast<int32_t>(outputs_.size()) - 1;
}

void SongMidiOut::Close() {
    if (thread_.joinable()) {
        // The flag is set before the signal changes, so that the woken thread sees it and does not
        // wait again.
        stopping_.store(true);
        signal_.fetch_add(1, std::memory_order_release);
        signal_.notify_one();
        thread_.join();
    }
    for (auto& out : outputs_) out->Close();
    outputs_.clear();
    head_.store(0);
    tail_.store(0);
}

bool SongMidiOut::push(const Entry& e) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    // The counters run on and only the index wraps: with head 4100 and tail 4 the ring is full, as
    // both point at place 4.
    if (!ring_ || head - tail_.load(std::memory_order_acquire) >= kRing) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    (*ring_)[head % kRing] = e;
    // Release order makes the finished entry visible before the new head.
    head_.store(head + 1, std::memory_order_release);
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one(); // wakes the sender; never blocks
    return true;
}

bool SongMidiOut::SendShort(int32_t slot, uint32_t packed) {
    Entry e;
    e.slot = slot;
    e.packed = packed;
    return push(e);
}

bool SongMidiOut::SendLong(int32_t slot, const uint8_t* bytes, size_t size) {
    // Size 0 marks a short message in the ring, so an empty long one cannot be queued.
    if (size == 0 || size > kLongest) return false;
    Entry e;
    e.slot = slot;
    e.size = static_cast<uint32_t>(size);
    std::memcpy(e.bytes.data(), bytes, size);
    return push(e);
}

void SongMidiOut::run() {
    for (;;) {
        // Read before head: a message pushed after this changes the signal, and the wait below
        // returns at once instead of missing it.
        const uint32_t seen = signal_.load(std::memory_order_acquire);
        const uint64_t head = head_.load(std::memory_order_acquire);
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        while (tail != head) {
            const Entry& e = (*ring_)[tail % kRing];
            if (e.slot >= 0 && e.slot < static_cast<int32_t>(outputs_.size())) {
                midi::MidiOutputPort& out = *outputs_[static_cast<size_t>(e.slot)];
                // A refused message is lost, as on the wire.
                if (e.size == 0)
                    out.SendShort(e.packed);
                else
                    out.SendLong(e.bytes.data(), e.size);
            }
            ++tail;
            // The place is given back only after sending, since e still refers to it.
            tail_.store(tail, std::memory_order_release);
        }
        if (stopping_.load() && head_.load(std::memory_order_acquire) == tail) return;
        signal_.wait(seen, std::memory_order_acquire);
    }
}

} // namespace dv
