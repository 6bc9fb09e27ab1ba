// Level 1: what a host reads before it plays a note: the entry and record, counts and flags, the texts
// it shows, pins, can-do answers, and whether instances can come and go.
#include "tools/vsthost/validate/CheckSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vsthost::validate {

namespace {

// A copy of the record's numbers at one moment, so that a later reading of the live record can be
// held against it. Equality takes in the flags too, while text() spells out the four counts.
struct Counts {
    int32_t inputs, outputs, params, programs, flags;
    bool operator==(const Counts&) const = default;
    static Counts of(const vst::AEffect& e) {
        return {e.numInputs, e.numOutputs, e.numParams, e.numPrograms, e.flags};
    }
    std::string text() const {
        return std::to_string(inputs) + " in, " + std::to_string(outputs) + " out, " +
               std::to_string(params) + " parameters, " + std::to_string(programs) + " programs";
    }
};

// Passes as soon as createInstance succeeds. Whatever stops the library from loading or its entry
// from making an instance comes back in failure, and a pass names the entry that was used.
Outcome entry(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    return Outcome::pass("entry " + host.entryName());
}

// Judges the record's pointers against what its flags and counts promise. The first mismatch ends
// the check, so a later one shows up once the earlier is mended.
Outcome record(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    const vst::AEffect& e = *host.effect();
    if (e.dispatcher == nullptr) return Outcome::fail("no dispatcher");
    if (e.processReplacing == nullptr) return Outcome::fail("no processReplacing");
    if ((e.flags & vst::effFlagsCanReplacing) == 0) return Outcome::fail("effFlagsCanReplacing is not set");
    // The promise is tested one way: a plug-in may fill processDoubleReplacing without setting the
    // flag, but a host that sees the flag will call through the pointer.
    if ((e.flags & vst::effFlagsCanDoubleReplacing) != 0 && e.processDoubleReplacing == nullptr)
        return Outcome::fail("double replacing declared without processDoubleReplacing");
    // With no parameters both accessors may stay null, since a host has no index to pass them.
    if (e.numParams > 0 && (e.setParameter == nullptr || e.getParameter == nullptr))
        return Outcome::fail("parameters without setParameter or getParameter");
    // Asked after the dispatcher pointer has been tested. The answer is a plain number, 2400 for
    // VST 2.4; 0 is accepted, while a negative value or one of five digits is taken as garbage.
    const intptr_t version = host.dispatch(vst::effGetVstVersion);
    if (version < 0 || version > 9999)
        return Outcome::fail("effGetVstVersion answers " + std::to_string(version));
    return Outcome::pass("magic VstP, VST version " + std::to_string(version));
}

// Checks the counts twice: for sane ranges right after creation, then for change once the instance
// has been started. The ranges come first because other checks loop up to these counts.
Outcome counts(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    // Must be copied before start(): the plug-in can rewrite its record in place, and a reference
    // would then compare the new values with themselves.
    const Counts created = Counts::of(*host.effect());
    if (created.inputs < 0 || created.inputs > 256)
        return Outcome::fail("input count " + std::to_string(created.inputs));
    // Outputs start at 1 where inputs start at 0: an instrument may take no audio in, but a
    // plug-in with nowhere to write has nothing to check.
    if (created.outputs < 1 || created.outputs > 256)
        return Outcome::fail("output count " + std::to_string(created.outputs));
    if (created.params < 0 || created.params > 100000)
        return Outcome::fail("parameter count " + std::to_string(created.params));
    if (created.programs < 0 || created.programs > 100000)
        return Outcome::fail("program count " + std::to_string(created.programs));
    if (host.effect()->initialDelay < 0)
        return Outcome::fail("initial delay " + std::to_string(host.effect()->initialDelay));
    // Hosts read the counts once, right after creation; a plug-in that changes them later must say so.
    const int noticesBefore = host.ioChanges();
    // The notice count is read just before this call, so a notice sent during creation does not
    // excuse a change made here. With 2 notices before and still 2 after, going from 2 to 8
    // outputs fails; a third notice lets it pass.
    host.start(44100.0, 512);
    const Counts started = Counts::of(*host.effect());
    if (!(started == created) && host.ioChanges() == noticesBefore)
        return Outcome::fail("counts changed from " + created.text() + " to " + started.text() +
                             " after open without audioMasterIOChanged");
    return Outcome::pass(created.text());
}

// Compares two statements of the same fact, the synth flag and the category, which hosts may use
// to sort a plug-in.
Outcome flags(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    const int32_t flags = host.effect()->flags;
    const intptr_t category = host.dispatch(vst::effGetPlugCategory);
    if (category < 0 || category > vst::kPlugCategGenerator)
        return Outcome::fail("effGetPlugCategory answers " + std::to_string(category));
    const bool synth = (flags & vst::effFlagsIsSynth) != 0;
    if (category == vst::kPlugCategSynth && !synth)
        return Outcome::fail("category instrument without effFlagsIsSynth");
    // The two rules are not mirror images. Category synth demands the flag, but the flag may also
    // go with category unknown, as a plug-in that ignores the category question leaves the answer
    // at 0.
    if (synth && category != vst::kPlugCategSynth && category != vst::kPlugCategUnknown)
        return Outcome::fail("effFlagsIsSynth with category " + std::to_string(category));
    // Formatted by a lambda called on the spot, since std::to_string has no hexadecimal form:
    // flags of 272 read as 0x110. Eight digits and the final zero are the most a 32-bit value
    // needs, so 16 bytes suffice.
    return Outcome::pass("flags 0x" + [flags] {
        char text[16];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(flags));
        return std::string(text);
    }() + ", category " + std::to_string(category));
}

Outcome texts(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    // Measures one text and notes its trouble in problem if nothing is there yet. The first fault
    // found is therefore the one reported, even when later calls find more.
    auto check = [&host](int32_t opcode, int32_t index, size_t capacity, const std::string& what,
                         std::string& problem) {
        TextAnswer answer = measureText(host, opcode, index);
        std::string why = answer.problem(capacity);
        if (!why.empty() && problem.empty()) problem = what + ": " + why;
        return answer;
    };
    std::string problem;
    TextAnswer name = check(vst::effGetEffectName, 0, vst::kVstMaxEffectNameLen, "effect name", problem);
    check(vst::effGetProgramName, 0, vst::kVstMaxProgNameLen, "program name", problem);
    const vst::AEffect& e = *host.effect();
    // The loop condition includes problem, so a bad effect or program name skips both loops, and a
    // bad indexed name skips the parameters.
    for (int32_t p = 0; p < e.numPrograms && problem.empty(); ++p) {
        // Measured directly instead of through check(), because the result has to be seen before
        // the text is judged: an unanswered question leaves no text to blame.
        TextAnswer indexed = measureText(host, vst::effGetProgramNameIndexed, p, -1);
        if (indexed.result == 0) continue; // not answered: hosts fall back to switching programs
        std::string why = indexed.problem(vst::kVstMaxProgNameLen);
        if (!why.empty()) problem = "name of program " + std::to_string(p) + ": " + why;
    }
    for (int32_t i = 0; i < e.numParams && problem.empty(); ++i) {
        const std::string which = "parameter " + std::to_string(i);
        check(vst::effGetParamName, i, vst::kParamTextCapacity, which + " name", problem);
        check(vst::effGetParamLabel, i, vst::kParamTextCapacity, which + " label", problem);
        check(vst::effGetParamDisplay, i, vst::kParamTextCapacity, which + " display", problem);
    }
    if (!problem.empty()) return Outcome::fail(problem);
    return Outcome::pass("effect name \"" + name.text + "\"");
}

// Requires both strings to fit their sizes and to be non-empty. The size is judged first, so an
// overlong string is reported as such. The vendor version is shown but not judged, being the
// vendor's own number.
Outcome vendor(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    TextAnswer vendorText = measureText(host, vst::effGetVendorString, 0);
    TextAnswer product = measureText(host, vst::effGetProductString, 0);
    if (std::string why = vendorText.problem(vst::kVstMaxVendorStrLen); !why.empty())
        return Outcome::fail("vendor: " + why);
    if (std::string why = product.problem(vst::kVstMaxProductStrLen); !why.empty())
        return Outcome::fail("product: " + why);
    if (vendorText.text.empty()) return Outcome::fail("no vendor string");
    if (product.text.empty()) return Outcome::fail("no product string");
    const intptr_t version = host.dispatch(vst::effGetVendorVersion);
    return Outcome::pass("\"" + vendorText.text + "\", \"" + product.text + "\", version " +
                         std::to_string(version));
}

// Walks the inputs, then the outputs, and finally compares the speaker arrangement with the pin
// counts. A plug-in may leave any of these questions unanswered and still pass; what it does
// answer must hold together.
Outcome pins(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    int answered = 0;
    for (int output = 0; output < 2; ++output) {
        const int32_t count = output ? host.numOutputs() : host.numInputs();
        const char* side = output ? "output" : "input";
        // One pin beyond the last: the plug-in must say no, not read past its tables.
        for (int32_t i = 0; i <= count; ++i) {
            vst::VstPinProperties pin;
            // Filled with a non-zero byte so that a plug-in which answers without writing is
            // caught: an untouched label has no terminating zero. Zeroed memory would look like a
            // valid empty label.
            std::memset(&pin, 0xA5, sizeof pin);
            const intptr_t result =
                host.dispatch(output ? vst::effGetOutputProperties : vst::effGetInputProperties, i, 0, &pin);
            if (result == 0) continue;
            const std::string which = std::string(side) + " pin " + std::to_string(i);
            if (i == count) return Outcome::fail(which + " (beyond the last) is answered");
            ++answered;
            if (std::memchr(pin.label, 0, sizeof pin.label) == nullptr)
                return Outcome::fail(which + ": label without a zero within 64 bytes");
            if (std::memchr(pin.shortLabel, 0, sizeof pin.shortLabel) == nullptr)
                return Outcome::fail(which + ": short label without a zero within 8 bytes");
            if ((pin.flags & ~(vst::kVstPinIsActive | vst::kVstPinIsStereo | vst::kVstPinUseSpeaker)) != 0)
                return Outcome::fail(which + ": unknown flags " + std::to_string(pin.flags));
            // Stereo pins pair as 0 with 1, 2 with 3, and i ^ 1 gives the other half. With 3 pins,
            // pin 2 would need pin 3, which does not exist, so a stereo flag there fails.
            if ((pin.flags & vst::kVstPinIsStereo) != 0 && (i ^ 1) >= count)
                return Outcome::fail(which + ": stereo without a partner pin");
            if (pin.arrangementType < vst::kSpeakerArrUserDefined || pin.arrangementType > 40)
                return Outcome::fail(which + ": arrangement type " + std::to_string(pin.arrangementType));
        }
    }
    vst::VstSpeakerArrangement* in = nullptr;
    vst::VstSpeakerArrangement* out = nullptr;
    // The plug-in writes two pointers to its own records, the input one through the value argument
    // and the output one through the pointer argument. They start as null so that an answer
    // without records shows, and nothing here frees them.
    if (host.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out) != 0) {
        if (in == nullptr || out == nullptr)
            return Outcome::fail("speaker arrangement answered without records");
        if (in->numChannels != host.numInputs() || out->numChannels != host.numOutputs())
            return Outcome::fail("speaker arrangement of " + std::to_string(in->numChannels) + " in, " +
                                 std::to_string(out->numChannels) + " out differs from the pin counts");
    }
    return Outcome::pass(std::to_string(answered) + " pins described");
}

// Accepts the three answers the question allows: 1 for yes, 0 for don't know, -1 for no. The last
// question is made up, so a yes to it shows a plug-in that agrees to anything.
Outcome canDo(const CheckContext& context) {
    TestHost host;
    Outcome failure;
    if (!createInstance(host, context, failure)) return failure;
    static const char* const kQuestions[] = {"sendVstEvents",
                                             "sendVstMidiEvent",
                                             "receiveVstEvents",
                                             "receiveVstMidiEvent",
                                             "receiveVstTimeInfo",
                                             "offline",
                                             "midiProgramNames",
                                             "bypass",
                                             "MPE",
                                             "no such question, surely"};
    std::string yes;
    for (const char* question : kQuestions) {
        // A fresh, writable copy, since the dispatcher takes a pointer to non-const data and the
        // questions are string literals.
        std::string text = question;
        const intptr_t answer = host.dispatch(vst::effCanDo, 0, 0, text.data());
        if (answer < -1 || answer > 1)
            return Outcome::fail("can-do \"" + text + "\" answers " + std::to_string(answer));
        if (answer == 1) {
            if (text == "no such question, surely")
                return Outcome::fail("says yes to a question it cannot know");
            yes += (yes.empty() ? "" : " ") + text;
        }
    }
    const bool synth = (host.effect()->flags & vst::effFlagsIsSynth) != 0;
    // Either of the two questions is enough. A 0 is not added to the list, so an instrument that
    // answers don't know to both fails like one that says no.
    if (synth && yes.find("receiveVstMidiEvent") == std::string::npos &&
        yes.find("receiveVstEvents") == std::string::npos)
        return Outcome::fail("an instrument that says no to receiveVstEvents and receiveVstMidiEvent");
    return Outcome::pass("yes to: " + (yes.empty() ? std::string("nothing") : yes));
}

// One life: create, open, start, play, stop, close. Hosts do this many times in one process, and a
// project opened again must sound as it did: the level of the held chord is returned.
Outcome oneLife(const CheckContext& context, int life, double& level) {
    TestHost host;
    Outcome failure;
    if (!startInstance(host, context, 44100.0, 512, failure)) return failure;
    // The held chord has its own scan so that level measures it alone; the release would pull the
    // RMS down. The two are merged later to judge faults over the whole life.
    OutputScan held, scan;
    held.merge(holdChord(host, 0.3));
    level = held.rms();
    // Stopped and restarted with the notes still down, so the note-offs that follow reach a
    // plug-in whose voices went through a suspend.
    host.suspend();
    host.resume();
    scan.merge(releaseChord(host, 0.1));
    host.close();
    scan.merge(held);
    if (!scan.clean()) return Outcome::fail("life " + std::to_string(life) + ": " + scan.faults());
    return Outcome::pass();
}

// Runs two full lives and compares their loudness. Any result but a pass in either life is
// returned as it is, before the levels are looked at.
Outcome openCloseTwice(const CheckContext& context) {
    double levels[2] = {};
    for (int life = 1; life <= 2; ++life) {
        Outcome outcome = oneLife(context, life, levels[life - 1]);
        if (outcome.kind != Outcome::Pass) return outcome;
    }
    // Both levels must be audible, or the ratio means nothing: an effect that stays silent passes
    // here, and a level of 0 never reaches the division or the logarithm.
    if (levels[0] > kSoundPeak && levels[1] > kSoundPeak) {
        // A ratio in decibels: 1.4 times the level is about 2.9 dB and passes, twice the level is
        // about 6 dB and fails.
        const double change = 20.0 * std::log10(levels[1] / levels[0]);
        if (std::fabs(change) > 3.0) {
            char text[96];
            std::snprintf(text, sizeof text, "the second life plays the chord %.1f dB %s than the first",
                          std::fabs(change), change > 0.0 ? "louder" : "quieter");
            return Outcome::fail(text);
        }
    }
    return Outcome::pass("two lives in one process");
}

// Interleaves two live instances at different sample rates and block sizes, so state kept per
// process instead of per instance has a chance to show as a fault or a moved parameter.
Outcome twoInstances(const CheckContext& context) {
    TestHost a, b;
    Outcome failure;
    if (!createInstance(a, context, failure) || !createInstance(b, context, failure)) return failure;
    a.start(44100.0, 512);
    b.start(48000.0, 256);
    OutputScan scan;
    a.sendEvents(chordOn());
    b.sendEvents(chordOn());
    a.render(0.1, {}, scan);
    b.render(0.1, {}, scan);
    std::string shared;
    // A parameter set in one instance must not move in the other.
    for (int32_t i = 0; i < a.effect()->numParams && i < 64 && shared.empty(); ++i) {
        const float before = b.effect()->getParameter(b.effect(), i);
        // Picks a target at least 0.4 away from the other instance's value, so a leak is easy to
        // see: 0.3 leads to 0.9, and 0.7 to 0.1.
        const float wanted = before < 0.5f ? 0.9f : 0.1f;
        a.effect()->setParameter(a.effect(), i, wanted);
        // If the first instance still reads the second one's old value, the setting did not take,
        // and an unmoved value in the second would prove nothing.
        if (std::fabs(a.effect()->getParameter(a.effect(), i) - before) < 1e-4f) continue; // did not move
        const float after = b.effect()->getParameter(b.effect(), i);
        if (std::fabs(after - before) > 1e-6f)
            shared = "parameter " + std::to_string(i) + " set in one instance changed in the other";
    }
    // Closed while the other still holds its chord, and the other then renders on: freeing
    // something both use would spoil that output. A shared parameter is kept in a string instead
    // of returned at once, so this part runs either way.
    a.close();
    b.render(0.1, {}, scan);
    b.close();
    if (!shared.empty()) return Outcome::fail(shared);
    if (!scan.clean()) return Outcome::fail(scan.faults());
    return Outcome::pass("both played, their parameters apart");
}

} // namespace

// Lists the checks with their level, here 1. The names contain no spaces, which matters because a
// known-failures line takes its first word as the check.
void addIdentityChecks(std::vector<Check>& checks) {
    checks.push_back({"identity.entry", 1, "the library loads and its entry makes an instance", &entry});
    checks.push_back({"identity.record", 1, "the effect record: magic, entries, VST version", &record});
    checks.push_back({"identity.counts", 1, "pin, parameter and program counts, stable after open", &counts});
    checks.push_back({"identity.flags", 1, "flags agree with the category", &flags});
    checks.push_back(
        {"identity.texts", 1, "names and parameter texts within the sizes hosts provide", &texts});
    checks.push_back({"identity.vendor", 1, "vendor and product strings", &vendor});
    checks.push_back({"identity.pins", 1, "pin properties and speaker arrangement", &pins});
    checks.push_back({"identity.can-do", 1, "can-do answers", &canDo});
    checks.push_back(
        {"identity.open-close-twice", 1, "two lives, one after the other, in one process", &openCloseTwice});
    checks.push_back(
        {"identity.two-instances", 1, "two instances at once keep their own state", &twoInstances});
}

} // namespace vsthost::validate
