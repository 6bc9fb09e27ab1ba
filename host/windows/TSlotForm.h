#pragma once
// The window of an effect slot's plug-in editor: one native child that the editor opens in.
// Closing it only hides it; it lives until the slot is unloaded.
#include "platform/ui/Form.h"
#include "platform/ui/NativeHost.h"

#include <cstdint>

namespace dv {

struct SlotWindowModel;
class TParameterList;
class TVstPlugin;

class TSlotForm final : public ui::Form {
public:
    TSlotForm(ui::Application* app, int32_t slot);
    int32_t Slot() const { return slot_; }
    ui::NativeHost* Panel = nullptr;
    // The generic editor of a plug-in without its own (made on first use).
    TParameterList* Generic = nullptr;
    TParameterList& MakeGeneric(TVstPlugin& plugin);
    // The window's place, size, caption and visibility from the model; generic: the plug-in has no
    // editor of its own.
    void Apply(const SlotWindowModel& model, bool generic);

private:
    int32_t slot_;
};

} // namespace dv
