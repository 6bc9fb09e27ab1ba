// SavePatchFile: the patch as the differences from its comparison patch, section by section in
// the order of the key table, then the tables, controllers and lists.
#include <cstring>
#include <vector>

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchLimits.h"
#include "engine/patchfiles/PatchFileKeys.h"
#include "engine/patchfiles/PatchFileSections.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "engine/patchfiles/XPatchText.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {
namespace {

constexpr int32_t kQuantizeMask = 0x1FFF;
constexpr int32_t kModeMask = 0x3F;

template <class T>
T CellAt(const XPatch& p, size_t pos) {
    T v;
    std::memcpy(&v, reinterpret_cast<const std::byte*>(&p) + pos, sizeof v);
    return v;
}

const XOwnedText& TextAt(const XPatch& p, size_t pos) {
    return *reinterpret_cast<const XOwnedText*>(reinterpret_cast<const std::byte*>(&p) + pos);
}

int32_t Transformed(XKeyTransform t, int32_t v) {
    switch (t) {
    case XKeyTransform::None:
        return v;
    case XKeyTransform::Step16:
        return v / 16; // toward zero, like the signed division it undoes
    case XKeyTransform::Quantize:
        return v & kQuantizeMask;
    case XKeyTransform::Mode:
        return v & kModeMask;
    }
    return v;
}

// The comparison patch: the user's init patch unless the engine is told to compare with the
// built-in defaults (or there is none).
const XPatch& ComparisonPatch(const XPatchFileContext& context) {
    if (context.DefaultSave == 0)
        if (const XPatch* user = UserInitPatch()) return *user;
    return DefaultsPatch();
}

class XWriter {
public:
    XWriter(const XPatch& patch, const XPatch& comparison, std::string_view fileName,
            const XPatchFileContext& context)
        : p_(patch), cmp_(comparison), fileName_(fileName), context_(context) {}

    std::string Write(bool writeRandomizer) {
        WriteEngine();
        for (const XSectionKind& kind : PatchSectionKinds()) WriteKind(kind);
        WritePatchTables(out_, p_, cmp_, fileName_);
        WriteControllerSections(out_, p_, cmp_);
        WritePatchLists(out_, p_, writeRandomizer);
        return out_.Take();
    }

private:
    void WriteEngine() {
        out_.Section("Engine");
        out_.Put("Version", kCurrentPatchVersion);
        out_.Put("Build", kCurrentPatchBuild);
        if (p_.Category != 0) out_.Put("Category", PatchIntText(p_.Category));
        if (!p_.Author.Empty()) out_.Put("Author", p_.Author.View());
        if (p_.Optimize != 0) out_.Put("Optimize", PatchIntText(p_.Optimize));
    }

    void WriteKind(const XSectionKind& kind) {
        if (kind.Rule == XSectionRule::Equalizer && p_.PatchEQ == 0) return;
        const std::span<const XPatchKey> keys = kind.Keys;
        for (int unit = 0; unit < kind.UnitCount(); ++unit) {
            out_.Section(SectionName(kind, unit));
            for (size_t i = 0; i < keys.size();) {
                size_t end = i + 1;
                if (keys[i].Block)
                    while (end < keys.size() && keys[end].Block == keys[i].Block) ++end;
                WriteBlock(kind, keys.subspan(i, end - i), unit);
                i = end;
            }
        }
    }

    // A run of keys written index by index (and, for the rows of lanes and the trims, unit by unit).
    void WriteBlock(const XSectionKind& kind, std::span<const XPatchKey> block, int sectionUnit) {
        const XPatchKey& lead = block.front();
        const int keyUnits = kind.Single() ? lead.KeyUnits() : 1;
        const int first = lead.Indexed() ? lead.First : 0;
        const int last = lead.Indexed() ? lead.Last : 0;
        for (int ku = 0; ku < keyUnits; ++ku)
            for (int index = first; index <= last; ++index)
                for (const XPatchKey& key : block) {
                    const int maskUnit = kind.Single() ? 0 : sectionUnit;
                    if (!((key.WriteUnits >> maskUnit) & 1u)) continue;
                    WriteKey(key, kind.Single() ? ku : sectionUnit, index);
                    if (key.Rule == XKeyRule::EditTargets) WriteEditTargets(sectionUnit);
                }
    }

    void WriteKey(const XPatchKey& key, int unit, int index) {
        const size_t pos = key.Position(unit, index);
        std::string value;
        switch (key.Kind) {
        case XKeyKind::Int:
        case XKeyKind::IntFromFloat: {
            int32_t v = Transformed(key.Transform, CellAt<int32_t>(p_, pos));
            if (const XFieldLimits* limits = PatchCellLimits(pos);
                limits && key.Transform == XKeyTransform::None)
                v = HeldInt(v, *limits);
            // Held as the reader holds it, so that the text reads back to itself.
            if (key.Rule == XKeyRule::OvertoneUnsigned && uint32_t(v) > uint32_t(context_.MaxWindow))
                v = context_.MaxWindow;
            if (v == CellAt<int32_t>(cmp_, pos)) return;
            value = PatchIntText(v);
            break;
        }
        case XKeyKind::Float:
        case XKeyKind::FloatGeneral: {
            const XFieldLimits* limits = PatchCellLimits(pos);
            const float stored = CellAt<float>(p_, pos);
            float v = limits ? HeldFloat(stored, *limits) : HeldPatchFloat(stored); // never INF or NAN
            if (key.Rule == XKeyRule::OvertoneFloat && !(v <= float(context_.MaxWindow)))
                v = float(context_.MaxWindow);
            // Texts, not values, decide: a value whose text is the comparison's (a denormal written
            // as "0") reads back as that value, and the next save would drop its line.
            const auto text = [&](float x) {
                return key.Kind == XKeyKind::Float ? PatchFloatText(x) : FormatFloatGeneral(double(x));
            };
            value = text(v);
            const bool keep = key.Rule == XKeyRule::CombDelay && unit > 0 && value != "0";
            if (value == text(CellAt<float>(cmp_, pos)) && !keep) return;
            break;
        }
        case XKeyKind::SamplePath: {
            value = MakeRelativeBackslashPath(TextAt(p_, pos).View(), fileName_);
            if (value == TextAt(cmp_, pos).View()) return;
            break;
        }
        }
        out_.Put(key.Form == XKeyForm::BaseTwo ? std::string(key.Name) + ".2" : KeyText(key, unit, index),
                 value);
    }

    // The editor matrix row's targets, by the registry's names. Rows whose names were never
    // resolved (no editor pages yet) keep the names they were read with.
    void WriteEditTargets(int row) {
        WriteEditTarget("EditModDest", p_.EditModTarget[row], p_.EditModDest[row]);
        WriteEditTarget("EditModDest2", p_.EditModTarget2[row], p_.EditModDest2[row]);
    }

    void WriteEditTarget(std::string_view key, int32_t target, const XOwnedText& stored) {
        std::string name;
        if (p_.EditTargetsResolved) {
            if (target == 0) return;
            if (context_.Names) name = context_.Names->NameAt(target - 1);
        }
        if (name.empty()) name = stored.View();
        if (!name.empty()) out_.Put(key, name);
    }

    const XPatch& p_;
    const XPatch& cmp_;
    std::string_view fileName_;
    const XPatchFileContext& context_;
    XPatchText out_;
};

// The existing file holds [Test] "DoNotSave" other than 0. Only a file with a [Test] header is
// parsed, so saving over a large patch does not read it twice over.
bool SaveGuarded(const std::string& fileName) {
    std::string text;
    if (!os::fileExists(fileName) || !os::readFile(fileName, text)) return false;
    bool test = false;
    for (size_t at = text.find('['); at != std::string::npos && !test; at = text.find('[', at + 1))
        test = os::equalsNoCase(std::string_view(text).substr(at, 6), "[test]");
    return test && TReadPatchFile::FromText(text).ReadInteger("Test", "DoNotSave", 0) != 0;
}

} // namespace

std::string PatchFileText(const XPatch& patch, std::string_view fileName, bool writeRandomizer,
                          const XPatchFileContext& context) {
    return XWriter(patch, ComparisonPatch(context), fileName, context).Write(writeRandomizer);
}

bool SavePatchFile(const XPatch& patch, const std::string& fileName, bool writeRandomizer,
                   const XPatchFileContext& context) {
    if (SaveGuarded(fileName)) return false;
    if (os::fileExists(fileName) && !os::fileWritable(fileName))
        throw EPatchFileError(fileName + ": the file is read-only");
    const std::string text = PatchFileText(patch, fileName, writeRandomizer, context);
    if (!os::writeFileAtomic(fileName, text))
        throw EPatchFileError(fileName + ": the file cannot be written");
    return true;
}

bool WrittenAsFloatText(size_t pos) {
    // Every position a float key of seven decimals writes, marked once.
    static const std::vector<bool> cells = [] {
        std::vector<bool> marks(kSoundParametersSize / 4, false);
        for (const XSectionKind& kind : PatchSectionKinds())
            for (int unit = 0; unit < kind.UnitCount(); ++unit)
                for (const XPatchKey& key : kind.Keys) {
                    if (key.Kind != XKeyKind::Float) continue;
                    const int units = kind.Single() ? key.KeyUnits() : 1;
                    for (int u = 0; u < units; ++u)
                        for (int i = key.Indexed() ? key.First : 0; i <= (key.Indexed() ? key.Last : 0);
                             ++i) {
                            const size_t at = key.Position(kind.Single() ? u : unit, i);
                            if (at / 4 < marks.size()) marks[at / 4] = true;
                        }
                }
        return marks;
    }();
    return pos / 4 < cells.size() && cells[pos / 4];
}

} // namespace mv
