/*
 * Answers the editor toolkit's calls for one engine by passing them to the synthesizer core, the
 * patch records and the process-wide values and paths. Records arrive as untyped pointers and are
 * cast unchecked, so they must point to XPatch objects; a null record gives a neutral answer.
 */
#include "engine/plugin/ToolkitEngineLink.h"

#include "common/RelaxedCells.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/XPatchText.h"
#include "engine/plugin/MervalundaUnit.h"
#include "gui/XInterface.h"

namespace mv {
namespace {

const XPatch& patchOf(const void* record) {
    return *static_cast<const XPatch*>(record);
}

} // namespace

// The object's address seeds Random(). Setting the lowest bit keeps the seed from being zero, a
// state xorshift never leaves.
XToolkitEngineLink::XToolkitEngineLink(XSynthCore& synthesizer)
    : synthesizer_(synthesizer), random_(uint32_t(reinterpret_cast<uintptr_t>(this)) | 1u) {}

void XToolkitEngineLink::SetModified() {
    synthesizer_.SetModified();
}

bool XToolkitEngineLink::NotificationInProgress() const {
    return synthesizer_.ModifyGuard;
}

void XToolkitEngineLink::SetPartModified(XPartHandle part) {
    if (part) static_cast<XMulti*>(part)->Modified = true;
}

int32_t XToolkitEngineLink::PartIndex(const void* record) const {
    // Counts from 1, so that 0 can mean no record: the patch with PartIndex 0 gives 1.
    return record ? patchOf(record).PartIndex + 1 : 0;
}

XNameValueList* XToolkitEngineLink::RandomizerList(void* record) {
    return record ? static_cast<XPatch*>(record)->RandomizerList : nullptr;
}

XNameValueList* XToolkitEngineLink::SectionList(void* record) {
    return record ? static_cast<XPatch*>(record)->SectionList : nullptr;
}

float XToolkitEngineLink::Randomizator(const void* record) const {
    return record ? LoadRelaxed(patchOf(record).Randomizator) : 0.0f;
}

float XToolkitEngineLink::RateFromOversampleBase(const void* record, float value) const {
    // Without a record the rate is worked out as for mode 0.
    const int32_t mode = record ? LoadRelaxed(patchOf(record).Oversample) : 0;
    // The mv:: is needed: a plain name would find this member function instead of the free one.
    return mv::RateFromOversampleBase(mode, value, float(ProcessValues().OversampleBase),
                                      synthesizer_.EngineSampleRate);
}

float XToolkitEngineLink::SavedFloat(float stored) const {
    return PatchFloatAsText(stored);
}

float XToolkitEngineLink::RateFromRealSampleBase(float value) const {
    return mv::RateFromRealSampleBase(value, float(ProcessValues().RealSampleBase),
                                      synthesizer_.EngineSampleRate);
}

std::string XToolkitEngineLink::SettingsFilePath() const {
    return CurrentPluginPaths().SettingsFilePath;
}

std::string XToolkitEngineLink::ProductKeyName() const {
    return std::string(kProductName);
}

void XToolkitEngineLink::SetModalDialog(bool on) {
    synthesizer_.ModalDialog.store(on ? 1 : 0);
}

float XToolkitEngineLink::Random() {
    // xorshift32: the editor's own source, so the randomizer never touches a generator the
    // audio thread uses.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The result runs
    // from 0 to just below 1; all 32 bits could round up to 1.
    return float(random_ >> 8) * (1.0f / 16777216.0f);
}

// A window's edit and the editor's other threads: one of them writes and prepares the part at a
// time.
void XToolkitEngineLink::BeginControlWrite() {
    // Pair each call with EndControlWrite. Both do nothing without an Interface, so it must not
    // come or go between the two.
    if (synthesizer_.Interface) synthesizer_.Interface->HoldDrain();
}

void XToolkitEngineLink::EndControlWrite() {
    if (synthesizer_.Interface) synthesizer_.Interface->ReleaseDrain();
}

} // namespace mv
