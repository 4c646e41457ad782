// The online game's own screens and lines, drawn in the game's font between
// passes of the frame loop, leaving the drawing colour as the game had it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// A whole screen of centred lines, as while connecting or at an end.
void drawOnlinePanel(std::initializer_list<std::string_view> lines);

// One line on a black band across the middle of the last frame shown, as
// while waiting for the other player.
void drawOnlineBanner(std::string_view line);

// A line under the result screen's own, in its place and colour, drawn into
// the frame before it is shown.
void drawResultScreenLine(std::string_view line);

// The online lines last drawn, and when. The same lines are drawn again only
// now and then, for a window that may have been covered.
struct OnlineLines {
    std::string drawn;
    std::uint64_t drawnMs = 0;
};

// drawOnlinePanel and drawOnlineBanner, when the words differ from `last`'s
// or were drawn long enough ago; `shown` (a report's copy of what is on
// screen) then takes the words too.
void showOnlinePanel(OnlineLines& last, std::string& shown, std::uint64_t nowMs,
                     std::initializer_list<std::string_view> lines);
void showOnlineBanner(OnlineLines& last, std::string& shown, std::uint64_t nowMs,
                      const std::string& line);
