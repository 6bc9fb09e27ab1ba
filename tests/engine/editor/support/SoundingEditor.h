#pragma once
// An editor on a multi-mode part with two sounding notes, whose lock clock counts the locks taken,
// and whose registered controls a test sets as the user would (their hooks run).
#include "tests/engine/editor/support/EditorTestKit.h"

#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"

#include <gtest/gtest.h>

#include <string>

namespace edtest {

struct SoundingEditor {
    EditorEnv env{kMultiEngine};
    mv::XPatch& p = *env.form->CurrentPatch();
    mv::XMulti& part = *env.form->CurrentPart();
    int locks = 0;

    SoundingEditor() {
        env.form->LockWait.NowNs = [this] {
            ++locks;
            return int64_t(0);
        };
        env.kit().preparePart(1, true, false);
        env.kit().note(0, 60, 100, 0);
        env.kit().note(0, 64, 100, 0);
        env.kit().render();
    }
    mv::ParamBinding binding(const std::string& name) {
        const int32_t i = env.editor->GetParamIndex(name);
        return i < 0 ? mv::ParamBinding{} : env.editor->Registry.Entries()[size_t(i)].Binding;
    }
    void set(const std::string& name, double value) {
        const mv::ParamBinding& b = binding(name);
        if (b.Slider)
            b.Slider->SetValueWrite(false, true, float(value), 0);
        else if (b.Combo)
            b.Combo->SetValue(int32_t(value));
        else if (b.Button)
            b.Button->SetState(value != 0);
        else
            ADD_FAILURE() << "no control " << name;
    }
};

} // namespace edtest
