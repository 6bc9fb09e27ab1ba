/*
 * Runs a client's buffer switches on memory buffers instead of a device. Start sizes the buffers,
 * prepares the routing and, except in Stepped mode, launches a thread that repeats runSwitch until
 * Stop; in Stepped mode Step makes the same call. Each switch goes from the source through the
 * routing and the client to the sink. The atomics carry the block length and the run state between
 * threads.
 */
#include "platform/audio/OfflineDriver.h"

#include <algorithm>
#include <chrono>

namespace audio {

// settings_ is declared before bufferSize_ and so is initialised first; the block length is read
// from the member, not from the moved-from argument.
OfflineDriver::OfflineDriver(OfflineSettings settings)
    : settings_(std::move(settings)), bufferSize_(settings_.bufferSize) {
    settings_.inputs = std::clamp(settings_.inputs, 0, kMaxChannels);
    settings_.outputs = std::clamp(settings_.outputs, 0, kMaxChannels);
}

OfflineDriver::~OfflineDriver() {
    Stop();
}

std::string OfflineDriver::InputName(int32_t channel) const {
    return "In " + std::to_string(channel + 1);
}

std::string OfflineDriver::OutputName(int32_t channel) const {
    return "Out " + std::to_string(channel + 1);
}

bool OfflineDriver::SetSampleRate(double rate) {
    // The range test is written as a negation so that NaN is refused too.
    if (running_.load() || !(rate >= 1000.0 && rate <= 768000.0)) return false;
    settings_.sampleRate = rate;
    return true;
}

bool OfflineDriver::Start(IAudioClient* client, const ChannelMap& inputs, const ChannelMap& outputs,
                          std::string& error) {
    if (running_.load()) {
        error = "the driver is already running";
        return false;
    }
    const int32_t frames = bufferSize_.load();
    if (frames <= 0) {
        error = "no block length";
        return false;
    }
    maxFrames_ = frames;
    client_ = client;
    inputData_.assign(settings_.inputs, std::vector<float>(frames, 0.0f));
    outputData_.assign(settings_.outputs, std::vector<float>(frames, 0.0f));
    inputPtrs_.clear();
    outputPtrs_.clear();
    for (auto& c : inputData_) inputPtrs_.push_back(c.data());
    for (auto& c : outputData_) outputPtrs_.push_back(c.data());
    routing_.Prepare(inputs, outputs, settings_.inputs, settings_.outputs, frames);
    switches_.store(0);
    // Both flags are set before the thread exists; a stopping_ left true by an earlier Stop would
    // end its loop at once.
    stopping_.store(false);
    running_.store(true);
    if (settings_.mode != OfflineMode::Stepped) thread_ = std::thread([this] { threadBody(); });
    return true;
}

void OfflineDriver::Stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
    // Waits for a Step in progress, so no switch is running once running_ turns false. The thread
    // was joined above and needs no lock.
    std::lock_guard<std::mutex> hold(stepLock_);
    running_.store(false);
}

bool OfflineDriver::Step() {
    std::lock_guard<std::mutex> hold(stepLock_);
    if (!running_.load() || stopping_.load()) return false;
    runSwitch();
    return true;
}

void OfflineDriver::ChangeBufferSize(int32_t frames) {
    if (frames <= 0) return;
    // The buffers were sized at Start and cannot grow during a run: started with 256, a request
    // for 512 stays at 256.
    if (running_.load()) frames = std::min(frames, maxFrames_);
    bufferSize_.store(frames);
    if (client_ != nullptr) client_->DriverReset();
}

void OfflineDriver::runSwitch() {
    const int32_t frames = std::min(bufferSize_.load(), maxFrames_);
    if (settings_.source) settings_.source(inputPtrs_.data(), settings_.inputs, frames);
    routing_.Route(inputPtrs_.data(), outputPtrs_.data(), frames);
    client_->BufferSwitch(routing_.Inputs(), routing_.Outputs(), frames);
    if (settings_.sink) {
        const float* const* out = outputPtrs_.data();
        settings_.sink(out, settings_.outputs, frames);
    }
    switches_.fetch_add(1);
}

void OfflineDriver::threadBody() {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    while (!stopping_.load()) {
        runSwitch();
        if (settings_.mode == OfflineMode::Clocked) {
            // The deadline advances from the previous one, not from the current time, so rendering
            // time adds no drift: 256 frames at 48000 Hz give a step of about 5.33 ms. After a
            // late switch the sleep is shorter or returns at once, until the thread has caught up.
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(bufferSize_.load() / settings_.sampleRate));
            std::this_thread::sleep_until(next);
        }
    }
}

} // namespace audio
