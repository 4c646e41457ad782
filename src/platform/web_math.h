// cos and sin as the desktop build's C library gives them. The browser's C
// library rounds them differently in the last bit for some of the game's
// whole-degree angles, which now and then moves a shot or a barrel end by a
// pixel; the web build answers the game's cos and sin with these instead.
#pragma once

// For the radians of a whole number of degrees from 0 to 360, worked out as
// the game does (degrees * pi / 180), the desktop's values to the last bit;
// for any other angle the nearest double to the true value.
double desktopCosine(double radians);
double desktopSine(double radians);
