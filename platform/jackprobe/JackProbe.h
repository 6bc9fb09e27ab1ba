#pragma once
// A private JACK server and a probe client for tests and benchmarks: the server runs the dummy
// driver under a name of its own (so parallel runs never meet); the client records what other
// clients play and sends MIDI at chosen frames.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class JackServer {
public:
    // Starts "jackd -n <prefix>-<process id> -d dummy" with the given rate, period and port counts
    // and points this process's JACK clients at it (JACK_DEFAULT_SERVER) until it stops. options:
    // more of jackd's own, before the driver. False with a reason when it cannot run.
    bool Start(const std::string& prefix, int32_t rate, int32_t period, int32_t captures, int32_t playbacks,
               std::string& error, const std::vector<std::string>& options = {});
    void Stop();
    ~JackServer() { Stop(); }
    static bool Available(); // jackd is installed

private:
    int pid_ = -1;
    bool pointed_ = false; // this process's clients go to this server
    bool hadServer_ = false;
    std::string previousServer_; // JACK_DEFAULT_SERVER before the start
};

class JackProbe {
public:
    JackProbe();
    ~JackProbe();
    // A client with `inputs` recording ports ("in0", "in1", ...) and one MIDI output port ("midi").
    // Records up to `frames` frames per port from the first cycle on.
    bool Open(const std::string& clientName, int32_t inputs, int64_t frames, std::string& error);
    // A client that records what reaches other clients' input ports (the server's playback ports:
    // what their connections bring, as the server mixes it), one recording per port, and sends
    // MIDI as above. It connects nothing.
    bool OpenTaps(const std::string& clientName, const std::vector<std::string>& ports, int64_t frames,
                  std::string& error);
    // Full name of recording port i.
    std::string InputPortName(int32_t i) const;
    void Close();
    // The probe's MIDI output port, full name ("probe:midi").
    std::string MidiPortName() const;
    // How many ports the MIDI output port is connected to now.
    int32_t MidiConnections() const;
    // Sends a short message at the start of the next cycle (after the one sent before has left);
    // returns that cycle's first frame time as expected now. SentFrame gives the frame time it
    // really left at (-1 until it has).
    int64_t SendAtNextCycle(uint8_t status, uint8_t data1, uint8_t data2);
    int64_t SentFrame() const;
    // Frames recorded so far, and the frame time of the first recorded frame.
    int64_t Recorded() const;
    // Waits until at least `frames` frames are recorded; false when `seconds` pass first (a hang).
    // A busy machine runs the server's cycles late: tests wait for frames, not for wall time.
    bool WaitRecorded(int64_t frames, double seconds = 120.0) const;
    int64_t FirstFrameTime() const;
    const std::vector<float>& Samples(int32_t port) const;
    // Connects two ports by name.
    bool Connect(const std::string& from, const std::string& to);
    std::vector<std::string> Ports(const std::string& pattern, bool outputs);
    // The ports connected to a port now (full names); empty when it has none or does not exist.
    std::vector<std::string> Connections(const std::string& port);

    struct Impl;

private:
    bool open(const std::string& clientName, int32_t inputs, const std::vector<std::string>& taps,
              int64_t frames, std::string& error);
    std::unique_ptr<Impl> impl_;
};

} // namespace audio
