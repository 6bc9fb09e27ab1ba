// ReadPatch, LoadPatchFile and LoadUserInitPatch: a patch file into a part record; and the user
// init patch into a part, prepared the same way.
#include <climits>
#include <cmath>
#include <cstring>

#include "common/CommonUnit.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/TuningTables.h"
#include "engine/patch/XPatchLimits.h"
#include "engine/patchfiles/PatchFileKeys.h"
#include "engine/patchfiles/PatchFileSections.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/patchfiles/PatchUpgrades.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {
namespace {

constexpr int kFirstPartWavetableId = 512;

// Gives the cell at a byte offset into the record. Neither the offset nor the type is checked, so
// T has to match what the key table says lies there.
template <class T>
T* CellAt(XPatch& p, size_t pos) {
    return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(&p) + pos);
}

// Keeps the conversion within int32_t. NaN fails the comparison with itself and gives 0.
// 2147483520 is the largest float below 2^31, so it and all above it give INT32_MAX. The rest goes
// to lrint, which under the default rounding mode takes halves to the even number: 2.5 gives 2,
// 3.5 gives 4.
int32_t RoundToInt(float x) {
    if (!(x == x)) return 0;
    if (x >= 2147483520.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return int32_t(std::lrint(x));
}

// Tells whether a name is a section of the key table, ignoring case. A kind with several units
// needs a number from 1 to Units after its name; a mismatch moves on to the next kind, since a
// later one may still fit.
bool SectionOfKinds(std::string_view name) {
    for (const XSectionKind& kind : PatchSectionKinds()) {
        if (kind.Single()) {
            if (os::equalsNoCase(name, kind.Name)) return true;
            continue;
        }
        if (name.size() <= kind.Name.size() || !os::equalsNoCase(name.substr(0, kind.Name.size()), kind.Name))
            continue;
        const int n = PointIndex(name.substr(kind.Name.size()));
        if (n >= 1 && n <= kind.Units) return true;
    }
    return false;
}

// Sections a patch file may hold besides the keyed ones.
bool KnownSection(std::string_view name) {
    static constexpr std::string_view kOthers[] = {
        "Engine", "CC",         "PB",       "CAT",       "PAT", "NRPN",    "TouchPad",
        "Tuning", "Randomizer", "Sections", "Operators", "LFO", "PitchEnv"};
    for (std::string_view other : kOthers)
        if (os::equalsNoCase(name, other)) return true;
    // Tests a prefix followed by a number. With twoDigits the rest has to be two digits exactly,
    // so Contour07 passes and Contour7 does not; otherwise it has to lie in 1..last, so
    // Generator.4 passes and Generator.5 does not.
    const auto numbered = [&](std::string_view prefix, int last, bool twoDigits) {
        if (name.size() <= prefix.size() || !os::equalsNoCase(name.substr(0, prefix.size()), prefix))
            return false;
        const std::string_view rest = name.substr(prefix.size());
        if (twoDigits)
            return rest.size() == 2 && rest[0] >= '0' && rest[0] <= '9' && rest[1] >= '0' && rest[1] <= '9';
        const int n = PointIndex(rest);
        return n >= 1 && n <= last;
    };
    return numbered("Contour", 99, true) || numbered("Wavetable", 4, false) ||
           numbered("Generator.", 4, false) || numbered("EnvMod.", 4, false) || SectionOfKinds(name);
}

void CheckPatchPath(const std::string& fileName) {
    // Named for what they are: a folder or a device is no missing file. Nothing here opens the
    // path, so a FIFO never holds the caller.
    switch (os::pathKind(fileName)) {
    case os::PathKind::File:
        return;
    case os::PathKind::Missing:
        throw EPatchFileError(fileName + ": the file does not exist");
    case os::PathKind::Folder:
        throw EPatchFileError(fileName + ": is a folder");
    case os::PathKind::Other:
        throw EPatchFileError(fileName + ": is not a regular file");
    }
}

// A file the loader refuses before it changes anything.
void CheckPatchFile(const TReadPatchFile& r, const std::string& fileName) {
    if (r.BinaryLine())
        throw EPatchFileError(fileName + ": line " + std::to_string(r.BinaryLine()) + ": not a text file");
    // One known section is enough to accept the file, even if stray lines stand elsewhere. A stray
    // line is reported just when no section is known, as the likelier cause.
    for (const std::string& name : r.Ini().sectionNames())
        if (KnownSection(name)) return;
    if (r.StrayLine())
        throw EPatchFileError(fileName + ": line " + std::to_string(r.StrayLine()) +
                              ": not a patch file line");
    throw EPatchFileError(fileName + ": holds no patch settings");
}

// Carries one read of a file into a record. Read settles the start values and the version gates
// first, because the key steps depend on both; then it goes through the sections, the tables and
// lists, and last the preparation. It keeps references and a string_view, so the caller's objects
// have to outlive it.
class XPatchReader {
public:
    XPatchReader(TReadPatchFile& r, XPatchPart* part, XPatch& p, std::string_view fileName, int mode,
                 bool resetRandomizer, const XPatchFileContext& context)
        : r_(r), part_(part), p_(p), fileName_(fileName), mode_(mode), reset_(resetRandomizer),
          context_(context) {}

    bool Read() {
        const bool hasOperators = r_.SectionExists("Operators");
        // A file with none of these four sections is a fragment: it is laid over the patch already
        // in the record, so no start values are set. Modes below kNormalMode never count as
        // fragments.
        fragment_ = mode_ >= kNormalMode && !hasOperators && !r_.SectionExists("Engine") &&
                    !r_.SectionExists("Modules") && !r_.SectionExists("Voice");
        const XPartRouting* routing = part_ ? &part_->Routing() : nullptr;
        if (fragment_)
            UnscaleEnvelopeSteps(p_); // the preparation scales them again
        else if (mode_ < kNormalMode)
            InitPatch(routing, p_, reset_);
        else
            InitPatchFromUser(routing, p_, reset_);

        ReadEngine(hasOperators);
        // Kept before the gates change, as both tests below need it. An interim file has an old
        // version but newer keys: AuxOscMix in AuxOsc.1 marks one sort, a SuperOsc.1 section the
        // other, and the first wins. Clearing the gates here keeps the old renumberings and rules
        // off its keys; ReadLists upgrades it afterwards.
        const bool oldLayout = gates_.Before120;
        interimAux_ = oldLayout && r_.KeyExists("AuxOsc.1", "AuxOscMix");
        interimSuper_ = oldLayout && !interimAux_ && r_.SectionExists("SuperOsc.1");
        if (interimAux_ || interimSuper_) gates_.Before120 = gates_.Before200 = false;
        if (gates_.Before120) ApplyOldModuleSettings(p_);

        p_.EditTargetsResolved = context_.Names && context_.Names->Count() > 1 ? 1 : 0;
        for (const XSectionKind& kind : PatchSectionKinds()) ReadKind(kind);
        if (!fragment_) ReadPatchTables(r_, p_, fileName_);
        for (int l = 0; l < kLanes; ++l) {
            const int32_t id = p_.OscWaveform[l]; // any word: compared before any arithmetic
            // Has to follow the key sections, which fill and renumber OscWaveform. Id 512 marks
            // Rebuild[0]; the upper bound keeps the index within the part's wavetables.
            if (id >= kFirstPartWavetableId && id < kFirstPartWavetableId + kPartWavetableCount)
                p_.PartWavetables.Rebuild[id - kFirstPartWavetableId] = 1;
        }
        ReadControllerSections(r_, p_);
        ReadLists(hasOperators);
        if (mode_ >= kNormalMode) {
            ClearMissingCombDelays();
            PrepareLoadedPatch(part_, p_, context_);
        }
        return !fragment_;
    }

private:
    void ReadEngine(bool hasOperators) {
        // In these cases the Version key is not consulted and the current version holds. Any other
        // file without the key counts as 0.0.0, so it meets the gates as the oldest one would.
        const bool current = mode_ < kNormalMode || hasOperators || fragment_;
        const std::string version =
            current ? std::string(kCurrentPatchVersion) : r_.ReadString("Engine", "Version", "0.0.0");
        std::string build(kCurrentPatchBuild);
        if (!fragment_) {
            build = r_.ReadString("Engine", "Build", "00.00.0000/0");
            p_.Optimize = r_.ReadInteger("Engine", "Optimize", 0);
        }
        sortableBuild_ = SortableBuild(build);
        p_.Category = r_.ReadInteger("Engine", "Category", 0);
        gates_ = XVersionGates::Of(version);
        SetText(p_.Author, r_.ReadString("Engine", "Author", DefaultAuthor()));
    }

    void ReadKind(const XSectionKind& kind) {
        // PatchEQ has to be in the record by now, so the section that holds it must come earlier
        // among the kinds.
        if (kind.Rule == XSectionRule::Equalizer && p_.PatchEQ == 0) return;
        const bool interim = kind.Rule == XSectionRule::DirectMod && (interimAux_ || interimSuper_);
        for (int unit = 0; unit < kind.UnitCount(); ++unit) {
            r_.SetSection(SectionName(kind, unit, interim));
            for (const XPatchKey& key : kind.Keys) {
                if (!kind.Single()) {
                    // Bit n of ReadUnits lets unit n read the key: 0x0F covers units 0 to 3 and
                    // leaves 4 to 7 out. A single section instead holds the values of several
                    // units itself, so the loop below runs over the key's own units.
                    if ((key.ReadUnits >> unit) & 1u) ReadKeyIndexes(key, unit);
                    continue;
                }
                for (int ku = 0; ku < key.KeyUnits(); ++ku) ReadKeyIndexes(key, ku);
            }
        }
        // Runs once per kind after its units are read, so the upgrade and the staging see the
        // complete section. Without a part there is nothing to stage.
        switch (kind.Rule) {
        case XSectionRule::Reverb:
            UpgradeReverb(p_, gates_, sortableBuild_);
            break;
        case XSectionRule::Arpeggiator:
            if (part_) part_->StageArpeggiator(p_);
            break;
        case XSectionRule::StepSequencer:
            if (part_) part_->StageStepSequencer(p_);
            break;
        default:
            break;
        }
    }

    void ReadKeyIndexes(const XPatchKey& key, int unit) {
        if (key.Rule == XKeyRule::InterimAuxOnly && !interimAux_) return;
        if (!key.Indexed()) {
            ReadKey(key, unit, 0);
            return;
        }
        for (int index = key.First; index <= key.Last; ++index) ReadKey(key, unit, index);
    }

    const std::string* FindKey(const XPatchKey& key, int unit, int index) const {
        switch (key.Form) {
        case XKeyForm::Plain:
            return r_.Find(key.Name, key.Indexed() ? index : -1);
        case XKeyForm::BaseTwo: {
            // Files carry this value under Name.2; the plain name is the older spelling.
            const std::string* v = r_.Find(key.Name, 2);
            return v ? v : r_.Find(key.Name);
        }
        case XKeyForm::Joined:
        case XKeyForm::RowLane:
        case XKeyForm::Trimmer:
            return r_.Find(KeyText(key, unit, index));
        }
        return nullptr;
    }

    // Takes one cell from text to final value: store, renumber, apply the rule, hold, copy. Apart
    // from the storing and, without a renumbering, the copying, these steps run even if the key is
    // missing, so a start value goes through them too.
    void ReadKey(const XPatchKey& key, int unit, int index) {
        const size_t pos = key.Position(unit, index);
        const std::string* text = FindKey(key, unit, index);
        if (text) {
            switch (key.Kind) {
            case XKeyKind::Int:
                *CellAt<int32_t>(p_, pos) = PatchInt(*text);
                break;
            case XKeyKind::IntFromFloat:
                *CellAt<int32_t>(p_, pos) = RoundToInt(PatchFloat(*text));
                break;
            case XKeyKind::Float:
            case XKeyKind::FloatGeneral:
                *CellAt<float>(p_, pos) = PatchFloat(*text);
                break;
            case XKeyKind::SamplePath:
                SetText(*CellAt<XOwnedText>(p_, pos), *text);
                break;
            }
        }
        if (key.Kind == XKeyKind::SamplePath) {
            // Also the start value: every stored path is a full one.
            XOwnedText& path = *CellAt<XOwnedText>(p_, pos);
            SetText(path, ResolveSamplePath(path.View(), fileName_));
        }
        if (key.Renumber != XRenumber::None) {
            int32_t& v = *CellAt<int32_t>(p_, pos);
            v = RenumberId(key.Renumber, v, gates_);
        }
        ApplyRule(key, pos, unit);
        // Comes after the rule, so that the rule judges the number as read. A sample path is a
        // text object and no 4-byte number, so it is left out.
        if (key.Kind != XKeyKind::SamplePath) HoldPatchCell(p_, pos);
        if ((text || key.Renumber != XRenumber::None) && key.Copies > 1)
            for (int c = 1; c < key.Copies; ++c)
                std::memcpy(CellAt<std::byte>(p_, pos + 4 * size_t(c)), CellAt<std::byte>(p_, pos), 4);
    }

    // Here i and f are two views of the same 4 bytes; a rule uses the one that fits the key's
    // kind. Where a rule needs a second field, key.Related is its byte offset.
    void ApplyRule(const XPatchKey& key, size_t pos, int unit) {
        int32_t& i = *CellAt<int32_t>(p_, pos);
        float& f = *CellAt<float>(p_, pos);
        const int32_t maxWindow = context_.MaxWindow;
        switch (key.Rule) {
        case XKeyRule::None:
        case XKeyRule::InterimAuxOnly:
        case XKeyRule::CombDelay:
            break;
        case XKeyRule::OvertoneFloat:
            // Written as a negation so that NaN, which fails every comparison, also ends at the
            // maximum.
            if (!(f <= float(maxWindow))) f = float(maxWindow);
            break;
        case XKeyRule::OvertoneUnsigned:
            // As an unsigned number -1 is 4294967295, so negative values go to the maximum as
            // well.
            if (uint32_t(i) > uint32_t(maxWindow)) i = maxWindow;
            break;
        case XKeyRule::TrueFM:
            if (i == -1) i = 1;
            break;
        case XKeyRule::SuperOscType: {
            // Older files combined type and shape; a type without shape bits leaves the shape
            // (its own key, read next, holds it).
            const int32_t v = i;
            // Bits 2 to 7 hold the shape. With v = 0x105 the mask gives 4, so type and shape are
            // split; with 0x102 it gives 0, and the type stays 0x102 while the shape cell is not
            // touched.
            if (v & 0xFC)
                SplitSuperOscType(i, *CellAt<int32_t>(p_, key.Related + size_t(unit) * 4), v);
            else
                i = v & 0xF03;
            break;
        }
        case XKeyRule::LoopStart: {
            const float start = *CellAt<float>(p_, key.Related + size_t(unit) * 4);
            // A loop start of 0 follows a negative sample start: with start -2 it becomes -2. A
            // loop start other than 0 is kept.
            if (start < 0.0f && f == 0.0f) f = start;
            break;
        }
        case XKeyRule::Polyphony: {
            const int32_t mono = *CellAt<int32_t>(p_, key.Related);
            if (mono == 0 || mono == -1) i = 0;
            break;
        }
        case XKeyRule::FilterModeFlags:
            CellAt<int32_t>(p_, key.Related)[0] = i & 1;
            CellAt<int32_t>(p_, key.Related)[1] = (i >> 1) & 1;
            break;
        case XKeyRule::MorphWidth:
            if (gates_.UpTo200 && !gates_.Before200) f = 0.0f;
            break;
        case XKeyRule::ControlRate:
            // The bound avoids signed overflow. Interim files have this gate cleared and are not
            // raised.
            if (gates_.Before200 && i < INT32_MAX) ++i;
            break;
        case XKeyRule::EditTargets:
            ReadEditTarget("EditModDest", p_.EditModDest[unit], p_.EditModTarget[unit]);
            ReadEditTarget("EditModDest2", p_.EditModDest2[unit], p_.EditModTarget2[unit]);
            break;
        }
    }

    void ReadEditTarget(std::string_view key, XOwnedText& name, int32_t& target) {
        const std::string* text = r_.Find(key);
        SetText(name, text ? std::string_view(*text) : std::string_view());
        // EditTargetsResolved is set just when Names exists, so Names needs no check here. The
        // target is one more than the index found.
        if (p_.EditTargetsResolved && text && !text->empty()) target = context_.Names->IndexOf(*text) + 1;
    }

    void ReadLists(bool hasOperators) {
        if (r_.SectionExists("Tuning")) {
            r_.SetSection("Tuning");
            r_.ReadInt("Center", p_.Center);
            r_.ReadInt("Octave", p_.Octave);
            delete p_.TuningLines;
            p_.TuningLines = new XStringList(r_.SectionLines("Tuning"));
            // Follows Center and Octave, so the lines are applied to a record that already holds
            // both values.
            if (mode_ >= kNormalMode) ApplyTuningLines(p_, *p_.TuningLines);
        }
        if (reset_ && p_.RandomizerList && r_.SectionExists("Randomizer"))
            *p_.RandomizerList = r_.SectionLines("Randomizer");
        // A fragment ends here: the section list and the upgrades belong to whole patches read in
        // normal mode.
        if (fragment_ || mode_ < kNormalMode) return;
        if (p_.SectionList) *p_.SectionList = r_.SectionLines("Sections");
        if (interimAux_)
            UpgradeInterimAuxPatch(p_);
        else if (interimSuper_)
            UpgradeInterimSuperPatch(r_, p_);
        else if (hasOperators)
            if (auto import = Installed(PatchLoadHooks().ImportOperatorsPatch,
                                        PatchLoadHookNotes().ImportOperatorsPatch))
                import(r_, p_);
    }

    // Comb lanes whose sections are missing from the end have no delay.
    void ClearMissingCombDelays() {
        // Goes from lane 4 down and stops at the first section present. With Comb.1 and Comb.3 in
        // the file, just lane 4 is cleared; lane 2 is a gap in the middle and keeps its delay.
        // Lane 1 is never cleared.
        for (int n = 4; n >= 2; --n) {
            if (r_.SectionExists("Comb." + std::to_string(n))) break;
            p_.CombDelay[n - 1] = 0.0f;
        }
    }

    TReadPatchFile& r_;
    XPatchPart* part_;
    XPatch& p_;
    std::string_view fileName_;
    int mode_;
    bool reset_;
    const XPatchFileContext& context_;
    bool fragment_ = false;
    bool interimAux_ = false;
    bool interimSuper_ = false;
    // Set by ReadEngine and changed by Read for interim files, both before the first key is read.
    XVersionGates gates_;
    std::string sortableBuild_;
};

} // namespace

// Turns a filled record into one ready to play. Each hook is optional: Installed yields something
// to call or nothing, and the step is then left out. Envelope steps are scaled on each call, so a
// prepared record must be unscaled before it comes here again, as Read does for fragments. Slots
// count from 1.
void PrepareLoadedPatch(XPatchPart* part, XPatch& p, const XPatchFileContext& context) {
    const XPatchLoadHooks& hooks = PatchLoadHooks();
    XPatchLoadHookNotes& notes = PatchLoadHookNotes();
    if (context.Optimizer != 0 && p.Optimize != 0)
        if (auto optimize = Installed(hooks.OptimizePatch, notes.OptimizePatch)) optimize(p);
    ScaleEnvelopeSteps(p);
    if (auto load = Installed(hooks.LoadSampleOsc, notes.LoadSampleOsc))
        for (int slot = 1; slot <= kLanes; ++slot) load(p, slot);
    if (auto rates = Installed(hooks.PrepareSampleRates, notes.PrepareSampleRates)) rates(p);
    if (auto scaling = Installed(hooks.PrepareRateScaling, notes.PrepareRateScaling)) scaling(p);
    if (auto create = Installed(hooks.CreatePatchEffects, notes.CreatePatchEffects)) create(p, true);
    if (part) part->ApplyPolyphony(p);
}

// Takes the steps of a whole file load with no file. Staging is called here because ReadKind,
// which otherwise does it, does not run.
void InitPartFromUserPatch(XPatchPart& part, XPatch& p, const XPatchFileContext& context) {
    InitPatchFromUser(&part.Routing(), p, true);
    part.StageArpeggiator(p);
    part.StageStepSequencer(p);
    PrepareLoadedPatch(&part, p, context);
}

bool ReadPatch(TReadPatchFile& reader, XPatchPart* part, XPatch& patch, std::string_view fileName, int mode,
               bool resetRandomizer, const XPatchFileContext& context) {
    return XPatchReader(reader, part, patch, fileName, mode, resetRandomizer, context).Read();
}

// Both checks come before ReadPatch, so a refused file leaves the record as it was. The name is
// stored for whole patches; a fragment keeps the name of the patch it was laid over.
bool LoadPatchFile(XPatchPart* part, XPatch& patch, const std::string& fileName, int mode,
                   bool resetRandomizer, const XPatchFileContext& context) {
    CheckPatchPath(fileName);
    TReadPatchFile reader(fileName);
    CheckPatchFile(reader, fileName);
    const bool whole = ReadPatch(reader, part, patch, fileName, mode, resetRandomizer, context);
    if (whole) SetText(patch.PatchFileName, fileName);
    return whole;
}

// Returns false without the file and changes nothing. The folder and the name are joined with no
// separator added. The new record is freed if reading throws, so the user init patch in place
// stays until a complete one is handed to SetUserInitPatch.
bool LoadUserInitPatch(XSynthGlobals* globals, const std::string& libraryFolder,
                       const XPatchFileContext& context) {
    const std::string fileName = libraryFolder + std::string(kUserInitPatchName);
    if (!os::fileExists(fileName)) return false;
    XPatch* record = NewPatchRecord();
    record->Globals = globals;
    try {
        LoadPatchFile(nullptr, *record, fileName, kDefaultsMode, false, context);
    } catch (...) {
        DeletePatchRecord(record);
        throw;
    }
    SetUserInitPatch(record);
    return true;
}

} // namespace mv
