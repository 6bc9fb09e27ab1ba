#include "engine/core/XDialogService.h"

#include "gui/MsgBoxUnit.h"

#include <atomic>

namespace mv {

namespace {

// The toolkit's question box on a thread with a display; elsewhere it answers No and logs.
class DefaultDialogs final : public XDialogService {
public:
    bool OpenFile(XFileDialog&) override { return false; }
    bool SaveFile(XFileDialog&) override { return false; }
    bool Confirm(const std::string& text) override { return mv::Confirm(text); }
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
