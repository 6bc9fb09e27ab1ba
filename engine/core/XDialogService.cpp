#include "engine/core/XDialogService.h"

#include <atomic>

namespace mv {

namespace {

class HeadlessDialogs final : public XDialogService {
public:
    bool OpenFile(XFileDialog&) override { return false; }
    bool SaveFile(XFileDialog&) override { return false; }
    bool Confirm(const std::string&) override { return false; }
};

HeadlessDialogs headless;
std::atomic<XDialogService*> installed{nullptr};

} // namespace

XDialogService& Dialogs() {
    XDialogService* service = installed.load();
    return service ? *service : headless;
}

XDialogService* SetDialogService(XDialogService* service) {
    return installed.exchange(service);
}

} // namespace mv
