// Every control a page shows can be clicked: in both engine modes, on every page (the wavetable
// pages too) and in each of its views, the point in the middle of every shown, enabled control lies
// inside the editor window, which fits a 1280 x 800 screen, and a mouse there reaches that control
// through the window's own hit testing, not a caption or a neighbour laid over it.
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XSection.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;

std::string Describe(const ui::Control& c) {
    std::ostringstream out;
    if (auto* l = dynamic_cast<const mv::XLabel*>(&c))
        out << "label \"" << l->Caption << "\"";
    else if (auto* s = dynamic_cast<const mv::XSection*>(&c))
        out << "section \"" << s->Caption << "\"";
    else if (auto* b = dynamic_cast<const mv::XButton*>(&c))
        out << "button \"" << b->Caption << "\"";
    else
        out << "control";
    // The nearest caption above it names a combo, a slider or a field.
    const ui::Point at = c.toForm({0, 0});
    out << " at " << at.x << "," << at.y << " " << c.width() << "x" << c.height();
    return out.str();
}

// The shown, enabled controls with nothing shown inside them, in the window's tree, that take
// input: captions and section headers are left out (header buttons stand in their right half by
// design; a header is clicked beside them).
void Leaves(ui::Control& c, std::vector<ui::Control*>& out) {
    bool inner = false;
    for (ui::Control* child : c.children())
        if (child->visible() && child->enabledInTree()) {
            inner = true;
            Leaves(*child, out);
        }
    if (!inner && c.width() > 0 && c.height() > 0 && dynamic_cast<mv::XLabel*>(&c) == nullptr)
        out.push_back(&c);
}

// What a mouse at p reaches, as the window sees it.
ui::Control* Under(EditorEnv& env, ui::Point p) {
    ui::Control* reached = nullptr;
    auto before = env.form->onMouseOver;
    env.form->onMouseOver = [&](ui::Control* under) { reached = under; };
    env.backend->mouseMove(*env.form, p);
    env.pump();
    env.form->onMouseOver = before;
    return reached;
}

bool Within(const ui::Control* reached, const ui::Control* c) {
    for (; reached != nullptr; reached = reached->parent())
        if (reached == c) return true;
    return false;
}

// The faults of the page shown now: controls out of the window or under another.
std::vector<std::string> Unreachable(EditorEnv& env) {
    std::vector<ui::Control*> leaves;
    Leaves(*env.form, leaves);
    std::vector<std::string> faults;
    const int w = env.form->width(), h = env.form->height();
    for (ui::Control* c : leaves) {
        const ui::Point p = c->toForm({c->width() / 2, c->height() / 2});
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) {
            faults.push_back(Describe(*c) + " lies outside the window");
            continue;
        }
        ui::Control* reached = Under(env, p);
        if (!Within(reached, c))
            faults.push_back(Describe(*c) + " is covered by " + (reached ? Describe(*reached) : "nothing"));
    }
    return faults;
}

void ExpectEveryPageReachable(const std::string& engine) {
    EditorEnv env(engine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    EXPECT_LE(f.width(), 1280);
    EXPECT_LE(f.height(), 800);
    vst::ERect* rect = nullptr;
    env.editor->getRect(&rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(f.width(), rect->right - rect->left);
    EXPECT_EQ(f.height(), rect->bottom - rect->top);
    // The wavetable pages come with their mode: a click on the "Osc" header where the part
    // selectors stand in the multi mode, from the start in the single-engine mode.
    if (!f.WavetableMode) f.ToggleWavetableMode();
    for (int w = 1; w <= 4; ++w) f.ShowWavetablePage(w);
    env.pump();
    for (int page = mv::WT1Page; page < mv::WT1Page + 4; ++page)
        ASSERT_FALSE(f.PageControls[size_t(page)].empty()) << mv::EditorPageNames[page];
    for (int page = 0; page < mv::kEditorPages; ++page) {
        if (f.PageContainers[size_t(page)] == nullptr || f.PageControls[size_t(page)].empty()) continue;
        for (const uint8_t view : {0, 1, 2}) {
            SCOPED_TRACE(std::string(mv::EditorPageNames[page]) + " view " + std::to_string(view));
            f.PageView = view;
            f.AppliedView[size_t(page)] = 0xFF;
            f.ShowContainer(page);
            env.pump();
            for (const std::string& fault : Unreachable(env)) ADD_FAILURE() << fault;
        }
    }
}

TEST(EditorClickReach, EveryControlOfEveryPageAndViewInTheMultiMode) {
    ExpectEveryPageReachable(edtest::kMultiEngine);
}

TEST(EditorClickReach, EveryControlOfEveryPageAndViewInTheSingleEngineMode) {
    ExpectEveryPageReachable({});
}

} // namespace

// A host sizes its window from the rectangle it reads before the first open: the window the open
// builds has that size in both modes and at every density, the wavetable pages' settings row
// counted whether those pages are built at the open (single-engine mode) or at their first click.
TEST(EditorClickReach, TheRectangleReadBeforeTheFirstOpenIsTheWindows) {
    for (const std::string& engine : {std::string(), edtest::kMultiEngine})
        for (const int ppi : {96, 144, 192}) {
            SCOPED_TRACE(engine + " at " + std::to_string(ppi) + " ppi");
            EditorEnv env(engine + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\n", nullptr, ppi);
            ASSERT_NE(env.form, nullptr);
            vst::ERect* rect = nullptr;
            env.editor->getRect(&rect);
            ASSERT_NE(rect, nullptr);
            const vst::ERect before = env.RectBeforeOpen;
            EXPECT_EQ(before.right - before.left, rect->right - rect->left);
            EXPECT_EQ(before.bottom - before.top, rect->bottom - rect->top);
            EXPECT_EQ(env.form->height(), before.bottom - before.top);
            EXPECT_EQ(env.form->width(), before.right - before.left);
        }
}
