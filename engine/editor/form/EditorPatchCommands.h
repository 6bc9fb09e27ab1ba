#pragma once
// The sound editor's patch commands without a window: initialise, load, save (in place or under a
// chosen name) and the question whether a modified part is saved first. The window's buttons, the
// control surface and the embedding interface call them; the questions and the save dialog come
// through PatchCommandUi, so tests answer them.
//
// What a failure keeps: a load that fails leaves the part's patch, its file name, its flags and
// the browser's position as they were and reports the file (and line) that failed; a save that
// fails is reported and keeps the old file, the flags and the name. Loads never change the
// process's current folder.
#include "engine/editor/form/EditorPartLock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace mv {

class XSynthCore;

struct PatchCommandUi {
    // The save dialog: fileName holds the proposal and receives the choice; false: cancelled.
    std::function<bool(const std::string& title, std::string& fileName)> SaveDialog;
    // Yes (1), No (0) or Cancel (-1).
    std::function<int(const std::string& question)> AskYesNoCancel;
    std::function<void(const std::string& text)> ShowError;
};

class XPatchCommands {
public:
    explicit XPatchCommands(XSynthCore& synth) : synth_(synth) {}

    PatchCommandUi Ui;
    PartLockWait LockWait;
    // The editor setting AutoPatchSave: below 0 drop changes, above 0 save, 0 ask.
    int32_t AutoPatchSave = 0;

    // 1 after an init with a file name or after randomizing, 0 after a load or a save: the next
    // save goes through the dialog so that "Init.zq" is not overwritten silently. Per part.
    bool EditedAfterInit(int32_t part) const;
    void SetEditedAfterInit(int32_t part, bool edited);

    // The part starts again from the user init patch; no file is read. name: its new file name.
    bool InitPart(int32_t part, const std::string& name);
    // True when the file was read (a fragment merges and leaves the part modified).
    bool LoadPartPatch(int32_t part, const std::string& fileName, bool loadRandomizer);
    // In place when the part has a name, alt is off and it was not edited after an init; through
    // the dialog otherwise. True when a file was written.
    bool SavePatch(int32_t part, bool alt, bool withRandomizer);
    // Go on with a command that replaces the part's patch? False for Cancel, and when the save it
    // asked for failed or was cancelled.
    bool QuerySavePatch(int32_t part);

private:
    bool saveAs(int32_t part, bool withRandomizer);
    bool write(int32_t part, const std::string& fileName, bool withRandomizer);
    void error(const std::string& text) const;
    XSynthCore& synth_;
    std::array<uint8_t, 33> editedAfterInit_{};
};

// The title of a file name: without folder and extension, trimmed.
std::string PatchTitle(const std::string& fileName);

} // namespace mv
