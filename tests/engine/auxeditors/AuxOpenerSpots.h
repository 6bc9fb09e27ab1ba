#pragma once
// Where the sound editor's openers of the auxiliary windows sit in its window (multi mode, Scale
// 100): the X11 test clicks them from outside the library, and an offscreen test checks that each
// spot still lands on its control.
namespace auxspots {

struct Spot {
    int X, Y;
};

// The pages the openers stand on (Osc/Main, Env/Main).
constexpr int kOscPage = 9, kEnvPage = 14;
// The page bar: buttons 71 pixels wide and 2 apart from x = 1, the first for page 9 (Osc/Main).
constexpr Spot PageButton(int page) {
    return {1 + (page - 9) * 73 + 35, 10};
}
// Patch/FX, the page shown at the first open: the "Control" header (the multi editor; the right
// button's menu holds the tuning editor) and the "Browser" command (Alt: the touch pad).
constexpr Spot kControlHeader{1126, 233};
constexpr Spot kBrowserCommand{1126, 476};
// Osc/Main: the "Contours" command beside the AuxOsc header.
constexpr Spot kContoursCommand{272, 520};
// Env/Main: the "Env #1" header.
constexpr Spot kEnv1Header{40, 29};

} // namespace auxspots
