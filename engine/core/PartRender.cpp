// A part's state around its rendering (the part modules, the limiter's curve, the neutral render
// state, silencing and rests, the inputs it reads) and the frame of one part (RenderPartFrame).
#include "engine/core/PartRender.h"

#include <string>

#include "common/InstallNotes.h"
#include "engine/core/PartRenderStages.h"

namespace mv {

PartModuleRoutines partModules{};
const float* limiterCurve = nullptr;

namespace {
constinit XInstallNote partLfoNote{"PartModules", "PartLfoControl"};
constinit XInstallNote fxModNote{"PartModules", "FxModControl"};

// The part noise's states from the patch's seeds.
void seedPartNoise(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        const uint32_t seed = uint32_t(p.NoiseSeed1[l]);
        p.Render.NoiseState[l] = seed ? seed : 0x9E3779B9u + uint32_t(l); // a zero state would stay zero
    }
}

void clearSignalState(XMulti& part) {
    XPartRender& r = part.Patch->Render;
    seedPartNoise(*part.Patch); // as in a fresh part: the next patch plays as it would there
    for (float* state : {r.DcState, r.UnderValue, r.UnderStep, r.UnderSmooth, r.FxModSmooth, r.FxSample,
                         r.DirectBus, r.FxBus, r.Output4, r.Main})
        std::memset(state, 0, 4 * sizeof(float));
    for (const XEffectRow* row : EffectRows())
        if (row->RoutingMemory) std::memset(row->RoutingMemory(*part.Patch), 0, 4 * sizeof(float));
    part.InitHalfbandFilters();
}

std::string silencedLine(const XMulti& part) {
    return "Part " + std::to_string(part.PartNumber) +
           ": its output turned non-finite; silenced, its voices, filters and effects cleared, it "
           "plays again from its next note\r\n";
}

} // namespace

void ClearPartSignal(XMulti& part) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    const int32_t silenced = r.Silenced.load();
    if (silenced == 1 && part.Synthesizer)
        AppendToLog("Part " + std::to_string(part.PartNumber) +
                    ": its output turned non-finite; silenced and its state cleared\r\n");
    clearSignalState(part);
    // The effects' lines may hold what made the output non-finite: built anew.
    if (silenced != 0 && PatchServices().CreateEffects) PatchServices().CreateEffects(p, true);
    r.Silenced.store(0);
}

int32_t LogSilencedPart(XMulti& part) {
    XPartRender& r = part.Patch->Render;
    if (const int32_t ended = r.RecoveredAtNote.exchange(0); ended != 0) {
        if (ended == 1) AppendToLog(silencedLine(part));
        AppendToLog("Part " + std::to_string(part.PartNumber) +
                    ": its voices, filters and effects were cleared at its next note; it plays again\r\n");
    }
    int32_t silenced = 1;
    if (!r.Silenced.compare_exchange_strong(silenced, 2)) return silenced;
    AppendToLog(silencedLine(part));
    return 1;
}

bool RecoverSilencedPartAtNote(XMulti& part) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    int32_t silenced = r.Silenced.load(std::memory_order_relaxed);
    if (silenced != 1 && silenced != 2) return false;
    clearSignalState(part);
    if (PatchServices().ClearEffects) PatchServices().ClearEffects(p);
    part.ClearPartVoices();
    std::atomic_ref<int32_t>(r.QuietFrames).store(0, std::memory_order_relaxed);
    // The control side may log the silence meanwhile (1 to 2); it never clears it while the
    // renderer is inside.
    while (!r.Silenced.compare_exchange_weak(silenced, 0))
        if (silenced != 1 && silenced != 2) return false;
    r.RecoveredAtNote.store(silenced);
    return true;
}

PartModuleRoutines& PartModules() {
    return partModules;
}

void ListMissingPartModules(std::vector<std::string>& missing) {
    ListIfMissing(partModules.PartLfoControl != nullptr, partLfoNote, missing);
    ListIfMissing(partModules.FxModControl != nullptr, fxModNote, missing);
}

void SetLimiterCurve(const float* tanhTable) {
    limiterCurve = tanhTable;
}

void InitPartRender(XPatch& p) {
    XPartRender& r = p.Render;
    for (int l = 0; l < 4; ++l) {
        r.OutputGain[l] = 1.0f;
        r.CrossB1[l] = r.CrossB2[l] = 1.0f;
        r.CrossA1[l] = r.CrossA2[l] = 0.0f;
        r.ShaperParams[l] = r.ShaperOffset[l] = r.ShaperScale[l] = 0.0f;
        r.DcCoefficient[l] = 0.0f;
        r.UnderCoefficient[l] = 1.0f;
        r.LimiterThreshold[l] = 1.0f;
        r.LimiterSlope[l] = 0.0f;
    }
    seedPartNoise(p);
    r.LimiterOn = 0;
    r.FxControlPeriod = p.FXControlRate > 0 ? p.FXControlRate : 0;
    r.FxControlCountdown = 0;
    r.MidiModPeriod = p.MidiModRate > 0 ? p.MidiModRate : 1;
    r.MidiModCountdown = 0;
    r.UndersampleCountdown = 0;
}

const float* ResolvePartInput(XPatch& record, XPatch* const* subs, int subCount, int32_t source,
                              const float* zero) {
    auto sub = [&](int k) -> XPatch* { return k >= 1 && k <= subCount ? subs[k - 1] : nullptr; };
    if (source == 1) return record.Render.Main;
    if (source >= 2 && source <= 6) {
        XPatch* s = sub(source - 1);
        return s ? s->Render.Main : zero;
    }
    if (source == 7) return record.Render.Output4;
    if (source == 8) return record.Render.Output4 + 2;
    if (source >= 9 && source <= 18) {
        XPatch* s = sub((source - 7) / 2);
        if (!s) return zero;
        return (source & 1) ? s->Render.Output4 : s->Render.Output4 + 2;
    }
    return zero;
}

bool ReadsHostInputs(const XPatch& p) {
    return HostPair(p.InputSelectorA) || HostPair(p.InputSelectorB);
}

bool PartRests(XMulti& part) {
    XPatch& p = *part.Patch;
    if (p.LastVoice < 0) return true;
    return p.Render.Silenced.load(std::memory_order_relaxed) == 0 && StillWithoutVoices(p) &&
           !(F4::Load(p.InputVector) != F4::Zero()).Any() &&
           std::atomic_ref<int32_t>(p.Render.QuietFrames).load(std::memory_order_relaxed) >= kSettleFrames &&
           EffectsClear(p);
}

bool PartStaysAtRest(const XMulti& part) {
    const XPatch& p = *part.Patch;
    if (LoadRelaxed(p.LastVoice) < 0) return true;
    const bool sharedLfos =
        LoadRelaxed(p.Voicing.SharedLfoActive) != 0 && partModules.PartLfoControl != nullptr;
    return LoadRelaxed(p.VoicePlan.StillWithoutVoices) != 0 && LoadRelaxed(p.Render.FxModOn) == 0 &&
           !sharedLfos && LoadRelaxed(p.Undersample) == 0 &&
           p.Render.FxClear.load(std::memory_order_relaxed) != 0;
}

void SkipRestingFrames(XPatch& p, int64_t frames) {
    if (frames <= 0) return;
    XPartRender& r = p.Render;
    alignas(16) float noise[4];
    if (frames == 1) {
        partNoise(r, noise);
    } else {
        for (int l = 0; l < 4; ++l) {
            uint32_t state = r.NoiseState[l];
            for (int k = 0; k < 63; ++k)
                if ((uint64_t(frames) >> k) & 1u) state = ApplyJump(noiseJumps.column[k], state);
            r.NoiseState[l] = state;
            noise[l] = std::bit_cast<float>((state >> 8) | 0x3F800000u) - 1.5f;
        }
    }
    for (int l = 0; l < 4; ++l) std::atomic_ref<float>(p.Noise[l]).store(noise[l], std::memory_order_relaxed);
    (F4::Load(noise) * LoadLanesRelaxed(p.FilterNoise)).Store(r.ScaledNoise);

    // The MIDI-modulation countdown ticks when it reaches 0 and restarts at its period; the effect
    // control countdown ticks at 0 and restarts at its period a frame later. The ticks themselves
    // find no voice and no signal.
    const int64_t midiPeriod = std::max<int32_t>(LoadRelaxed(r.MidiModPeriod), 1);
    const int64_t toMidiTick = std::max<int32_t>(r.MidiModCountdown, 1);
    r.MidiModCountdown = frames < toMidiTick ? int32_t(r.MidiModCountdown - frames)
                                             : int32_t(midiPeriod - (frames - toMidiTick) % midiPeriod);
    const int64_t fxPeriod = std::max<int32_t>(LoadRelaxed(r.FxControlPeriod), 0);
    const int64_t fxCountdown = std::max<int32_t>(r.FxControlCountdown, 0);
    r.FxControlCountdown = frames <= fxCountdown
                               ? int32_t(fxCountdown - frames)
                               : int32_t(fxPeriod - (frames - fxCountdown - 1) % (fxPeriod + 1));
}

bool ReadsPartOutputs(const XPatch& p) {
    auto reads = [](int32_t source) { return source >= 1 && source <= 18; };
    return reads(p.InputSourceA) || reads(p.InputSourceB);
}

void RenderPartFrame(XMulti& part, XSynthGlobals* globals, const float* in, const float* fxBus) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    F4 x;
    bool rendered = true;

    if (p.Undersample != 0) {
        (F4::Load(r.UnderValue) + F4::Load(r.UnderStep)).Store(r.UnderValue);
        if (r.UndersampleCountdown > 0) {
            --r.UndersampleCountdown;
            rendered = false;
        } else {
            r.UndersampleCountdown = p.Undersample;
        }
    }

    if (const int32_t silenced = r.Silenced.load(std::memory_order_relaxed); silenced != 0) {
        // Cleared by the control side (its voices freed, its filters and effects empty): the part
        // plays again from its next note.
        if (silenced != kSilenceCleared || !AnyVoiceSounding(p)) return SilenceFrame(p);
        r.Silenced.store(0, std::memory_order_relaxed);
    }
    if (rendered) {
        partInputs(p, in).Store(p.InputVector);

        // A part at rest stays at rest until a voice starts (which ends the rest) or something
        // below changes; its voices need not be looked at. A companion's send into its effects
        // is an input too.
        const bool still = StillWithoutVoices(p) && !(F4::Load(p.InputVector) != F4::Zero()).Any() &&
                           !(fxBus && (F4::Load(fxBus) != F4::Zero()).Any());
        if (still &&
            std::atomic_ref<int32_t>(r.QuietFrames).load(std::memory_order_relaxed) >= kSettleFrames &&
            EffectsClear(p)) {
            // Its time goes on as if it rendered: a note after the rest sounds as without one.
            SkipRestingFrames(p, 1);
            StoreRelaxed(p.SoundingVoices, 0);
            p.VoiceScale[0] = p.VoiceScale[1] = 1.0f;
            F4::Zero().Store(r.Output4);
            F4::Zero().Store(r.Main);
            return;
        }

        // Sounding voices and the scale sources.
        int sounding = 0;
        for (int v = p.LastVoice; v >= 0; --v)
            if (p.BoundVoices[v] && !VoiceIsFree(*p.BoundVoices[v])) ++sounding;
        StoreRelaxed(p.SoundingVoices, sounding);
        float n = float(sounding > 0 ? sounding : 1);
        p.VoiceScale[0] = RcpFast(n);
        p.VoiceScale[1] = n;

        // A part that has had no voice, no input and no output for a while, and whose patch
        // runs nothing without voices, comes to rest: its filters have settled to zero, so its
        // frames would only compute zero again.
        if (sounding != 0 || !still)
            std::atomic_ref<int32_t>(r.QuietFrames).store(0, std::memory_order_relaxed);
        r.FxClear.store(0, std::memory_order_relaxed);

        // Frame by frame the voices render from their records, without their locks: no other
        // thread touches them meanwhile.
        FlushKeptVoices(p, false);
        ServeVoiceRequests(p, globals);

        // MIDI-modulation tick.
        if (--r.MidiModCountdown <= 0) {
            XVoiceRoutine midiMod = VoiceModules().MidiModControl;
            // The slow vocoder's coefficient step belongs to this tick.
            XVoiceRoutine vocoder =
                p.Derived.VocoderSlowSpan ? VoiceModules().VocoderControl : EmptyVoiceRoutine;
            const bool tick = midiMod != EmptyVoiceRoutine || vocoder != EmptyVoiceRoutine;
            for (int v = tick ? p.LastVoice : -1; v >= 0; --v) {
                XVoice* voice = p.BoundVoices[v];
                if (!voice || VoiceIsFree(*voice)) continue;
                midiMod(voice, &p, globals);
                vocoder(voice, &p, globals);
            }
            r.MidiModCountdown = LoadRelaxed(r.MidiModPeriod);
        }

        alignas(16) float noise[4];
        partNoise(r, noise);
        // Note-ons on the audio thread copy the part's noise into their voice.
        for (int l = 0; l < 4; ++l)
            std::atomic_ref<float>(p.Noise[l]).store(noise[l], std::memory_order_relaxed);
        (F4::Load(noise) * LoadLanesRelaxed(p.FilterNoise)).Store(r.ScaledNoise);

        for (auto& sum : r.StepSums) F4::Zero().Store(sum);

        // Effect control tick.
        if (r.FxControlCountdown == 0) {
            if (r.FxModOn && Installed(partModules.FxModControl, fxModNote)) partModules.FxModControl(p);
            XFxChain& fx = p.DspSlots.FxChain;
            for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], &p);
            r.FxControlCountdown = LoadRelaxed(r.FxControlPeriod);
        } else {
            --r.FxControlCountdown;
        }
        if (Installed(partModules.PartLfoControl, partLfoNote)) partModules.PartLfoControl(p);

        // Voices, last first.
        const int steps = RenderSteps(LoadRelaxed(p.Oversample));
        F4 sums[4] = {F4::Zero(), F4::Zero(), F4::Zero(), F4::Zero()};
        float levelSum = 0.0f;
        const bool idle = p.VoicePlan.Idle != nullptr;
        for (int v = p.LastVoice; v >= 0; --v) {
            XVoice* voice = p.BoundVoices[v];
            if (!voice) continue;
            if (VoiceIsFree(*voice)) {
                if (idle) VoiceIdle(*voice, p, globals);
                continue;
            }
            VoiceFrame(*voice, p, globals, sums, steps, &levelSum);
        }
        r.VoiceLevelSum = levelSum;
        for (int s = 0; s < 4; ++s) sums[s].Store(r.StepSums[s]);
        x = dcFilter(r, outputRate(part, p, r.StepSums, steps, fxBus));

        if (p.Undersample != 0) {
            ((x - F4::Load(r.UnderValue)) * F4::Load(r.UnderCoefficient)).Store(r.UnderStep);
            x = F4::Load(r.UnderValue);
        }
    } else {
        x = F4::Load(r.UnderValue);
    }

    if (p.Undersample != 0) {
        F4 smooth = F4::Load(r.UnderSmooth);
        smooth = FlushTail(smooth + (x - smooth) * F4::Load(r.UnderCoefficient));
        smooth.Store(r.UnderSmooth);
        x = smooth;
    }
    publish(p, x);
}

} // namespace mv
