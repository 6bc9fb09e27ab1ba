// The effect work host automation asks for that takes lines: a delay's lines for another length, a
// reverb's network for other line counts, taps or reflections. A control thread takes the lines
// aside while the part plays what it has; the part's renderer puts them in place before a block
// (nothing taken, freed or waited for there), and a control thread gives back the lines they
// replaced afterwards. An FXConfig edit sets the effects up again in place, which takes nothing
// while they are built for the effect rate and hold their lines.
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatch.h"

namespace mv {

namespace {

using H = XHookId;

bool DelayWork(const XHookSet& h) {
    return h[size_t(H::DelayBuffersReset)] || h[size_t(H::DelayLengthChanged)];
}

bool NetworkWork(const XHookSet& h) {
    return h[size_t(H::ReverbNetworkReset)] || h[size_t(H::ReverbNetworkChanged)] ||
           h[size_t(H::ReverbTapLevelsChanged)];
}

bool NetworkChanged(const XHookSet& h) {
    return h[size_t(H::ReverbNetworkChanged)] || h[size_t(H::ReverbTapLevelsChanged)];
}

// The delay's or the network's work needs lines staged first.
bool DelayNeedsStaging(const XPatch& p, const XHookSet& h) {
    return DelayWork(h) && p.Delay && !p.Delay->ResetTakesNothing();
}

bool NetworkNeedsStaging(const XPatch& p, const XHookSet& h) {
    return NetworkWork(h) && p.Reverb && !p.Reverb->NetworkTakesNothing();
}

// Lines staged for the set's work, which the renderer puts in place before the preparation runs;
// with restage, lines a control thread stages (again) count too.
bool StagedForWork(const XPatch& p, const XHookSet& h, const XEffectRow& row, bool restage) {
    if (row.Stage == int(XFxStage::Delay)) return DelayWork(h) && (restage || p.Delay->StagedFits());
    if (row.Stage == int(XFxStage::Reverb)) return NetworkWork(h) && (restage || p.Reverb->StagedFits());
    return false;
}

bool FxWorkFits(const XPatch& p, const XHookSet& h, bool restage) {
    if (DelayNeedsStaging(p, h) && !restage && !p.Delay->StagedFits()) return false;
    if (NetworkNeedsStaging(p, h) && !restage && !p.Reverb->StagedFits()) return false;
    // The set-up in place takes nothing only for effects built for the rate with their lines.
    if (h[size_t(H::FxConfigChanged)] && (!EffectsBuiltForRate(p) || (p.Delay && p.Delay->BuffersStaged()) ||
                                          (p.Reverb && p.Reverb->NetworkStaged())))
        return false;
    for (const XEffectRow* row : EffectRows())
        if (row->Exists(p) && !row->LinesFit(p) && !StagedForWork(p, h, *row, restage)) return false;
    return true;
}

} // namespace

bool FxWorkFitsRenderer(const XPatch& p, const XHookSet& h) {
    return FxWorkFits(p, h, false);
}

bool FxWorkStagesAside(const XPatch& p, const XHookSet& h) {
    return FxWorkFits(p, h, true);
}

bool StageFxWorkAside(XPatch& p, const XHookSet& h) {
    try {
        if (DelayNeedsStaging(p, h) && !p.Delay->StagedCurrent()) p.Delay->StageBuffers();
        if (NetworkNeedsStaging(p, h) && !p.Reverb->StagedCurrent()) p.Reverb->StageNetwork();
    } catch (...) {
        // The pool is full: the work takes the part's lock, as it always did.
        if (p.Delay) p.Delay->DropStaged();
        if (p.Reverb) p.Reverb->DropStaged();
        return false;
    }
    return true;
}

XHookSet InstallStagedFxWork(XPatch& p, const XHookSet& h, XHookSet& done) {
    XHookSet left;
    if (XDelay* delay = p.Delay; delay && DelayWork(h) && delay->BuffersStaged()) {
        if (delay->StagedFits()) {
            done.set(size_t(H::DelayBuffersReset));
            done.set(size_t(H::DelayLengthChanged));
            // Lines for a length the cell has left since: another round for the length it holds.
            if (!delay->InstallStagedBuffers()) left.set(size_t(H::DelayLengthChanged));
        } else {
            delay->DropStaged(); // the work runs in place (the part locked)
        }
    }
    if (XReverb* reverb = p.Reverb; reverb && NetworkWork(h) && reverb->NetworkStaged()) {
        if (reverb->StagedFits()) {
            const bool changed = NetworkChanged(h);
            for (const H id : {H::ReverbNetworkReset, H::ReverbNetworkChanged, H::ReverbTapLevelsChanged})
                done.set(size_t(id));
            if (!reverb->InstallStagedNetwork())
                left.set(size_t(changed ? H::ReverbNetworkChanged : H::ReverbNetworkReset));
            if (changed) {
                reverb->UpdateParams();
                reverb->UpdateTimeverb();
            }
        } else {
            reverb->DropStaged();
        }
    }
    return left;
}

bool SpentFxLines(XPatch& p, bool release) {
    if (!release) return (p.Delay && p.Delay->HasSpentBuffers()) || (p.Reverb && p.Reverb->HasSpentNetwork());
    bool any = false;
    if (p.Delay) any = p.Delay->ReleaseSpentBuffers() || any;
    if (p.Reverb) any = p.Reverb->ReleaseSpentNetwork() || any;
    return any;
}

} // namespace mv
