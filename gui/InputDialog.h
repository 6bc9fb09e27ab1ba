#pragma once
// Masked input dialogs for one or more values: a plain form with a row of prompt and edit per
// value (a prompt ending in "_" keeps the next one on its row), OK and Cancel at the bottom.
// Values are texts; an element without a value is unassigned, and a prompt past the last element
// stays a plain label. Without an application on the calling thread nothing is shown and the
// answer is Cancel.
#include "platform/ui/Form.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class MaskEdit;
}

namespace mv {

using InputValues = std::vector<std::optional<std::string>>;

struct InputDialogSpec {
    std::string Caption;
    std::vector<std::string> Prompts;
    std::vector<std::string> Masks;
    std::vector<std::string> MaskOverrides; // an empty element keeps Masks[i]
    std::vector<int32_t> MaxLengths;        // elements of 0 or less set none
    std::vector<int32_t> Widths;            // elements of 0 or less keep the measured width
    int32_t MinWidth = 0;
};

// The dialog built and sized but not shown; its edits in creation order go to edits.
std::unique_ptr<ui::Form> MakeInputDialog(ui::Application& app, const InputDialogSpec& spec,
                                          const InputValues& values, std::vector<ui::MaskEdit*>& edits);
// True when closed with OK; the edits' trimmed texts are then Values[0], Values[1] ... in order.
bool InputDialog(const InputDialogSpec& spec, InputValues& values);
bool InputValue(const std::string& caption, const std::vector<std::string>& prompts,
                const std::vector<std::string>& masks, const std::vector<std::string>& maskOverrides,
                const std::vector<int32_t>& maxLengths, InputValues& values, int32_t minWidth);
// One number of up to digits digits (0 or less: 5, above 10: 10); a text that is no integer gives 0.
bool InputNumber(const std::string& caption, const std::vector<std::string>& prompts, int32_t& value,
                 int32_t digits);

} // namespace mv
