/*
 * Builds a window of sample controls whose actions report to one status line. The constructor
 * creates the top bar, the status bar, the left column and the right page in that order, then
 * starts the timer. Each tick recomputes levels_ and invalidates the meter, whose paint handler
 * reads them back. The handlers keep pointers and references to controls created here, so those
 * controls must live as long as the handlers can run.
 */
#include "tools/uidemo/DemoForm.h"

#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScrollBox.h"

#include <cmath>
#include <string>

namespace uidemo {

using namespace ui;

namespace {
constexpr Color kWindow = 0x202020, kFont = 0x12EA40, kFrame = 0x505050, kSlide = 0x20D080,
                kSlider = 0xFF4040, kEdit = 0x22D6F6;
} // namespace

DemoForm::DemoForm(Application& app) : Form(&app), app_(app) {
    setCaption("Mervalunda window layer");
    setBounds(120, 80, 640, 420);
    setMinSize({480, 320});
    keyPreview = true;
    // The handlers set up in buildTop use status_, which is still null at this point; that works
    // because they read it only when clicked. meter_, in turn, must be set before the timer is
    // enabled.
    buildTop();
    status_ = &add<StatusBar>();
    status_->setSimpleText(" Dolvane Mervalunda Synthesizer. ");
    buildLeft();
    buildRight();
    timer_ = std::make_unique<Timer>(&app);
    timer_->setInterval(100);
    timer_->onTimer = [this] {
        ++ticks_;
        // Each level swings between 0.05 and 0.95, with neighbouring bars one radian apart. At
        // 0.15 radians a tick, a full swing takes about 42 ticks, or 4.2 seconds. Until the first
        // tick the meter shows the starting values from the header.
        for (int i = 0; i < 8; ++i) levels_[i] = 0.5f + 0.45f * std::sin(float(ticks_) * 0.15f + float(i));
        meter_->invalidate();
    };
    timer_->setEnabled(true);
    onKeyDown = [this](int& key, ShiftState s) {
        if (key == 'M' && (s & shift::Alt)) {
            menu_.popup(app_, toScreen({20, 30}));
            // The key comes in by reference, so setting it to 0 lets the caller see that the
            // shortcut was used.
            key = 0;
        }
    };
}

void DemoForm::buildTop() {
    auto& bar = add<Panel>();
    bar.setHeight(22);
    bar.setAlign(Align::Top);
    // The position in this list is also the case number in the click handler below, so a caption
    // moved or inserted here needs the cases renumbered.
    const char* captions[] = {"Load", "Save", "Slot", "Menu", "Ask", "Exit"};
    for (int i = 0; i < 6; ++i) {
        auto& b = bar.add<SpeedButton>(captions[i]);
        b.setBounds(i * 48, 0, 48, 22);
        if (i == 2) b.groupIndex = 1;
        // i is captured by value because the loop variable is gone by the time of a click. Index
        // 2, "Slot", has no case of its own and falls to default.
        b.onClick = [this, i] {
            switch (i) {
            case 0: {
                FileDialogOptions o;
                o.title = "Load Song";
                o.filter = "SekvoLab Sequence (*.seq)|*.seq|All files|*.*";
                o.defaultExt = "seq";
                o.mustExist = true;
                // No file is read here: the chosen name only goes to the status line, and a
                // cancelled dialog leaves that line as it was. The save case works the same way.
                if (openFileDialog(app_, o)) status_->setSimpleText(" Loaded " + o.fileName);
                break;
            }
            case 1: {
                FileDialogOptions o;
                o.title = "Save Project";
                o.filter = "Dolvane project (*.dvp)|*.dvp";
                o.defaultExt = "dvp";
                o.overwritePrompt = true;
                if (saveFileDialog(app_, o)) status_->setSimpleText(" Saved " + o.fileName);
                break;
            }
            case 3:
                // 3 * 48 is the left edge of button 3 and 22 the height of the bar, so the menu
                // opens right below its button.
                menu_.popup(app_, toScreen({3 * 48, 22}));
                break;
            case 4: {
                const int r =
                    messageDialog(app_, "MV-1: Patch modified.\rSave it?", MessageType::Confirmation,
                                  buttons::Yes | buttons::No | buttons::Cancel);
                // Any answer other than Yes or No is reported as Cancel.
                status_->setSimpleText(r == modal::Yes ? " Yes" : r == modal::No ? " No" : " Cancel");
                break;
            }
            case 5:
                close();
                break;
            default:
                break;
            }
        };
    }
    meter_ = &bar.add<PaintBox>();
    meter_->setBounds(300, 2, 240, 18);
    meter_->anchors = anchor::Left | anchor::Top;
    meter_->onPaint = [this](Canvas& c) {
        c.brush.color = colors::Black;
        c.fillRect(meter_->clientRect());
        const int w = meter_->width() / 8;
        for (int i = 0; i < 8; ++i) {
            // Bars grow upwards from the bottom edge. With a height of 18, a level of 0.5 gives 8
            // pixels, from y = 9 to 17; one pixel stays free on each side of a bar.
            const int h = int(levels_[i] * float(meter_->height() - 2));
            // The highest limit must be tested first, or a level above 0.9 would come out yellow.
            // A level of exactly 0.9 is still yellow.
            c.brush.color = levels_[i] > 0.9f   ? colors::Red
                            : levels_[i] > 0.8f ? colors::Yellow
                                                : colors::Lime;
            c.fillRect({i * w + 1, meter_->height() - 1 - h, (i + 1) * w - 1, meter_->height() - 1});
        }
    };
    auto& help = bar.add<Label>("&Alt+M: menu");
    help.setBounds(550, 3, 90, 16);
    help.showHint = true;
    help.hint = "Opens the pop-up menu";

    auto& sub = menu_.items.add("&Waveform");
    for (const char* w : {"&Saw", "S&quare", "&Triangle"}) {
        auto& item = sub.add(w);
        // item and sub refer to entries held by the menu, not to locals, so the references outlive
        // the loop; the entries must not be removed while the menu is in use.
        item.onClick = [this, &item, &sub] {
            // Checks the clicked entry and clears the others, so exactly one waveform stays
            // checked.
            for (auto& other : sub.items()) other->checked = other.get() == &item;
            status_->setSimpleText(" Waveform: " + stripPrefix(item.caption));
        };
    }
    sub.items()[0]->checked = true;
    menu_.items.add("&Init patch", [this] { status_->setSimpleText(" Init"); });
    menu_.items.addSeparator();
    menu_.items.add("&Randomize", [this] { status_->setSimpleText(" Randomize"); });
    menu_.items.add("&Locked").enabled = false;
}

// Stacks the controls with a running y: a caption takes 17 pixels, and a control its height plus a
// gap of 6. The first caption sits at 6, the name field at 23 and the next caption at 51. A
// control of another height needs its step changed too.
void DemoForm::buildLeft() {
    auto& left = add<Panel>();
    left.setWidth(200);
    left.setAlign(Align::Left);
    left.setColor(kWindow);
    left.font = FontSpec{"Arial", 9};
    // Must follow the line above, which replaces the whole font, colour included.
    left.font.color = kFont;
    int y = 6;
    auto caption = [&](const char* text) {
        auto& l = left.add<Label>(text);
        l.setBounds(6, y, 188, 16);
        y += 17;
    };
    caption("&Name");
    auto& name = left.add<Edit>();
    name.setBounds(6, y, 188, 22);
    name.setText("Init Patch");
    y += 28;
    caption("Program (digits)");
    auto& number = left.add<MaskEdit>();
    number.setEditMask("9999;1;_");
    number.setBounds(6, y, 80, 22);
    y += 28;
    caption("Category");
    list_ = &left.add<ListBox>();
    list_->setBounds(6, y, 188, 90);
    for (const char* c : {"Bass", "Lead", "Pad", "Keys", "Bell", "FX", "Drums", "Strings", "Brass", "Organ"})
        list_->addItem(c);
    list_->setItemIndex(2);
    y += 96;
    caption("Notes");
    auto& memo = left.add<Memo>();
    memo.setBounds(6, y, 188, 70);
    memo.setLines({"[Engine]", "DAWThreading=1", "Multithreading=1"});
    auto& ok = left.add<Button>("&Apply");
    ok.setBounds(6, y + 76, 90, 25);
    // The text is read at the click, so it shows what the field holds then, not "Init Patch" from
    // the start.
    ok.onClick = [this, &name] { status_->setSimpleText(" Applied: " + name.text()); };
}

void DemoForm::buildRight() {
    auto& page = add<ScrollBox>();
    page.setAlign(Align::Client);
    page.setColor(kWindow);
    page.font.color = kFont;
    // A few rows of the editor's look: caption, value, framed bar and thumb.
    for (int i = 0; i < 6; ++i) {
        auto& row = page.add<PaintBox>();
        row.setBounds(8, 8 + i * 34, 151, 32);
        const float value = 0.15f * float(i + 1);
        // value and i are copied for each row, while row refers to the control itself, so its
        // width is read afresh at each paint.
        row.onPaint = [&row, value, i](Canvas& c) {
            c.brush.style = BrushStyle::Clear;
            c.font.color = kFont;
            c.textOut(1, 0, "Level " + std::to_string(i + 1));
            c.font.color = kEdit;
            c.textOut(100, 0, std::to_string(int(value * 100)) + " %");
            // The brush was clear for the two texts and must be solid again before the fills
            // below.
            c.brush.style = BrushStyle::Solid;
            const Rect bar{0, 16, row.width(), 32};
            c.brush.color = kWindow;
            c.fillRect(bar);
            // The bar is 151 wide, so 15 % gives int(0.15 * 149) = 22. The thumb then spans 19 to
            // 26 and is drawn last, over the fill and the frame.
            const int x = int(value * float(row.width() - 2));
            c.brush.color = kSlide;
            c.fillRect({2, bar.top + 2, x, bar.bottom - 2});
            c.brush.color = kFrame;
            c.frameRect(bar);
            c.pen.color = kWindow;
            c.brush.color = kSlider;
            c.rectangle({x - 3, bar.top, x + 4, bar.bottom});
        };
    }
    auto& shapes = page.add<Panel>();
    shapes.setBounds(180, 8, 220, 110);
    shapes.framed = true;
    shapes.frameColor = kFrame;
    auto& r = shapes.add<Shape>(Shape::Kind::RoundRect);
    r.setBounds(8, 8, 60, 40);
    r.brush.color = kSlide;
    auto& e = shapes.add<Shape>(Shape::Kind::Ellipse);
    e.setBounds(80, 8, 60, 40);
    e.brush.color = kSlider;
    auto& lines = shapes.add<PaintBox>();
    lines.setBounds(150, 8, 60, 94);
    lines.onPaint = [](Canvas& c) {
        c.pen.color = kEdit;
        c.polyline({{0, 90}, {15, 10}, {30, 70}, {45, 30}, {59, 50}});
        // Set after the curve is drawn, so only the grid lines at y = 10, 30, 50, 70 and 90 are
        // dotted.
        c.pen.style = PenStyle::Dot;
        c.pen.color = kFrame;
        for (int y = 10; y < 94; y += 20) c.line({0, y}, {60, y});
    };
    auto& text = shapes.add<Label>("Shapes, lines, dotted pen");
    text.setBounds(8, 60, 140, 40);
    text.wordWrap = true;
    text.font.color = kFont;
}

} // namespace uidemo
