#pragma once
// A small rig of timbral parts on zeroed part records and voice records, without the plug-in:
// the voices' module routines are stubs that record what note routing asked of them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "platform/simd/Lanes.h"
#include "tests/support/KeptEngineInstalls.h"

namespace mvtest {

// One call of a stub routine: which voice, what, and the note the voice holds then.
struct VoiceCall {
    const mv::XVoice* voice;
    char what[12];
    int32_t note;
};

// A fixed log, so that recording never allocates.
class CallLog {
public:
    static constexpr int kCapacity = 4096;
    void add(const mv::XVoice* v, const char* what) {
        if (count_ >= kCapacity) return;
        VoiceCall& c = calls_[count_++];
        c.voice = v;
        std::strncpy(c.what, what, sizeof(c.what) - 1);
        c.what[sizeof(c.what) - 1] = '\0';
        c.note = v->Note;
    }
    void clear() { count_ = 0; }
    int size() const { return count_; }
    const VoiceCall& operator[](int i) const { return calls_[i]; }
    int count(std::string_view what) const {
        int n = 0;
        for (int i = 0; i < count_; ++i) n += what == calls_[i].what;
        return n;
    }
    int count(std::string_view what, const mv::XVoice* v) const {
        int n = 0;
        for (int i = 0; i < count_; ++i) n += what == calls_[i].what && calls_[i].voice == v;
        return n;
    }

private:
    VoiceCall calls_[kCapacity];
    int count_ = 0;
};

inline CallLog& Calls() {
    static CallLog log;
    return log;
}

// Envelope stubs keep the voice state the way the amplifier envelope would.
inline void StubEnvNoteOn(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    mv::SetVoiceState(*v, 0);
    Calls().add(v, "on");
}
inline void StubEnvNoteOnDeclick(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    mv::SetVoiceState(*v, 0);
    Calls().add(v, "declick");
}
inline void StubLagNoteOnTrueMono(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    Calls().add(v, "truemono");
}
inline void StubEnvNoteOff(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    mv::SetVoiceState(*v, mv::kStageReleased);
    Calls().add(v, "off");
}

// Installs the stubs on empty modules for one test and puts back the process's afterwards. New
// records get empty routines too: an engine opened earlier in the process installs its renderers
// as the slots' defaults, and those read tables the rig has not built.
struct StubModulesScope {
    StubModulesScope() {
        mv::ResetRoutines();
        mv::FillDefaultSlots(mv::DspSlotDefaults());
        mv::ResetVoiceModules();
        mv::VoiceModuleRoutines& m = mv::VoiceModules();
        m.EnvNoteOn = StubEnvNoteOn;
        m.EnvNoteOnDeclick = StubEnvNoteOnDeclick;
        m.LagNoteOnTrueMono = StubLagNoteOnTrueMono;
        m.EnvNoteOff = StubEnvNoteOff;
        Calls().clear();
    }

private:
    KeptVoiceInstalls kept_;
};

// Parts 1..partCount on their own records with 16 voices each (voice k of part p is voice
// 16 (p - 1) + k), bound as the engine does: the part's own 16 voices, pool top 16, then
// SetPartVoiceCount from no voices. Runs on fresh process values and empty services; the
// process's come back after.
class PartRig {
public:
    explicit PartRig(int partCount = 1, int voicesOfPart1 = 16) {
        mv::ProcessValues() = mv::EngineProcessValues{};
        mv::InitNoteFrequencies();
        mv::InstallPatchServices({});
        for (int n = 1; n <= partCount; ++n) records_.push_back(mv::NewPatchRecord());
        for (int i = 0; i < 16 * partCount; ++i) voices_.push_back(std::make_unique<mv::XVoice>());
        for (int n = 1; n <= partCount; ++n) {
            parts_.push_back(std::make_unique<mv::XMulti>(n, nullptr, records_[n - 1]));
            table_[n - 1] = parts_.back().get();
        }
        for (int n = 1; n <= partCount; ++n) {
            mv::XMulti& p = part(n);
            p.PartTable = table_;
            p.PartTableCount = partCount;
            mv::XPatch& r = *p.Patch;
            for (int k = 0; k < 16; ++k) {
                mv::XVoice* v = voices_[size_t(16 * (n - 1) + k)].get();
                r.BoundVoices[k] = v;
                v->Home = &r;
            }
            r.BoundVoiceCount = 16;
            r.EditLock.store(0);
            r.LastVoice = r.LastVoiceCopy = n == 1 ? voicesOfPart1 - 1 : 15;
            p.SetPartVoiceCount(-1, true);
        }
    }
    ~PartRig() {
        parts_.clear();
        for (mv::XPatch* r : records_) mv::DeletePatchRecord(r);
        for (auto& v : voices_) mv::ReleaseVoiceLaneBuffers(*v);
        mv::ProcessValues() = processValues_;
    }

    mv::XMulti& part(int n = 1) { return *parts_[size_t(n - 1)]; }
    mv::XPatch& patch(int n = 1) { return *parts_[size_t(n - 1)]->Patch; }
    mv::XVoice& voice(int i) { return *voices_[size_t(i)]; }
    // Voice k of part n's list.
    mv::XVoice& voiceOf(int n, int k) { return *patch(n).BoundVoices[k]; }

    // Sets the part's voice count the way the editor does: new index, then the resize.
    void setVoices(int n, int count) {
        mv::XPatch& r = patch(n);
        int old = r.LastVoice;
        r.LastVoice = r.LastVoiceCopy = count - 1;
        part(n).SetPartVoiceCount(old, false);
    }

    // The part's entry, as the engine's dispatch offers a message.
    void send(int n, uint8_t status, uint8_t d1, uint8_t d2, uint8_t port = 0) {
        uint8_t m[4] = {status, d1, d2, port};
        part(n).HandlePartMidi(m);
    }
    void noteOn(int n, int note, int velocity = 100, int channel = 0) {
        send(n, uint8_t(0x90 | channel), uint8_t(note), uint8_t(velocity));
    }
    void noteOff(int n, int note, int velocity = 0, int channel = 0) {
        send(n, uint8_t(0x80 | channel), uint8_t(note), uint8_t(velocity));
    }
    void controller(int n, int cc, int value, int channel = 0) {
        send(n, uint8_t(0xB0 | channel), uint8_t(cc), uint8_t(value));
    }

    // Voices of part n (in list order) whose key is held, and their notes.
    std::vector<int> heldNotes(int n = 1) {
        std::vector<int> notes;
        for (int k = 0; k <= patch(n).LastVoice; ++k)
            if (mv::VoiceIsHeld(voiceOf(n, k))) notes.push_back(voiceOf(n, k).Note);
        return notes;
    }
    int sounding(int n = 1) {
        int count = 0;
        for (int k = 0; k <= patch(n).LastVoice; ++k) count += !mv::VoiceIsFree(voiceOf(n, k));
        return count;
    }

private:
    mv::EngineProcessValues processValues_ = mv::ProcessValues();
    StubModulesScope stubs_;
    std::vector<mv::XPatch*> records_;
    std::vector<std::unique_ptr<mv::XVoice>> voices_;
    std::vector<std::unique_ptr<mv::XMulti>> parts_;
    mv::XMulti* table_[mv::kMaxParts] = {};
};

} // namespace mvtest
