// The online game's own screens and lines, drawn in the game's font between
// passes of the frame loop, leaving the drawing colour as the game had it.
#pragma once

#include <initializer_list>
#include <string_view>

// A whole screen of centred lines, as while connecting or at an end.
void drawOnlinePanel(std::initializer_list<std::string_view> lines);

// One line on a black band across the middle of the last frame shown, as
// while waiting for the other player.
void drawOnlineBanner(std::string_view line);

// A line under the result screen's own, in its place and colour, drawn into
// the frame before it is shown.
void drawResultScreenLine(std::string_view line);
