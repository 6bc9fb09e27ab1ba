#include "engine/editor/form/EditorPageParams.h"

#include "engine/core/PluginPaths.h"
#include "engine/dsp/tables/UserWaveCatalogue.h"
#include "engine/editor/form/EditorOptionTexts.h"
#include "engine/editor/pages/EditorOptionLists.h"
#include "gui/EditorSettings.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace mv {

namespace {

std::shared_ptr<PageParams> makePageParams(const PageParamsKey& key) {
    auto made = std::make_shared<PageParams>();
    made->Key = key;
    EditorOptionTexts texts;
    BuildControllerTexts(texts);
    BuildWaveTextsOf(texts, key.UserWaveItems);
    BuildEnvelopeTexts(texts);
    EditorOptionLists lists;
    // The window's inputs: the source lists carry the controllers (641..903) from the first open on,
    // so a host's value picks the same code before and after the window is built.
    BuildOptionLists(lists, EditorOptionInputs{key.ComboSort, texts.UserWaveItems, texts.ContourItems,
                                               texts.ControllerCodeItems});
    BuildEffectTexts(texts, lists);
    ParamRegistry registry;
    RegisterPageParams(registry, made->Cells,
                       ParamWalkInputs{lists, texts, key.EditModPage, key.MaxWindow, key.ComboSort},
                       &made->Plan);
    made->Names = registry.Freeze();
    return made;
}

} // namespace

std::shared_ptr<const ParamRegistry::Frozen> SharedNames(const std::shared_ptr<const PageParams>& params) {
    if (params == nullptr) return nullptr;
    return std::shared_ptr<const ParamRegistry::Frozen>(params, params->Names.get());
}

PageParamsKey CurrentPageParamsKey(double maxWindow) {
    const XEditorSettings& s = EditorSettings();
    return PageParamsKey{s.ComboSort, s.ModMatrix > 0, maxWindow,
                         BuildUserWaveList(CurrentPluginPaths().ModuleFolder)};
}

std::shared_ptr<const PageParams> SharedPageParams(const PageParamsKey& key) {
    // Held weakly: the last instance that lets go gives the memory back.
    static std::mutex lock;
    static std::vector<std::weak_ptr<const PageParams>> made;
    std::lock_guard guard(lock);
    std::erase_if(made, [](const std::weak_ptr<const PageParams>& w) { return w.expired(); });
    for (const std::weak_ptr<const PageParams>& w : made)
        if (std::shared_ptr<const PageParams> p = w.lock(); p && p->Key == key) return p;
    std::shared_ptr<const PageParams> p = makePageParams(key);
    made.push_back(p);
    return p;
}

} // namespace mv
