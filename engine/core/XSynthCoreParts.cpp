// The part operations an embedding program drives without the editor window: a part's patch file
// name, its initialisation from the user init patch, loading and saving its patch, its sample
// slots, the rebuild of its wavetables and the modified marks; the part load and save dialogs, the
// automatic saving of modified patches and the host's change notice.
//
// All of them run on the GUI thread (or the embedding program's thread). Whatever changes what
// the voices play runs under the part lock, so the renderer of the part's engine and the MIDI
// handlers stay out meanwhile; the other engines go on.
#include "common/CommonUnit.h"
#include "engine/core/EngineServices.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/XDialogService.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/prepare/WavetableRebuild.h"
#include "engine/dsp/samples/XSampleCache.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchServices.h"
#include "platform/os/Paths.h"

#include <algorithm>

namespace mv {

namespace {

constexpr const char* kInitPatchName = "Init.zq";

// Holds the part lock of part n for one edit, also when the edit throws.
class PartEditLock {
public:
    PartEditLock(XSynthCore& synth, int n) : synth_(synth), n_(n) { synth_.LockPartEngine(n_); }
    ~PartEditLock() { synth_.UnlockPartEngine(n_); }
    PartEditLock(const PartEditLock&) = delete;
    PartEditLock& operator=(const PartEditLock&) = delete;

private:
    XSynthCore& synth_;
    int n_;
};

} // namespace

void XSynthCore::dropPartOutputBefore(int n) {
    if (EngineCount <= 1 || n < 1 || n > PartCount) return; // one engine: nothing rendered ahead
    const int e = (n - 1) % 4 + 1;
    if (e > EngineCount) return;
    const bool leader = n <= 4;
    if (e >= FirstWorkerEngine) {
        if (Engine(e).ring.hasSlots()) Engine(e).ring.dropPartBefore(leader);
    } else if (e == 1 && engine1Delay_) {
        engine1Delay_->dropPartBefore(leader);
    }
}

void XSynthCore::refreshPartCaption(int first, int last) {
    if (Interface != nullptr) EngineServices().EditorPartsSaved(*Interface, first, last);
}

XMulti* XSynthCore::editablePart(int n) const {
    if (!Initialized || n < 1 || n > PartCount) return nullptr;
    return Parts[n - 1];
}

bool XSynthCore::SetPartFileName(int n, const std::string& fileName) {
    XMulti* part = editablePart(n);
    if (part == nullptr) return false;
    SetText(part->Patch->PatchFileName, fileName);
    return true;
}

bool XSynthCore::InitPart(int n) {
    XMulti* part = editablePart(n);
    if (part == nullptr) return false;
    XPatch& p = *part->Patch;
    // The new patch is named after the folder it came from, so that a save lands beside it.
    const std::string name = os::folderOf(p.PatchFileName.View()) + kInitPatchName;
    {
        PartEditLock lock(*this, n);
        XMultiPatchPart view(*part);
        InitPartFromUserPatch(view, p, PatchFileContext(*this));
        SetText(p.PatchFileName, name);
        part->ResetPartVoices();
        dropPartOutputBefore(n);
    }
    part->Modified = false; // the edits of the patch it replaced are gone with it
    return true;
}

bool XSynthCore::LoadPart(int n, const std::string& fileName) {
    XMulti* part = editablePart(n);
    if (part == nullptr) return false;
    std::string error;
    bool loaded = false;
    {
        PartEditLock lock(*this, n);
        loaded = LoadPartPatchFile(*this, n, fileName, true, error);
        if (loaded) {
            part->ResetPartVoices(); // a failed load changed nothing
            // What its engine rendered ahead of the load is the old patch's: not heard after it.
            dropPartOutputBefore(n);
        }
    }
    if (!loaded) {
        ShowAndLogError(error);
        return false;
    }
    part->Modified = false; // the part plays what the file holds
    return true;
}

bool XSynthCore::SavePart(int n, const std::string& fileName) {
    XMulti* part = editablePart(n);
    if (part == nullptr) return false;
    const std::string name = fileName.empty() ? std::string(part->Patch->PatchFileName.View()) : fileName;
    if (name.empty()) {
        ShowAndLogError(PartLabel(n) + ": the patch has no file name to be saved under");
        return false;
    }
    if (!savePartPatch(n, name)) return false;
    refreshPartCaption(n, n);
    return true;
}

bool XSynthCore::SetPartSample(int n, int slot, const std::string& fileName) {
    XMulti* part = editablePart(n);
    if (part == nullptr || slot < 1 || slot > kLanes) return false;
    XPatch& p = *part->Patch;
    const int lane = slot - 1;
    // The file is read into the sample cache before the part locks (its engine, in the
    // single-engine mode all audio, stands still while locked); the bind then finds it there.
    int32_t rate = 0, frames = 0;
    XSampleCache* cache = p.Cells.Samples;
    float* held = cache && !fileName.empty() ? cache->Load(fileName, slot, rate, frames) : nullptr;
    // An unreadable file is reported once, by the read above: the slot binds as empty, its name kept.
    const bool unreadable = held == nullptr && !fileName.empty();
    {
        PartEditLock lock(*this, n);
        SetText(p.SampleOscFile[lane], unreadable ? std::string() : fileName);
        // The lane starts again from the beginning of the new sample in every voice.
        for (int32_t k = 0; k <= part->LastVoiceIndex(); ++k)
            if (XVoice* v = part->Voice(k)) {
                v->SampleOsc.Position[lane] = 0.0;
                v->SampleOsc.Increment[lane] = 0.0;
            }
        LoadSampleOsc(p, slot);
        if (unreadable) SetText(p.SampleOscFile[lane], fileName);
    }
    if (held) cache->Release(held);
    part->Modified = true;
    SetModified();
    return true;
}

bool XSynthCore::UpdatePart(int n, int what, bool force) {
    XMulti* part = editablePart(n);
    if (part == nullptr || what != 1) return false;
    {
        // The named part's own patch under its own engine's lock, whichever part the editor shows.
        PartEditLock lock(*this, n);
        // Each table an oscillator plays that is flagged (or, with force, every one) is rebuilt
        // once and its lanes rebound; a flagged table no oscillator plays waits until one does.
        RebuildSelectedPartWavetables(*part->Patch, force ? 0xFu : 0u);
    }
    // The editor's wave ranges follow only when it shows this part.
    if (Interface != nullptr) EngineServices().EditorPartWavetablesRebuilt(*Interface, n);
    return true;
}

void XSynthCore::Demodify(int first, int last) {
    if (!Initialized) return;
    first = std::max(first, 1);
    if (last < 1 || last > PartCount) last = PartCount;
    for (int n = first; n <= last; ++n)
        if (Parts[n - 1]) Parts[n - 1]->Modified = false;
    refreshPartCaption(first, last);
}

bool XSynthCore::LoadPartDialog(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return false;
    XFileDialog dialog;
    dialog.Title = PartLabel(n) + ": Load Patch";
    dialog.FileName = std::string(Parts[n - 1]->Patch->PatchFileName.View());
    dialog.MustExist = true;
    if (!Dialogs().OpenFile(dialog) || dialog.FileName.empty()) return false;
    std::string error;
    if (LoadPartPatchFile(*this, n, dialog.FileName, true, error)) return true;
    ShowAndLogError(error);
    return false;
}

bool XSynthCore::SavePartDialog(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return false;
    XFileDialog dialog;
    dialog.Title = PartLabel(n) + ": Save Patch";
    dialog.FileName = std::string(Parts[n - 1]->Patch->PatchFileName.View());
    dialog.OverwritePrompt = true;
    if (!Dialogs().SaveFile(dialog) || dialog.FileName.empty()) return false;
    if (!savePartPatch(n, dialog.FileName)) return false;
    SetText(Parts[n - 1]->Patch->PatchFileName, dialog.FileName); // the part's patch is that file now
    return true;
}

bool XSynthCore::savePartPatch(int n, const std::string& fileName) {
    XMulti& part = *Parts[n - 1];
    try {
        if (!SavePatchFile(*part.Patch, fileName, true, PatchFileContext(*this))) {
            ShowAndLogError(fileName + ": the file is marked not to be saved; the changes of " +
                            PartLabel(n) + " are kept");
            return false;
        }
    } catch (const std::exception& e) {
        ShowAndLogError(e.what());
        return false;
    }
    part.Modified = false;
    return true;
}

void XSynthCore::AutoSavePatches(bool ask) {
    if (Values.PerformanceMode) return;
    const int32_t setting = AutoPatchSave;
    if (setting < 0) return; // never saved: the changes stay, and so does the mark
    for (int n = 1; n <= PartCount; ++n) {
        XMulti* part = Parts[n - 1];
        if (!part || !part->Modified) continue;
        const std::string name(part->Patch->PatchFileName.View());
        if (name.empty()) {
            SavePartDialog(n);
            continue;
        }
        if (ask && setting != 1 &&
            !Dialogs().Confirm(PartLabel(n) + ": Do you want to save patch " + ExtractFileName(name) + "?"))
            continue;
        savePartPatch(n, name);
    }
}

void XSynthCore::SetModified() {
    if (Values.PerformanceMode || ModifyGuard) return;
    ModifyGuard = true;
    try {
        setParameterAutomated(0, 0.0f); // parameter 0 takes no value: only the host's change notice
        if (ModifyProc != nullptr) ModifyProc(ModifyUser);
        // The editor window's caption refresh joins here once the editor exists.
    } catch (...) {
        ModifyGuard = false;
        throw;
    }
    ModifyGuard = false;
}

} // namespace mv
