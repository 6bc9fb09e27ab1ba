/*
 * Gives the checks their common steps: create or start an instance, play a fixed chord, scan the
 * output and measure texts. Results travel as an Outcome or an OutputScan, and callers decide what
 * counts as a failure. The chord helpers leave the host in the state they produce, so releaseChord
 * belongs after holdChord on the same instance.
 */
#include "tools/vsthost/validate/CheckSupport.h"

#include <cmath>
#include <cstring>

namespace vsthost::validate {

// Writes `failure` only when it returns false.
bool createInstance(TestHost& host, const CheckContext& context, Outcome& failure) {
    std::string error;
    if (host.create(context.plugin, error)) return true;
    failure = Outcome::fail("cannot create an instance: " + error);
    return false;
}

bool startInstance(TestHost& host, const CheckContext& context, double rate, int32_t block,
                   Outcome& failure) {
    if (!createInstance(host, context, failure)) return false;
    host.start(rate, block);
    return true;
}

std::vector<vst::VstMidiEvent> chordOn(int32_t deltaFrames) {
    std::vector<vst::VstMidiEvent> events;
    for (int key : kChord) events.push_back(midiEvent(0x90, key, 100, deltaFrames));
    return events;
}

std::vector<vst::VstMidiEvent> chordOff(int32_t deltaFrames) {
    std::vector<vst::VstMidiEvent> events;
    for (int key : kChord) events.push_back(midiEvent(0x80, key, 0, deltaFrames));
    return events;
}

OutputScan holdChord(TestHost& host, double seconds) {
    OutputScan scan;
    host.sendEvents(chordOn());
    host.render(seconds, {}, scan);
    return scan;
}

OutputScan releaseChord(TestHost& host, double seconds) {
    OutputScan scan;
    host.sendEvents(chordOff());
    host.render(seconds, {}, scan);
    return scan;
}

// Holds the chord for 40 blocks of every 64 and releases it for 24, so other threads meet both
// sounding and ending notes. The constructor waits for 8 finished blocks. The host must outlive
// this object, as the thread keeps a reference to it.
AudioThread::AudioThread(TestHost& host, int32_t block) {
    thread_ = std::thread([this, &host, block] {
        for (int n = 0; !done_.load(); ++n) {
            if (n % 64 == 0) host.sendEvents(chordOn());
            if (n % 64 == 40) host.sendEvents(chordOff());
            host.process(block, scan_);
            blocks_.store(n + 1);
        }
    });
    while (blocks_.load() < 8) std::this_thread::yield();
}

// Joins before handing out scan_, which the thread writes without a lock. A second call, such as
// the destructor's, finds nothing to join.
const OutputScan& AudioThread::stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return scan_;
}

std::string setting(double rate, int32_t block) {
    return std::to_string(std::lround(rate)) + " Hz, block " + std::to_string(block);
}

bool rendersToSilence(TestHost& host, float heldPeak, double limitSeconds, OutputScan& scan) {
    // A held peak of 0.5 gives a limit of 0.0005; for very soft sounds the floor of 0.00001 takes
    // over.
    const float quiet = std::max(heldPeak * 1e-3f, 1e-5f);
    for (double t = 0.0; t < limitSeconds; t += 0.1) {
        OutputScan step;
        host.render(0.1, {}, step);
        scan.merge(step);
        if (!step.clean()) return true; // the caller reports the fault
        if (step.peak < quiet) return true;
    }
    return false;
}

Outcome silentSkip(const std::string& what) {
    return Outcome::skip("the plug-in made no sound with a chord held (C4 E4 G4): " + what + " not measured");
}

std::string TextAnswer::problem(size_t capacity) const {
    // Tested first because `text` is empty when no zero was found.
    if (!terminated) return "no terminating zero within " + std::to_string(extent) + " bytes written";
    if (extent > capacity)
        return std::to_string(extent) + " bytes written where hosts provide " + std::to_string(capacity);
    if (text.size() + 1 > capacity)
        return std::to_string(text.size() + 1) + " bytes with its zero where hosts provide " +
               std::to_string(capacity);
    if (!validUtf8) return "not valid UTF-8";
    return {};
}

// A byte the plug-in writes alike in both calls can match at most one of the two patterns, so the
// last mismatch marks the end of its writing: "Gain" with its zero gives an extent of 5. Neither
// pattern contains a zero, so a zero found must come from the plug-in.
TextAnswer measureText(TestHost& host, int32_t opcode, int32_t index, intptr_t value) {
    constexpr size_t kRoom = 1024;
    std::vector<unsigned char> first(kRoom, 0xA5), second(kRoom, 0x5A);
    TextAnswer answer;
    answer.result = host.dispatch(opcode, index, value, first.data());
    host.dispatch(opcode, index, value, second.data());
    for (size_t i = kRoom; i > 0; --i)
        if (first[i - 1] != 0xA5 || second[i - 1] != 0x5A) {
            answer.extent = i;
            break;
        }
    const void* zero = std::memchr(first.data(), 0, kRoom);
    answer.terminated = zero != nullptr;
    size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - first.data()) : 0;
    answer.text.assign(reinterpret_cast<const char*>(first.data()), length);
    answer.validUtf8 = isValidUtf8(answer.text);
    return answer;
}

// The lead byte tells how many continuation bytes follow, each of the form 10xxxxxx: 0xC3 asks for
// one, and 0xA9 fits. The value 9 marks a byte that cannot lead, and a sequence cut off by the end
// fails.
bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t follow = c < 0x80           ? 0
                              : (c >> 5) == 0x6  ? 1
                              : (c >> 4) == 0xE  ? 2
                              : (c >> 3) == 0x1E ? 3
                                                 : 9;
        if (follow == 9) return false;
        for (size_t k = 1; k <= follow; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

// The salt gives checks different sequences under one seed.
std::mt19937 generator(const CheckContext& context, uint32_t salt) {
    std::seed_seq seq{context.seed, salt};
    return std::mt19937(seq);
}

} // namespace vsthost::validate
