/*
 * Plays the host to one VST 2 plug-in instance: loads it, sends its set-up calls, feeds it MIDI
 * and audio block by block, and answers its callbacks. An instance comes from create; resume then
 * builds the channel buffers from the rate and block size set before it. render cuts a length of
 * time into blocks, and for each passes the due events to sendEvents before process runs the
 * audio. process alone advances position_, the clock behind the time info, the input source and
 * the allocation report. Callbacks arrive in a static function that finds the TestHost again
 * through the effect record's resvd1 field.
 */
#include "tools/vsthost/validate/TestHost.h"

#include "platform/vst2/VstText.h"
#include "tools/vsthost/validate/AllocationProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vsthost::validate {

namespace {

// The instance this thread is creating: a plug-in may call back before its record is ours to mark,
// and other threads may be creating instances at the same time.
thread_local TestHost* creating = nullptr;
// Whether this thread is inside a process or event call, for the process-level question.
thread_local bool inAudioCall = false;

// Builds the variable-length list that effProcessEvents takes, header and pointer array in one
// piece of memory. Three events need five slots: two for the header, three for the pointers. Only
// pointers are stored, so the events and this block must both outlive the dispatch.
struct EventBlock {
    std::vector<intptr_t> storage;
    vst::VstEvents* list(const std::vector<vst::VstMidiEvent*>& events) {
        storage.assign(2 + events.size(), 0);
        auto* head = reinterpret_cast<vst::VstEvents*>(storage.data());
        head->numEvents = static_cast<int32_t>(events.size());
        std::memcpy(storage.data() + 2, events.data(), events.size() * sizeof(void*));
        return head;
    }
};

} // namespace

// Fields not set here stay zero through the value initialisation. The casts keep the bit pattern:
// status 144 (0x90) reads as -112 where char is signed, but is the same byte to the plug-in.
vst::VstMidiEvent midiEvent(int status, int data1, int data2, int32_t deltaFrames) {
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof(vst::VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

TestHost::~TestHost() {
    close();
}

// On each failure path effect_ is left unset, and error says which step failed.
bool TestHost::create(const std::string& path, std::string& error) {
    if (!library_.open(path, &error)) return false;
    auto entry = reinterpret_cast<vst::PluginEntryProc>(library_.symbol("VSTPluginMain"));
    entry_ = "VSTPluginMain";
    if (entry == nullptr) {
        entry = reinterpret_cast<vst::PluginEntryProc>(library_.symbol("main"));
        entry_ = "main";
    }
    if (entry == nullptr) {
        error = "no VSTPluginMain or main export";
        return false;
    }
    creating = this;
    vst::AEffect* made = entry(&TestHost::callback);
    creating = nullptr;
    if (made == nullptr) {
        error = "the entry returned no effect record";
        return false;
    }
    if (made->magic != vst::kEffectMagic) {
        error = "the entry's record is not a VST 2 effect (magic " + std::to_string(made->magic) + ")";
        return false;
    }
    // From here on a callback that passes this record reaches the instance from any thread,
    // without needing the thread-local pointer.
    made->resvd1 = reinterpret_cast<intptr_t>(this);
    effect_ = made;
    // Tempo, time signature and flags are set once here; process later updates only the position
    // fields, and setRate the rate.
    time_.sampleRate = rate_;
    time_.tempo = 120.0;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
    time_.flags = vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstPpqPosValid |
                  vst::kVstTimeSigValid | vst::kVstBarsValid | vst::kVstNanosValid;
    return true;
}

// Returns 0 when there is no instance, which a caller cannot tell from a plug-in's own answer of
// 0.
intptr_t TestHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The rate and block size go first because resume sizes the buffers from block_, and VST 2
// plug-ins expect both to change only while suspended.
bool TestHost::start(double rate, int32_t block) {
    if (effect_ == nullptr) return false;
    open();
    setRate(rate);
    setBlockSize(block);
    resume();
    return true;
}

// The new rate is stored before the plug-in is told, so a plug-in that asks for the sample rate
// from inside the call already gets it.
void TestHost::setRate(double rate) {
    rate_ = rate;
    time_.sampleRate = rate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

// Leaves the audio buffers alone: they follow at the next resume, or in process when a block turns
// out longer than they are.
void TestHost::setBlockSize(int32_t block) {
    block_ = block;
    dispatch(vst::effSetBlockSize, 0, block);
}

void TestHost::resume() {
    if (effect_ == nullptr) return;
    // A block size of zero or less still gives buffers of one frame.
    const size_t frames = static_cast<size_t>(std::max(block_, 1));
    inputs_.assign(static_cast<size_t>(numInputs()), std::vector<float>(frames, 0.0f));
    outputs_.assign(static_cast<size_t>(numOutputs()), std::vector<float>(frames, 0.0f));
    // The assignments above may have moved the sample data, so the pointer lists handed to the
    // plug-in are rebuilt each time.
    inputPtrs_.clear();
    outputPtrs_.clear();
    for (auto& b : inputs_) inputPtrs_.push_back(b.data());
    for (auto& b : outputs_) outputPtrs_.push_back(b.data());
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    resumed_ = true;
}

// Undoes resume in reverse order. The flag keeps a plug-in that was never resumed from getting a
// stop call when close comes by here.
void TestHost::suspend() {
    if (!resumed_) return;
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    resumed_ = false;
}

// effClose has to run while the library is still loaded, since the dispatcher's code lives in it.
// Clearing effect_ makes a second close, such as the destructor's, do nothing.
void TestHost::close() {
    if (effect_ == nullptr) return;
    suspend();
    dispatch(vst::effClose);
    effect_ = nullptr;
    library_.close();
}

void TestHost::sendEvents(const std::vector<vst::VstMidiEvent>& events) {
    if (events.empty() || effect_ == nullptr) return;
    // The plug-in gets pointers to non-const events, so it is given a copy. The pointers are taken
    // once the copy is complete and stay valid until this method returns.
    std::vector<vst::VstMidiEvent> copy = events;
    std::vector<vst::VstMidiEvent*> pointers;
    for (auto& e : copy) pointers.push_back(&e);
    EventBlock block;
    vst::VstEvents* list = block.list(pointers);
    // Read after the vectors above are built, so their memory does not enter the difference.
    const long before = allocationCount();
    inAudioCall = true;
    {
        AllocationWindow window;
        dispatch(vst::effProcessEvents, 0, 0, list);
    }
    inAudioCall = false;
    noteAllocations(before, "processEvents", allocations_.inEvents);
}

// Adds the allocations made since `before` to `sum`, one of the totals in allocations_. Only the
// first call that allocated is recorded, with the first frame of its block: process calls this
// before it moves position_ on.
void TestHost::noteAllocations(long before, const char* call, long& sum) {
    const long made = allocationCount() - before;
    if (made <= 0) return;
    sum += made;
    if (allocations_.firstCall == nullptr) {
        allocations_.firstCall = call;
        allocations_.firstFrame = position_;
    }
}

void TestHost::process(int32_t frames, OutputScan& scan) {
    if (effect_ == nullptr || frames <= 0) return;
    // Checked for every block because the channel counts are read from the effect record, which
    // the plug-in can change. The first channel's length stands for the others, as they are all
    // assigned the same size.
    if (outputs_.size() != static_cast<size_t>(numOutputs()) ||
        inputs_.size() != static_cast<size_t>(numInputs()) ||
        (!outputs_.empty() && outputs_[0].size() < static_cast<size_t>(frames)) ||
        (!inputs_.empty() && inputs_[0].size() < static_cast<size_t>(frames))) {
        // Processing before any resume: buffers of this size.
        inputs_.assign(static_cast<size_t>(numInputs()),
                       std::vector<float>(static_cast<size_t>(frames), 0.0f));
        outputs_.assign(static_cast<size_t>(numOutputs()), std::vector<float>(static_cast<size_t>(frames)));
        inputPtrs_.clear();
        outputPtrs_.clear();
        for (auto& b : inputs_) inputPtrs_.push_back(b.data());
        for (auto& b : outputs_) outputPtrs_.push_back(b.data());
    }
    for (auto& b : outputs_) std::fill(b.begin(), b.begin() + frames, unwrittenMarker());
    for (size_t c = 0; c < inputs_.size(); ++c)
        if (inputSource_)
            inputSource_(static_cast<int>(c), position_, inputs_[c].data(), frames);
        else
            std::fill(inputs_[c].begin(), inputs_[c].begin() + frames, 0.0f);
    // Must be up to date before the call, since the plug-in reads this same structure through
    // audioMasterGetTime. At 44100 Hz and 120 bpm, frame 110250 is 2.5 s, so ppqPos is 5 quarter
    // notes and the 4/4 bar began at 4.
    time_.samplePos = static_cast<double>(position_);
    time_.ppqPos = position_ / rate_ * time_.tempo / 60.0;
    time_.barStartPos = std::floor(time_.ppqPos / 4.0) * 4.0;
    time_.nanoSeconds = position_ / rate_ * 1e9;
    const long before = allocationCount();
    inAudioCall = true;
    {
        AllocationWindow window;
        effect_->processReplacing(effect_, inputPtrs_.data(), outputPtrs_.data(), frames);
    }
    inAudioCall = false;
    noteAllocations(before, "processReplacing", allocations_.inProcess);
    for (size_t c = 0; c < outputs_.size(); ++c)
        scan.add(outputs_[c].data(), frames, static_cast<int>(c), position_, nullptr);
    position_ += frames;
}

// Event frames count from the start of this render, not from position_. The stable sort keeps
// events of the same frame in the order given, so a note-off placed before a note-on stays before
// it.
void TestHost::render(double seconds, std::vector<TimedEvent> events, OutputScan& scan) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    const int64_t total = std::llround(seconds * rate_);
    const int64_t start = position_;
    size_t next = 0;
    std::vector<vst::VstMidiEvent> block;
    for (int64_t done = 0; done < total;) {
        // The last block may be shorter: 4410 frames in blocks of 512 make eight full blocks and
        // one of 314.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block_, total - done));
        block.clear();
        // With blocks of 512, an event at frame 700 waits for the second block, where it gets
        // offset 188. A negative frame becomes offset 0 of the first block, and events at or
        // beyond the total are not sent.
        while (next < events.size() && events[next].frame < done + frames) {
            vst::VstMidiEvent e = events[next].event;
            e.deltaFrames = static_cast<int32_t>(std::max<int64_t>(events[next].frame - done, 0));
            block.push_back(e);
            ++next;
        }
        sendEvents(block);
        process(frames, scan);
        done = position_ - start;
    }
}

// The buffer starts zeroed, so an opcode the plug-in does not answer leaves empty text. The
// dispatch result is not consulted.
std::string TestHost::text(int32_t opcode, int32_t index, size_t capacity) {
    std::vector<char> buffer(capacity + 1, 0);
    dispatch(opcode, index, 0, buffer.data());
    return std::string(vst::readText(buffer.data(), capacity));
}

intptr_t VST_CALL TestHost::callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                     void* ptr, float opt) {
    TestHost* host =
        effect != nullptr && effect->resvd1 != 0 ? reinterpret_cast<TestHost*>(effect->resvd1) : creating;
    // Without a record or a creation under way on this thread there is no instance to ask, so only
    // the version question gets a real answer.
    if (host == nullptr) return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

intptr_t TestHost::answer(int32_t opcode, int32_t /*index*/, intptr_t /*value*/, void* ptr, float /*opt*/) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterCurrentId:
        return effect_ != nullptr ? effect_->uniqueID : 0;
    case vst::audioMasterAutomate:
        // Atomic because the plug-in may send notices from a thread of its own; relaxed order is
        // enough for a plain count.
        automations_.fetch_add(1, std::memory_order_relaxed);
        return 1;
    case vst::audioMasterWantMidi:
        return 1;
    case vst::audioMasterGetTime:
        // The plug-in gets the address of the live structure, not a copy, so its contents change
        // with the next block.
        return reinterpret_cast<intptr_t>(&time_);
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr_t>(rate_);
    // The flag is per thread: a plug-in's own worker thread asking during a block is told the user
    // level.
    case vst::audioMasterGetBlockSize:
        return block_;
    case vst::audioMasterGetCurrentProcessLevel:
        // Every block is rendered unpaced, as fast as the machine allows: an offline render. Told
        // "real-time", a plug-in may drop work it finds late, and a verdict would follow the load.
        return inAudioCall ? vst::kVstProcessLevelOffline : vst::kVstProcessLevelUser;
    case vst::audioMasterGetAutomationState:
        return 1; // off
    case vst::audioMasterGetVendorString:
        vst::copyText(static_cast<char*>(ptr), vst::kVstMaxVendorStrLen, "Mervalunda project");
        return 1;
    case vst::audioMasterGetProductString:
        vst::copyText(static_cast<char*>(ptr), vst::kVstMaxProductStrLen, "vsthost validate");
        return 1;
    case vst::audioMasterGetVendorVersion:
    case vst::audioMasterGetLanguage:
        return 1;
    // Matches whole strings only, and a question not in the list gets 0.
    case vst::audioMasterCanDo: {
        if (ptr == nullptr) return 0;
        std::string_view question = vst::readText(static_cast<const char*>(ptr), 256);
        for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                "receiveVstMidiEvent", "sizeWindow"})
            if (question == yes) return 1;
        return 0;
    }
    case vst::audioMasterIOChanged:
        ioChanges_.fetch_add(1, std::memory_order_relaxed);
        return 1;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

} // namespace vsthost::validate
