/*
 * Builds the battery's list on the first call and returns the same one afterwards; the order of
 * the add calls is the running order.
 */
#include "tools/vsthost/validate/Check.h"

namespace vsthost::validate {

const std::vector<Check>& allChecks() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> list;
        addIdentityChecks(list);
        addRenderChecks(list);
        addParameterChecks(list);
        addEventChecks(list);
        addEditorChecks(list);
        addStateChecks(list);
        addStressChecks(list);
        return list;
    }();
    return checks;
}

} // namespace vsthost::validate
