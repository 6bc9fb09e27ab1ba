// A page of toolkit controls as the editor pages are built: columns of a section header followed
// by slider rows with a combo and a button now and then, laid out with the settings' metrics
// (columns ControlWidth wide, 4 pixels apart). The golden pictures and the paint benchmark use it.
#pragma once

#include "gui/EditorSettings.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"

#include <memory>
#include <string>
#include <vector>

namespace guitest {

struct SampleBindings {
    std::vector<std::unique_ptr<mv::XParamSlider>> sliders;
    std::vector<std::unique_ptr<mv::XParamCombo>> combos;
    std::vector<std::unique_ptr<mv::XParamButton>> buttons;
};

inline const char* kWaveItems = "Off#0\rSaw#1\rSquare#2\rTriangle#3\rSine#4\rNoise#5\rSample#6";

// Fills the page with columns down to the given height. Every control binds to one of the
// record's cells, so a refresh reads real fields.
template <class Record>
void BuildEditorPage(ui::Control& page, int height, Record& record, mv::IToolkitEngine& engine,
                     SampleBindings& out) {
    const mv::XEditorSettings& s = mv::EditorSettings();
    const int columnStep = s.ControlWidth + 4;
    int n = 0;
    for (int x = 4; x + s.ControlWidth <= page.width(); x += columnStep) {
        int y = 4;
        auto* header = new mv::XSection(&page, x, y);
        header->Caption = " Column " + std::to_string(x / columnStep + 1);
        y += header->height();
        for (;; ++n) {
            if (n % 6 == 4) {
                if (y + s.LabelHeight + s.ComboHeight + 3 > height) break;
                auto c = std::make_unique<mv::XParamCombo>(&page, "Wave", x, y, kWaveItems);
                c->Synthesizer = &engine;
                c->Offset = -1;
                c->SetValue(n % 7);
                y += c->BlockHeight;
                out.combos.push_back(std::move(c));
            } else if (n % 6 == 5) {
                if (y + s.ButtonHeight > height) break;
                auto b = std::make_unique<mv::XParamButton>(&page, "Sync " + std::to_string(n), x, y);
                b->Synthesizer = &engine;
                b->setWidth(s.ControlWidth);
                b->SetState(n % 4 == 1);
                y += b->height() + 2;
                out.buttons.push_back(std::move(b));
            } else {
                auto probe = s.EditHeight + 1 + s.SliderHeight;
                if (y + probe > height) break;
                auto sl = std::make_unique<mv::XParamSlider>(&page, "Cutoff " + std::to_string(n), x, y, 0.0,
                                                             127.0);
                sl->Synthesizer = &engine;
                sl->Offset = 0;
                sl->BindRecord(&record, nullptr);
                sl->SetValue(false, false, float((n * 37) % 128), 0);
                y += sl->BlockHeight;
                out.sliders.push_back(std::move(sl));
            }
        }
    }
}

} // namespace guitest
