/*
 * Runs init, load and save on one part of the synth and keeps three things in step: the patch's
 * file name, the part's Modified flag and the per-part edited-after-init flag. InitPart and
 * LoadPartPatch change the patch only under the part's engine lock and reset the part's voices
 * before releasing it. QuerySavePatch decides whether SavePatch runs, and SavePatch either writes
 * in place or goes through saveAs; both end in write. The public commands check the part number,
 * and the private ones rely on that check. Name and flags change only after the write or load
 * succeeded.
 */
#include "engine/editor/form/EditorPatchCommands.h"

#include "common/CommonUnit.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/PatchFiles.h"

#include "platform/os/Paths.h"

#include <cctype>
#include <exception>

namespace mv {

namespace {

// Releases the part's lock when the command ends, also when the patch model throws.
struct PartLock {
    XSynthCore& synth;
    int32_t part;
    ~PartLock() { synth.UnlockPartEngine(part); }
};

// Compares byte by byte. The casts are needed because tolower is undefined for negative values,
// which bytes above 127 have where char is signed.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// "Lead .zq" gives "Lead": the second Trim removes the blank the extension leaves behind. Only the
// last dot counts, so "Bass.v2.zq" gives "Bass.v2", and a leading dot is kept, so ".zq" stays
// ".zq".
std::string PatchTitle(const std::string& fileName) {
    std::string name = fileName.substr(os::folderOf(fileName).size());
    name = Trim(name);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return Trim(name);
}

// Valid parts are 1 to 32, as entry 0 of the 33 is unused. Other numbers read as false here and
// are ignored by the setter.
bool XPatchCommands::EditedAfterInit(int32_t part) const {
    return part >= 1 && part < int32_t(editedAfterInit_.size()) && editedAfterInit_[size_t(part)] != 0;
}

void XPatchCommands::SetEditedAfterInit(int32_t part, bool edited) {
    if (part >= 1 && part < int32_t(editedAfterInit_.size())) editedAfterInit_[size_t(part)] = edited ? 1 : 0;
}

void XPatchCommands::error(const std::string& text) const {
    if (Ui.ShowError) Ui.ShowError(text);
}

bool XPatchCommands::InitPart(int32_t n, const std::string& name) {
    if (n < 1 || n > synth_.PartCount || synth_.Parts[n - 1] == nullptr) return false;
    XMulti& part = *synth_.Parts[n - 1];
    XPatch& p = *part.Patch;
    if (!TryLockPartEngine(synth_, n, LockWait)) {
        error(PartLabel(n) + ": the part is busy; the patch was not initialized");
        return false;
    }
    {
        // PartLock only releases, so it may be constructed only after TryLockPartEngine succeeded.
        // The block ends the lock before the name and flags are set.
        PartLock lock{synth_, n};
        XMultiPatchPart view(part);
        InitPartFromUserPatch(view, p, PatchFileContext(synth_));
        part.ResetPartVoices();
    }
    SetText(p.PatchFileName, name);
    // With a name, the next SavePatch goes through the dialog and QuerySavePatch treats the part
    // as modified; an empty name clears both flags.
    SetEditedAfterInit(n, !name.empty());
    part.Modified = !name.empty();
    synth_.SetModified();
    return true;
}

bool XPatchCommands::LoadPartPatch(int32_t n, const std::string& fileName, bool loadRandomizer) {
    if (n < 1 || n > synth_.PartCount || synth_.Parts[n - 1] == nullptr) return false;
    XMulti& part = *synth_.Parts[n - 1];
    if (!TryLockPartEngine(synth_, n, LockWait)) {
        error(PartLabel(n) + ": the part is busy; " + fileName + " was not loaded");
        return false;
    }
    bool whole = false;
    try {
        PartLock lock{synth_, n};
        XMultiPatchPart view(part);
        // Reading throws before it changes anything: a failed load keeps patch, name and flags.
        whole = LoadPatchFile(&view, *part.Patch, fileName, kNormalMode, loadRandomizer,
                              PatchFileContext(synth_));
        part.ResetPartVoices();
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the PartLock here, so ShowError runs with the part
        // unlocked.
        error(PartLabel(n) + ": " + e.what());
        return false;
    }
    // A merged fragment marks the part modified and leaves the edited-after-init flag as it was.
    part.Modified = !whole;
    if (whole) SetEditedAfterInit(n, false);
    synth_.SetModified();
    return true;
}

// Leaves name and flags to the callers, which change them only on true.
bool XPatchCommands::write(int32_t n, const std::string& fileName, bool withRandomizer) {
    XMulti& part = *synth_.Parts[n - 1];
    try {
        if (!SavePatchFile(*part.Patch, fileName, withRandomizer, PatchFileContext(synth_))) return false;
    } catch (const std::exception& e) {
        error(PartLabel(n) + ": " + e.what());
        return false;
    }
    return true;
}

bool XPatchCommands::SavePatch(int32_t n, bool alt, bool withRandomizer) {
    if (n < 1 || n > synth_.PartCount || synth_.Parts[n - 1] == nullptr) return false;
    XMulti& part = *synth_.Parts[n - 1];
    const std::string name(part.Patch->PatchFileName.View());
    if (!name.empty() && !alt && !EditedAfterInit(n)) {
        if (!write(n, name, withRandomizer)) return false;
        part.Modified = false;
        SetEditedAfterInit(n, false);
        return true;
    }
    return saveAs(n, withRandomizer);
}

bool XPatchCommands::saveAs(int32_t n, bool withRandomizer) {
    XMulti& part = *synth_.Parts[n - 1];
    const std::string old(part.Patch->PatchFileName.View());
    for (;;) {
        std::string chosen = old.substr(os::folderOf(old).size());
        if (!Ui.SaveDialog || !Ui.SaveDialog(PartLabel(n) + ": Save Patch", chosen)) return false;
        // The title is compared, not the raw entry, so "jump.zq" and " JUMP .zq" are refused too.
        // The dialog then opens again with the old name as its proposal.
        if (sameIgnoringCase(PatchTitle(chosen), "Jump")) {
            error("That name is not allowed!\rDo you really want to name a patch \"Jump\"?!?\rCome on ...");
            continue;
        }
        // A bare name goes beside the old file: "Lead.zq" chosen for "Bank/Bass.zq" becomes
        // "Bank/Lead.zq".
        if (os::folderOf(chosen).empty()) chosen = os::folderOf(old) + chosen;
        if (!write(n, chosen, withRandomizer)) return false;
        synth_.SetModified();
        SetText(part.Patch->PatchFileName, chosen);
        part.Modified = false;
        SetEditedAfterInit(n, false);
        return true;
    }
}

bool XPatchCommands::QuerySavePatch(int32_t n) {
    // With no such part there is nothing to save, so the calling command may go on.
    if (n < 1 || n > synth_.PartCount || synth_.Parts[n - 1] == nullptr) return true;
    XMulti& part = *synth_.Parts[n - 1];
    if (!part.Modified) return true;
    if (AutoPatchSave < 0) {
        part.Modified = false; // the changes are dropped
        return true;
    }
    if (AutoPatchSave > 0) return SavePatch(n, false, true);
    const std::string name(part.Patch->PatchFileName.View());
    // Without a question handler the answer counts as Cancel.
    const int answer = Ui.AskYesNoCancel ? Ui.AskYesNoCancel(PartLabel(n) + ": Do you want to save patch " +
                                                             name.substr(os::folderOf(name).size()) + "?")
                                         : -1;
    if (answer < 0) return false;
    // No leaves Modified set, unlike the setting below 0, which clears it.
    if (answer == 0) return true;
    return SavePatch(n, false, true);
}

} // namespace mv
