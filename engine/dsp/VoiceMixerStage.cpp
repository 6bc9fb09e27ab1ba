#include "engine/dsp/VoiceMixerStage.h"

#include "engine/dsp/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {

// The stage's routing: the oscillators (through OscMute and MixerRouter), the key-zone gate, the
// aux oscillators' extra routine, PreFilter, the pre-filter router and MixerMute. The mixing,
// lo-fi, shape, DC, balancer, noise, low-pass and drive steps join here with the mixer module.
F4 VoiceMixerStage(XVoice& v, XPatch& p, XSynthGlobals* g) {
    F4 x = F4::Load(v.OscOutput) & M4::Load(p.OscMute);
    x = Route(x, I4::Load(p.MixerRouter)) & M4::Load(v.ZoneMask);
    x.Store(v.KernelSignal);
    p.DspSlots.AuxOscExtra(&v, &p, g);
    x = F4::Load(v.KernelSignal);
    x.Store(v.Mixer.PreFilter.Lanes);
    v.Mixer.PreFilter.Lane1 = x.Lane0();
    return Route(x, I4::Load(p.PreFilterRouter)) & M4::Load(p.MixerMute);
}

} // namespace mv
