#pragma once

#include <QRect>

// Window layouts are given in twips, 1/1440 inch; 15 twips make one pixel at
// 96 dots per inch.
constexpr int px(int twips)
{
    return (twips * 2 + 15) / 30;  // nearest pixel, halves up
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}
