#include "engine/core/XDialogService.h"

#include "engine/core/EngineServices.h"

#include <atomic>

namespace mv {

namespace {

// The question goes to the engine's services: the toolkit's box where the surface installed it.
class DefaultDialogs final : public XDialogService {
public:
    bool OpenFile(XFileDialog&) override { return false; }
    bool SaveFile(XFileDialog&) override { return false; }
    bool Confirm(const std::string& text) override { return EngineServices().Confirm(text); }
};

DefaultDialogs fallback;
std::atomic<XDialogService*> installed{nullptr};

} // namespace

XDialogService& Dialogs() {
    XDialogService* service = installed.load();
    return service ? *service : fallback;
}

XDialogService* SetDialogService(XDialogService* service) {
    return installed.exchange(service);
}

} // namespace mv
