#include "platform/jackprobe/JackProbe.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace audio {

bool JackServer::Available() {
    return access("/usr/bin/jackd", X_OK) == 0;
}

bool JackServer::Start(const std::string& prefix, int32_t rate, int32_t period, int32_t captures,
                       int32_t playbacks, std::string& error, const std::vector<std::string>& options) {
    if (!Available()) {
        error = "jackd is not installed";
        return false;
    }
    const std::string name = prefix + "-" + std::to_string(getpid());
    const char* previous = std::getenv("JACK_DEFAULT_SERVER");
    hadServer_ = previous != nullptr;
    previousServer_ = previous != nullptr ? previous : "";
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    pointed_ = true;
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::string r = std::to_string(rate), p = std::to_string(period), c = std::to_string(captures),
                      o = std::to_string(playbacks);
    // Synchronous: a cycle waits for every client (up to the timeout), so a client that is late on a
    // busy machine delays the cycle instead of losing its MIDI and audio. Built before the fork: the
    // child only calls what is safe there.
    std::vector<const char*> args = {"jackd", "-n", name.c_str(), "-S", "-t", "10000"};
    for (const std::string& option : options) args.push_back(option.c_str());
    args.insert(args.end(),
                {"-d", "dummy", "-r", r.c_str(), "-p", p.c_str(), "-C", c.c_str(), "-P", o.c_str(), nullptr});
    // jackd keeps a machine-wide table of eight servers: a ninth ends at once, before any client
    // can connect. Parallel test runs (two suites, sanitizer builds beside the release one) reach
    // that often; it is tried again until a server of another run ends (a test program keeps its
    // server for minutes).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < until) {
        pid_ = fork();
        if (pid_ < 0) {
            error = "cannot start jackd";
            return false;
        }
        if (pid_ == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execv("/usr/bin/jackd", const_cast<char* const*>(args.data()));
            _exit(127);
        }
        // Ready when a client can connect; a machine busy with sanitizer tests may take long to
        // start it.
        for (;;) {
            jack_status_t status;
            if (jack_client_t* client = jack_client_open("probe-wait", JackNoStartServer, &status)) {
                jack_client_close(client);
                return true;
            }
            int code = 0;
            if (waitpid(pid_, &code, WNOHANG) == pid_) {
                pid_ = -1;
                // Not installed right (the exec failed): no retry helps.
                if (WIFEXITED(code) && WEXITSTATUS(code) == 127) {
                    Stop();
                    error = "jackd cannot be run";
                    return false;
                }
                error = "jackd ended at once";
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                Stop();
                error = "jackd does not answer";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Stop();
    if (error.empty()) error = "jackd ended at once";
    return false;
}

void JackServer::Stop() {
    if (pointed_) {
        if (hadServer_)
            setenv("JACK_DEFAULT_SERVER", previousServer_.c_str(), 1);
        else
            unsetenv("JACK_DEFAULT_SERVER");
        pointed_ = false;
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int code = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &code, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &code, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &code, 0);
    }
    pid_ = -1;
}

struct JackProbe::Impl {
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> inputs;
    jack_port_t* midi = nullptr;
    std::vector<std::vector<float>> samples;
    int64_t capacity = 0;
    std::atomic<int64_t> recorded{0};
    std::atomic<int64_t> firstFrame{-1};
    std::atomic<uint32_t> pending{0}; // a short message to send, bit 31 set when present
    std::atomic<int64_t> sentAt{-1};
    // The frame time of the last cycle whose callback has looked for a message to send.
    std::atomic<int64_t> lookedAt{-1};

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        if (self->firstFrame.load() < 0) self->firstFrame.store(jack_last_frame_time(self->client));
        const int64_t at = self->recorded.load();
        const int64_t n = std::min<int64_t>(frames, self->capacity - at);
        for (size_t p = 0; p < self->inputs.size() && n > 0; ++p) {
            auto* in = static_cast<float*>(jack_port_get_buffer(self->inputs[p], frames));
            std::copy(in, in + n, self->samples[p].begin() + at);
        }
        if (n > 0) self->recorded.store(at + n);
        void* out = jack_port_get_buffer(self->midi, frames);
        jack_midi_clear_buffer(out);
        const uint32_t message = self->pending.exchange(0);
        if (message & 0x80000000u) {
            jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(message),
                                         static_cast<jack_midi_data_t>(message >> 8),
                                         static_cast<jack_midi_data_t>(message >> 16)};
            jack_midi_event_write(out, 0, bytes, 3);
            self->sentAt.store(jack_last_frame_time(self->client));
        }
        self->lookedAt.store(jack_last_frame_time(self->client));
        return 0;
    }
};

JackProbe::JackProbe() : impl_(std::make_unique<Impl>()) {}
JackProbe::~JackProbe() {
    Close();
}

bool JackProbe::Open(const std::string& clientName, int32_t inputs, int64_t frames, std::string& error) {
    return open(clientName, inputs, {}, frames, error);
}

bool JackProbe::OpenTaps(const std::string& clientName, const std::vector<std::string>& ports, int64_t frames,
                         std::string& error) {
    return open(clientName, 0, ports, frames, error);
}

bool JackProbe::open(const std::string& clientName, int32_t inputs, const std::vector<std::string>& taps,
                     int64_t frames, std::string& error) {
    jack_status_t status;
    impl_->client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (impl_->client == nullptr) {
        error = "cannot reach the JACK server";
        return false;
    }
    impl_->capacity = frames;
    for (int32_t i = 0; i < inputs; ++i) {
        impl_->inputs.push_back(jack_port_register(impl_->client, ("in" + std::to_string(i)).c_str(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        impl_->samples.emplace_back(static_cast<size_t>(frames), 0.0f);
    }
    // Another client's input port hands out the mix of what is connected to it, like an own one.
    for (const std::string& name : taps) {
        jack_port_t* port = jack_port_by_name(impl_->client, name.c_str());
        if (port == nullptr || !(jack_port_flags(port) & JackPortIsInput)) {
            error = "no input port " + name;
            Close();
            return false;
        }
        impl_->inputs.push_back(port);
        impl_->samples.emplace_back(static_cast<size_t>(frames), 0.0f);
    }
    impl_->midi = jack_port_register(impl_->client, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(impl_->client, &Impl::process, impl_.get());
    if (jack_activate(impl_->client) != 0) {
        error = "cannot activate the probe";
        return false;
    }
    return true;
}

void JackProbe::Close() {
    if (impl_->client != nullptr) {
        jack_deactivate(impl_->client);
        jack_client_close(impl_->client);
        impl_->client = nullptr;
    }
}

std::string JackProbe::InputPortName(int32_t i) const {
    return jack_port_name(impl_->inputs[static_cast<size_t>(i)]);
}

int32_t JackProbe::MidiConnections() const {
    return impl_ && impl_->midi ? int32_t(jack_port_connected(impl_->midi)) : 0;
}

std::string JackProbe::MidiPortName() const {
    return impl_->midi ? jack_port_name(impl_->midi) : "";
}

int64_t JackProbe::SendAtNextCycle(uint8_t status, uint8_t data1, uint8_t data2) {
    // One message a cycle: the one before leaves first (on a busy machine cycles come late), so
    // messages sent in a row all arrive, a cycle apart.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (impl_->pending.load() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Counted from the last cycle this client's callback has finished looking in, not from the
    // server's current cycle: on a busy machine that cycle may have begun while its callback has
    // yet to run, and it would send the message a cycle before the one returned.
    int64_t last = impl_->lookedAt.load();
    if (last < 0) last = static_cast<int64_t>(jack_last_frame_time(impl_->client));
    const int64_t next = last + static_cast<int64_t>(jack_get_buffer_size(impl_->client));
    impl_->sentAt.store(-1);
    impl_->pending.store(0x80000000u | status | (uint32_t(data1) << 8) | (uint32_t(data2) << 16));
    return next;
}

int64_t JackProbe::SentFrame() const {
    return impl_->sentAt.load();
}

int64_t JackProbe::Recorded() const {
    return impl_->recorded.load();
}

bool JackProbe::WaitRecorded(int64_t frames, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Recorded() < frames) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int64_t JackProbe::FirstFrameTime() const {
    return impl_->firstFrame.load();
}
const std::vector<float>& JackProbe::Samples(int32_t port) const {
    return impl_->samples[static_cast<size_t>(port)];
}

bool JackProbe::Connect(const std::string& from, const std::string& to) {
    if (impl_->client == nullptr) return false;
    // EEXIST: the two are connected already, which is what was asked.
    const int result = jack_connect(impl_->client, from.c_str(), to.c_str());
    return result == 0 || result == EEXIST;
}

std::vector<std::string> JackProbe::Connections(const std::string& port) {
    std::vector<std::string> names;
    if (impl_->client == nullptr) return names;
    jack_port_t* p = jack_port_by_name(impl_->client, port.c_str());
    if (p == nullptr) return names;
    const char** connected = jack_port_get_all_connections(impl_->client, p);
    for (const char** c = connected; c != nullptr && *c != nullptr; ++c) names.emplace_back(*c);
    jack_free(connected);
    return names;
}

std::vector<std::string> JackProbe::Ports(const std::string& pattern, bool outputs) {
    std::vector<std::string> names;
    if (impl_->client == nullptr) return names;
    const char** ports =
        jack_get_ports(impl_->client, pattern.c_str(), nullptr, outputs ? JackPortIsOutput : JackPortIsInput);
    for (const char** p = ports; p != nullptr && *p != nullptr; ++p) names.emplace_back(*p);
    jack_free(ports);
    return names;
}

} // namespace audio
