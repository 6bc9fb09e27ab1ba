/*
 * Carries MIDI between the program and RtMidi. The system object lists devices through short-lived
 * clients and hands each new port its current API and client name; a port creates its own RtMidi
 * client only when opened. Incoming messages go from RtMidi's callback to the sink, while outgoing
 * words are unpacked and sent on the caller's thread. Exceptions from RtMidi are caught here and
 * become false results or shorter lists.
 */
#include "platform/midi/RtMidiSystem.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace midi {
namespace {

RtMidi::Api apiOf(RtMidiApi api) {
    return api == RtMidiApi::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// Installed on each client, since RtMidi otherwise prints its warnings to stderr.
void quietErrors(RtMidiError::Type, const std::string&, void*) {}

class RtInput final : public MidiInputPort {
public:
    RtInput(RtMidiApi api, std::string client) : api_(api), client_(std::move(client)) {}
    ~RtInput() override { Close(); }

    bool Open(int32_t device, IMidiInputSink* sink, std::string& error) override {
        Close();
        try {
            // Each opening makes a new client. 1024 is the limit of RtMidi's own message queue,
            // which stays unused while a callback is set.
            in_ = std::make_unique<RtMidiIn>(apiOf(api_), client_, 1024);
            in_->setErrorCallback(&quietErrors, nullptr);
            if (device < 0 || static_cast<unsigned int>(device) >= in_->getPortCount()) {
                error = "no such MIDI input";
                in_.reset();
                return false;
            }
            // The sink and the callback are set before openPort, because messages can arrive as
            // soon as the port is connected.
            sink_ = sink;
            in_->setCallback(&RtInput::callback, this);
            in_->ignoreTypes(false, false, false); // system exclusive, clock and sensing pass
            in_->openPort(static_cast<unsigned int>(device), "in");
        } catch (const std::exception& e) {
            error = e.what();
            in_.reset();
            return false;
        }
        return true;
    }

    // Does nothing when already closed, so Open and the destructor can both call it first.
    // Catching the exception lets the reset below run even if closing the port throws.
    void Close() override {
        if (!in_) return;
        try {
            in_->closePort();
            in_->cancelCallback();
        } catch (const std::exception&) {
            // closing what is gone
        }
        in_.reset(); // joins the backend's thread
    }

    bool IsOpen() const override { return in_ != nullptr; }

private:
    // user is the RtInput given to setCallback. The empty check must come before data[0] is read.
    // A message starting with F0 goes to the sink whole; anything else is packed, so B0 07 7F
    // arrives as 0x7F07B0.
    static void callback(double, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtInput*>(user);
        if (message == nullptr || message->empty() || self->sink_ == nullptr) return;
        const uint8_t* data = message->data();
        if (data[0] == 0xF0)
            self->sink_->SysEx(data, message->size());
        else
            self->sink_->ShortMessage(packShortMessage(data, message->size()));
    }

    RtMidiApi api_;
    std::string client_;
    std::unique_ptr<RtMidiIn> in_;
    IMidiInputSink* sink_ = nullptr;
};

class RtOutput final : public MidiOutputPort {
public:
    RtOutput(RtMidiApi api, std::string client) : api_(api), client_(std::move(client)) {}

    bool Open(int32_t device, std::string& error) override {
        Close();
        try {
            out_ = std::make_unique<RtMidiOut>(apiOf(api_), client_);
            out_->setErrorCallback(&quietErrors, nullptr);
            if (device < 0 || static_cast<unsigned int>(device) >= out_->getPortCount()) {
                error = "no such MIDI output";
                out_.reset();
                return false;
            }
            out_->openPort(static_cast<unsigned int>(device), "out");
        } catch (const std::exception& e) {
            error = e.what();
            out_.reset();
            return false;
        }
        return true;
    }
    void Close() override { out_.reset(); }
    bool IsOpen() const override { return out_ != nullptr; }

    // The packed word carries no length, so the status decides how many bytes leave: 0x05C0 is
    // sent as C0 05 and the unused third byte is left out.
    bool SendShort(uint32_t packed) override {
        const uint8_t status = static_cast<uint8_t>(packed);
        const unsigned char bytes[3] = {status, static_cast<unsigned char>(packed >> 8),
                                        static_cast<unsigned char>(packed >> 16)};
        return send(bytes, static_cast<size_t>(shortMessageLength(status)));
    }
    bool SendLong(const uint8_t* data, size_t size) override { return data != nullptr && send(data, size); }

private:
    bool send(const unsigned char* data, size_t size) {
        if (!out_ || size == 0) return false;
        try {
            out_->sendMessage(data, size);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    RtMidiApi api_;
    std::string client_;
    std::unique_ptr<RtMidiOut> out_;
};

class RtSystem final : public MidiSystem {
public:
    RtSystem(RtMidiApi api, std::string client) : api_(api), client_(std::move(client)) {}

    // Positions in this list are the device indexes that Open takes. The client lives only for
    // this call; if RtMidi throws midway, the names gathered so far are returned.
    std::vector<std::string> InputNames() override {
        std::vector<std::string> names;
        try {
            RtMidiIn in(apiOf(api_), client_ + " list");
            in.setErrorCallback(&quietErrors, nullptr);
            for (unsigned int i = 0; i < in.getPortCount(); ++i) names.push_back(in.getPortName(i));
        } catch (const std::exception&) {
            // no MIDI system: no devices
        }
        return names;
    }
    std::vector<std::string> OutputNames() override {
        std::vector<std::string> names;
        try {
            RtMidiOut out(apiOf(api_), client_ + " list");
            out.setErrorCallback(&quietErrors, nullptr);
            for (unsigned int i = 0; i < out.getPortCount(); ++i) names.push_back(out.getPortName(i));
        } catch (const std::exception&) {
            // no MIDI system: no devices
        }
        return names;
    }
    std::unique_ptr<MidiInputPort> CreateInput() override { return std::make_unique<RtInput>(api_, client_); }
    std::unique_ptr<MidiOutputPort> CreateOutput() override {
        return std::make_unique<RtOutput>(api_, client_);
    }
    // Compares the first four letters without regard to case; the size check comes first because
    // begin() + 4 needs four characters. Starting from Alsa, "Jack 2" switches to Jack and returns
    // true, the same name again returns false, and "JAC" would switch back to Alsa.
    bool FollowAudioDriver(const std::string& driverName) override {
        const bool jack =
            driverName.size() >= 4 && std::equal(driverName.begin(), driverName.begin() + 4, "JACK",
                                                 [](char a, char b) { return std::toupper(a) == b; });
        const RtMidiApi api = jack ? RtMidiApi::Jack : RtMidiApi::Alsa;
        if (api == api_) return false;
        api_ = api;
        return true;
    }

private:
    RtMidiApi api_;
    std::string client_;
};

} // namespace

std::unique_ptr<MidiSystem> createRtMidiSystem(RtMidiApi api, const std::string& clientName) {
    return std::make_unique<RtSystem>(api, clientName);
}

} // namespace midi
