#pragma once
// The pages' parameters as every instance's registry holds them before its window: the names in
// the window's build order, the cells they edit and the plan of the build. They are the same for
// every instance of one set of inputs, so the process holds one copy per set, read-only, made at
// the first instance that asks and gone with the last that holds it.
#include "engine/editor/form/EditorParamWalk.h"
#include "gui/ParamRegistry.h"

#include <deque>
#include <memory>
#include <string>

namespace mv {

// What makes the pages' parameters differ between instances.
struct PageParamsKey {
    bool ComboSort = false;
    bool EditModPage = true; // ModMatrix >= 1
    double MaxWindow = 0;
    std::string UserWaveItems; // the user waves of the catalogue beside the library

    bool operator==(const PageParamsKey&) const = default;
};

struct PageParams {
    PageParamsKey Key;
    std::deque<ParamCell> Cells; // the entries' cells (a deque: an entry's cell never moves)
    ParamPagePlan Plan;
    std::unique_ptr<const ParamRegistry::Frozen> Names; // the list the registries share
};

// The list for a registry to share: it keeps the whole of params (the cells its entries point to).
std::shared_ptr<const ParamRegistry::Frozen> SharedNames(const std::shared_ptr<const PageParams>& params);

// The inputs of this instance as the editor settings and the library's folder give them.
PageParamsKey CurrentPageParamsKey(double maxWindow);

// The process's pages' parameters for key, made now when no instance holds them (any thread; two
// threads asking at once get one copy).
std::shared_ptr<const PageParams> SharedPageParams(const PageParamsKey& key);

} // namespace mv
