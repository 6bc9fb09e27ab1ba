// The engine's state in a host's project: getChunk and setChunk of the multi setup.
//
// Everything here runs on the host's dispatcher thread (or the embedding program's thread);
// setChunk holds the engine lock for its whole run, so the audio thread renders silence and no
// renderer meets a part while it is rebuilt. Nothing here runs on the audio thread.
#include <algorithm>

#include "common/CommonUnit.h"
#include "engine/core/EngineServices.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XDialogService.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/plugin/EngineSettingsFile.h"
#include "engine/plugin/MultiChunk.h"
#include "engine/plugin/XSynthesizer.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace mv {

namespace {

constexpr int32_t kMaxChunkVoices = 32;
constexpr int32_t kSingleModeRecords = 4;
constexpr int32_t kMultiModeRecords = 8;
const char* const kMissingPatchFolder = "[Mervalunda]";
// A stored patch path that starts so lies below the library's folder: the default patch and
// the patches installed with the library go wherever the library goes.
const std::string_view kLibraryMark = "<library>";

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The path a chunk keeps: below the library's folder relative to it, else below the project
// folder relative to that (in long records too: a project copied elsewhere finds its own files),
// else whole.
std::string StoredPatchPath(const std::string& name, const std::string& projectRoot) {
    const std::string& library = CurrentPluginPaths().ModuleFolder;
    if (!library.empty() && name.size() > library.size() && name.compare(0, library.size(), library) == 0)
        return std::string(kLibraryMark) + os::pathSeparator() + name.substr(library.size());
    return MakeRelativePath(name, projectRoot);
}

// The same file in the patches folder beside this library, for a path into some patches folder;
// "" for any other path.
std::string BesideLibrary(const std::string& name, const std::string& library) {
    for (const char* separator : {"/", "\\"}) {
        const std::string folder = std::string(separator) + "MervalundaPatches" + separator;
        const size_t at = name.rfind(folder);
        if (at != std::string::npos && at + folder.size() < name.size())
            return library + "MervalundaPatches" + os::pathSeparator() +
                   os::toNativePath(name.substr(at + folder.size()));
    }
    return {};
}

std::string RestoredPatchPath(const std::string& stored, const std::string& projectRoot) {
    const std::string& library = CurrentPluginPaths().ModuleFolder;
    if (!library.empty() && stored.size() > kLibraryMark.size() + 1 &&
        stored.compare(0, kLibraryMark.size(), kLibraryMark) == 0 && IsSeparator(stored[kLibraryMark.size()]))
        return library + stored.substr(kLibraryMark.size() + 1);
    return ExpandRelativePath(stored, projectRoot);
}

ChunkPartSettings SettingsOf(const XMulti& part) {
    const XPatch& p = *part.Patch;
    ChunkPartSettings s;
    s.NoteLow = p.PartNoteLow;
    s.NoteHigh = p.PartNoteHigh;
    s.VelLow = p.PartVelLow;
    s.VelHigh = p.PartVelHigh;
    s.Transpose = p.PartTranspose;
    s.Level = p.PartLevel;
    s.Tune = p.PartTune;
    s.ModSource = p.PartModSource;
    s.PatchEQ = p.PatchEQ != 0 ? 1 : 0;
    s.ValueA = p.SideAmount;
    s.ValueB = p.PartModAmount;
    s.ValueC = p.SideFilter;
    s.ValueD = p.SideSmooth;
    s.SideChain = p.PartSideChain;
    s.InputSelectorA = p.InputSelectorA;
    s.InputSelectorB = p.InputSelectorB;
    s.ExtInputMix = p.ExtInputMix;
    for (int k = 0; k < 3; ++k) {
        s.EqFrequency[k] = p.EqualizerFrequency[k];
        s.EqWidth[k] = p.EqualizerWidth[k];
        s.EqGain[k] = p.EqualizerGain[k];
    }
    s.InputSourceA = p.InputSourceA;
    s.InputSourceB = p.InputSourceB;
    s.Overflow = part.Overflow;
    s.Name = part.Name.substr(0, kChunkPartNameChars);
    s.Pan = p.PartPan;
    return s;
}

// The settings a chunk restores; the modulation source and the inputs start from their
// defaults, whatever the chunk holds.
void ApplySettings(const ChunkPartSettings& s, bool full, XMulti& part) {
    XPatch& p = *part.Patch;
    p.PartNoteLow = s.NoteLow;
    p.PartNoteHigh = s.NoteHigh;
    p.PartVelLow = s.VelLow;
    p.PartVelHigh = s.VelHigh;
    p.PartTranspose = s.Transpose;
    p.PartLevel = s.Level;
    p.PartTune = s.Tune;
    p.PartModSource = 0;
    if (!full) return;
    p.PatchEQ = s.PatchEQ;
    p.SideAmount = s.ValueA;
    p.PartModAmount = s.ValueB;
    p.SideFilter = s.ValueC;
    p.SideSmooth = s.ValueD;
    p.PartSideChain = s.SideChain;
    p.SideChainInput = ResolvePartController(p, p.PartSideChain);
    p.InputSelectorA = 0;
    p.InputSelectorB = 8;
    p.ExtInputMix = s.ExtInputMix;
    if (s.PatchEQ == 0) {
        for (int k = 0; k < 3; ++k) {
            p.EqualizerFrequency[k] = s.EqFrequency[k];
            p.EqualizerWidth[k] = s.EqWidth[k];
            p.EqualizerGain[k] = s.EqGain[k];
        }
    }
    p.InputSourceA = 0;
    p.InputSourceB = 0;
    part.Overflow = s.Overflow;
    part.Name = s.Name;
    p.PartPan = s.Pan;
}

// The part gives its voices back (borrowed ones go home).
void DropVoices(XMulti& part) {
    XPatch& p = *part.Patch;
    p.StagedLastVoice = -1;
    const int32_t old = p.LastVoice;
    if (old < 0) return;
    p.LastVoice = p.LastVoiceCopy = -1;
    part.SetPartVoiceCount(old, false);
}

} // namespace

XSynthesizer::XSynthesizer(vst::HostCallback host) : XSynthCore(host, ReadCoreSettingsFile(host == nullptr)) {
    std::fill(std::begin(unloadedVoices_), std::end(unloadedVoices_), -1);
}

int32_t XSynthesizer::getChunk(void** data, bool /*isPreset*/) {
    if (data == nullptr) return 0;
    *data = nullptr;
    if (!Initialized || !Opened) return 0;
    // Relative to the folder the host saves into now. A project saved into another folder takes
    // its own patches along, so that its edits never reach the files of the project it came from.
    if (AskHostForPathRoot) {
        const std::string before = os::folderOf(PartPathRoot);
        RefreshPartPathRoot();
        carryPatchesAlong(before, os::folderOf(PartPathRoot));
    }
    // Saved before the paths are taken, so that a patch saved under a new name is stored with it.
    if (OwnHost() || Destroying.load()) AutoSavePatches(false);

    MultiChunkData chunk;
    bool longRecords = false;
    for (int n = 1; n <= PartCount; ++n)
        if (Parts[n - 1] && Parts[n - 1]->Patch->PatchFileName.View().size() > size_t(kChunkShortPathChars))
            longRecords = true;
    for (int n = 1; n <= PartCount; ++n) {
        const XMulti& part = *Parts[n - 1];
        const XPatch& p = *part.Patch;
        ChunkPart c;
        c.PartId = part.PartId;
        c.LastVoice = std::clamp(p.LastVoice, -1, kMaxPartVoices - 1);
        if (c.LastVoice < 0 && !p.PatchFileName.Empty()) c.LastVoice = unloadedVoices_[n - 1];
        c.MainOff = p.MainMask[0] == 0;
        c.SecondOn = p.SecondMask[0] != 0;
        c.Undersample = p.Undersample;
        c.Settings = SettingsOf(part);
        const std::string name(p.PatchFileName.View());
        c.Path = StoredPatchPath(name, PartPathRoot);
        chunk.Parts.push_back(std::move(c));
    }
    EncodeMultiChunk(chunk, PartCount > 4 ? kMultiModeRecords : kSingleModeRecords, longRecords, ChunkBuffer);
    *data = ChunkBuffer.data();
    return int32_t(ChunkBuffer.size());
}

namespace {

// Where a carried patch goes: the same name in the new folder, or with " (2)", " (3)" ... before
// its extension when a file of that name is there already. An unedited patch may share a file
// with the same bytes (same: nullptr for an edited one, which never takes an existing file).
std::string FreePatchName(const std::string& wanted, const std::string* same) {
    const size_t dot = wanted.find_last_of('.');
    const size_t folder = wanted.find_last_of("/\\");
    const size_t cut =
        dot != std::string::npos && (folder == std::string::npos || dot > folder) ? dot : wanted.size();
    for (int32_t k = 1; k < 1000; ++k) {
        const std::string name =
            k == 1 ? wanted : wanted.substr(0, cut) + " (" + std::to_string(k) + ")" + wanted.substr(cut);
        if (!os::fileExists(name)) return name;
        std::string there;
        if (same != nullptr && os::readFile(name, there) && there == *same) return name;
    }
    return {};
}

} // namespace

void XSynthesizer::carryPatchesAlong(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || from == to) return;
    const std::string& library = CurrentPluginPaths().ModuleFolder;
    for (int n = 1; n <= PartCount; ++n) {
        XMulti* part = Parts[n - 1];
        if (part == nullptr) continue;
        const std::string name(part->Patch->PatchFileName.View());
        // Only the project's own files: the library's patches and the user's folders stay.
        if (name.size() <= from.size() || name.compare(0, from.size(), from) != 0) continue;
        if (!library.empty() && name.compare(0, library.size(), library) == 0) continue;
        std::string bytes;
        if (!os::readFile(name, bytes)) continue; // a patch out of reach keeps its name
        // An edited patch gets the unedited copy first: a failed save still leaves the part a file.
        const std::string target =
            FreePatchName(to + name.substr(from.size()), part->Modified ? nullptr : &bytes);
        if (target.empty()) continue;
        if (!os::fileExists(target) &&
            !(os::createDirs(os::folderOf(target)) && os::writeFileAtomic(target, bytes))) {
            AppendToLog("Chunk: " + target + " cannot be written; part " + std::to_string(n) +
                        " keeps its patch at " + name + "\r\n");
            continue;
        }
        SetText(part->Patch->PatchFileName, target);
    }
}

int32_t XSynthesizer::setChunk(void* data, int32_t size, bool isPreset) {
    if (!Opened && data != nullptr && size > 0) {
        // Kept until the first open, but a chunk that cannot be read is refused now, while the
        // host still listens to the answer.
        MultiChunkData probe;
        std::string refusal;
        if (!DecodeMultiChunk(static_cast<const uint8_t*>(data), size_t(size), kMaxParts, probe, nullptr,
                              &refusal)) {
            AppendToLog("Chunk: refused before the first open, the setup is kept: " + refusal + "\r\n");
            if (AskHostForPathRoot) RefreshPartPathRoot(); // as for a chunk refused after the open
            return 0;
        }
    }
    XPlugin::setChunk(data, size, isPreset); // before the first open the chunk is only kept
    if (!Opened || !Initialized || data == nullptr || size <= 0) return 1;
    ChunkApplied = true;
    // Under the own host the patch paths stay relative to the project folder the host named above
    // (the host never changes the current folder).

    MultiChunkData chunk;
    std::string refusal;
    if (!DecodeMultiChunk(static_cast<const uint8_t*>(data), size_t(size), SingleEngine() ? 1 : PartCount,
                          chunk, nullptr, &refusal)) {
        // The host learns from the answer that the setup stays as it was; the log says why.
        // One line says both what the box says and why.
        AppendToLog("Chunk: refused, the setup is kept: Different synthesizer data format! (" + refusal +
                    ")\r\n");
        ShowLoggedError(CurrentPluginPaths().ModuleFileName + "\r\rDifferent synthesizer data format!");
        return 0;
    }
    LockEngine();
    try {
        restoreChunk(chunk);
    } catch (...) {
        UnlockEngine();
        throw;
    }
    UnlockEngine();
    return 1;
}

void XSynthesizer::restoreChunk(const MultiChunkData& chunk) {
    // All notes stop; parts with voices or a patch start again from the init patch.
    std::fill(std::begin(unloadedVoices_), std::end(unloadedVoices_), -1);
    FreeAllVoices();
    for (int n = 1; n <= PartCount; ++n) {
        XMulti& part = *Parts[n - 1];
        XPatch& p = *part.Patch;
        part.Arpeggiator.ResetArpeggiatorNotes();
        if (p.LastVoice < 0 && p.PatchFileName.Empty()) continue;
        ClearText(p.PatchFileName);
        DropVoices(part);
        InitPartPatch(part.Routing, p, true);
        ScaleEnvelopeSteps(p); // the init patch in the form the voices use, prepared
        part.Arpeggiator.StageFromPatch(p);
        part.Modified = false;
    }

    const int count = std::min<int>(int(chunk.Parts.size()), PartCount);
    int32_t pool = VoiceCount;
    int32_t wanted[kMaxParts] = {};
    for (int i = 0; i < count; ++i) {
        const ChunkPart& c = chunk.Parts[size_t(i)];
        XMulti& part = *Parts[i];
        XPatch& p = *part.Patch;
        if (c.PartId >= 0) part.PartId = c.PartId;
        p.Undersample = c.Undersample;
        part.Routing.Main = c.MainOff ? 0 : -1;
        part.Routing.Second = c.SecondOn ? -1 : 0;
        for (int l = 0; l < kLanes; ++l) {
            p.MainMask[l] = part.Routing.Main;
            p.SecondMask[l] = part.Routing.Second;
        }
        // A record no part was written to (the single mode's spare records) brings no voices.
        int32_t voices = c.Blank ? 0 : std::min({c.LastVoice + 1, kMaxChunkVoices, pool});
        pool -= voices;
        wanted[i] = voices - 1;
        const std::string path = RestoredPatchPath(c.Path, PartPathRoot);
        SetText(p.PatchFileName, path.empty() ? path : os::toNativePath(path));
    }
    if (ChunkAppliesSettings(chunk.Header))
        for (int i = 0; i < count; ++i)
            ApplySettings(chunk.Parts[size_t(i)].Settings, chunk.Parts[size_t(i)].FullSettings, *Parts[i]);
    for (int i = 0; i < count; ++i) {
        XPatch& p = *Parts[i]->Patch;
        DropVoices(*Parts[i]);
        p.LastVoice = p.LastVoiceCopy = wanted[i];
    }
    ResolvePartInputs();
    DistributeVoices();
    restartRings();

    for (int n = 1; n <= PartCount; ++n) {
        XMulti& part = *Parts[n - 1];
        XPatch& p = *part.Patch;
        if (p.LastVoice >= 0) PreparePatchOnce(p);
        if (n <= count) {
            if (!restorePartPatch(n) && !p.PatchFileName.Empty()) {
                unloadedVoices_[n - 1] = p.LastVoice;
                DropVoices(part);
            }
        }
        part.ResetPartVoices();
    }
    if (SpeedFactor != 1.0f) SetModified();
    for (int n = 1; n <= count; ++n) Parts[n - 1]->PartPlayNote();
}

bool XSynthesizer::restorePartPatch(int n) {
    XMulti& part = *Parts[n - 1];
    XPatch& p = *part.Patch;
    std::string name(p.PatchFileName.View());
    if (name.empty()) {
        // No file: the part plays the init patch with the settings the chunk gave it.
        if (auto prepare = Installed(PatchServices().PreparePatch, PatchServiceNotes().PreparePatch))
            prepare(p);
        return true;
    }
    const std::string& library = CurrentPluginPaths().ModuleFolder;
    if (!os::fileExists(name) && !library.empty()) {
        // A whole path of an older chunk to the patches beside the library where it lay then.
        const std::string beside = BesideLibrary(name, library);
        if (!beside.empty() && (os::fileExists(beside) || beside == DefaultPatchPath(library))) name = beside;
    }
    if (!os::fileExists(name)) {
        const std::string root = os::folderOf(PartPathRoot);
        const std::string moved = root + kMissingPatchFolder + os::pathSeparator() + ExtractFileName(name);
        if (!root.empty() && os::fileExists(moved)) name = moved;
    }
    bool loaded = false;
    if (!os::fileExists(name) && !library.empty() && name == DefaultPatchPath(library)) {
        // The default patch of a library copied alone: its built-in copy, as at the first open.
        std::string error;
        AppendToLog("Chunk: " + name + " is missing, part " + std::to_string(n) +
                    " plays the default patch built into the library\r\n");
        loaded = LoadBuiltInDefaultPatch(*this, n, name, error);
        if (!loaded) AppendToLog("Chunk: built-in default patch: " + error + "\r\n");
    } else if (os::fileExists(name)) {
        std::string error;
        loaded = LoadPartPatchFile(*this, n, name, true, error);
        if (!loaded) AppendToLog("Chunk: " + PrintableText(error) + "\r\n");
    } else {
        loaded = LoadPartDialog(n);
        // In a host without dialogs nobody is asked: the log says why the part is silent.
        if (!loaded) {
            const os::PathKind kind = os::pathKind(name);
            const char* what = kind == os::PathKind::Folder  ? "is a folder"
                               : kind == os::PathKind::Other ? "is not a regular file"
                                                             : "not found";
            AppendToLog("Chunk: " + PrintableText(name) + ": " + what + ", the part has no patch\r\n");
            ReportMissingPatch(name);
        }
    }
    if (loaded) part.Modified = SpeedFactor != 1.0f;
    return loaded;
}

} // namespace mv
