// SPDX-License-Identifier: MIT
#pragma once
// The window as it was designed, in pixels at 96 dots per inch: each toolkit
// scales it for its screen. Also the names screen readers give the controls.
#include "i18n/marker.h"

#include <array>

namespace tavo::design {

struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};
struct TSize {
    int width = 0;
    int height = 0;
};
struct TRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline constexpr const char* kFormCaption = "Form1";
// The frame's top-left corner when the window opens.
inline constexpr TPoint kFormPosition{192, 107};
// With an ordinary frame the window is 696 x 302.
inline constexpr TSize kClient{688, 268};
inline constexpr TSize kFramed{696, 302};
// Both boxes are docked to the top: they follow the width and keep their heights.
inline constexpr int kMemo1Height = 121;
inline constexpr int kMemo2Height = 104;
// The buttons' right and bottom edges, with a little room: the smallest client size
// that shows all three.
inline constexpr TSize kMinimumClient{659 + 5, 265 + 3};
inline constexpr int kFontPoints = 8; // "MS Sans Serif"

struct TButton {
    const char* name;
    const char* caption;
    TRect place;
};
// In tab order (encrypt, exit, decrypt); from left to right they read 解密, 加密, 退出.
inline constexpr std::array<TButton, 3> kButtons{{
    {"Button1", "加密", {488, 240, 75, 25}},
    {"Button2", "退出", {584, 240, 75, 25}},
    {"Button3", "解密", {400, 240, 75, 25}},
}};

// Where the status line stands: left of the buttons, under the boxes.
inline constexpr TRect kStatusStrip{8, 228, 384, 38};
// The link to the whole status text where the strip shows only its start, and the
// title of what it opens. These and the names and descriptions below are English,
// marked for the catalogue: the windows show them translated.
inline constexpr const char* kStatusDetailsLink = N_("Details…");
inline constexpr const char* kStatusDetailsTitle = N_("Status");

// What screen readers say of each control; the title stays "Form1", and the
// buttons are named by their captions, which stand as they are in every language.
struct TDescription {
    const char* control; // a button's name above, "Form1", "Memo1", "Memo2", "StatusLabel",
                         // "StatusLink" (the link to the whole status text)
    const char* name;
    const char* description;
};
inline constexpr std::array<TDescription, 8> kDescriptions{{
    {"Form1", "tavocrypt", N_("Encrypt and decrypt texts")},
    {"Memo1", N_("Input"), N_("Text to encrypt or decrypt")},
    {"Memo2", N_("Output"), N_("Result")},
    {"StatusLabel", N_("Status"), N_("Status")},
    {"StatusLink", N_("Details"), N_("Show the whole status text")},
    {"Button1", "加密", N_("Encrypt the upper box into the lower box")},
    {"Button3", "解密", N_("Decrypt the upper box into the lower box")},
    {"Button2", "退出", N_("Close the window")},
}};
const TDescription& DescriptionOf(const char* control);

// Where a window whose frame would stand at window's top-left opens: there when it
// fits on the available part of the screen, else moved left and up onto it.
TPoint PlaceOnScreen(const TRect& window, const TRect& available);

} // namespace tavo::design
