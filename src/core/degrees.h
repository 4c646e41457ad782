// Directions of whole-degree angles, the same on every build and machine: a
// browser's C library, or another machine's, may round cos and sin of the
// same angle differently in the last bit, which moves a shot by a pixel and
// puts two screens of one online game out of step.
#pragma once

// cos and sin of degrees * pi / 180, for 0 to 360 degrees exactly as the
// desktop's C library gives them; other angles are first brought into that
// range by whole turns.
double cosDegrees(int degrees);
double sinDegrees(int degrees);
