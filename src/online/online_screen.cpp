// Panels and banners. The game's frames draw some texts in whatever colour is
// current, so the colour is put back after every online line.
#include "online/online_screen.h"

#include "core/graphics.h"

namespace {

// Glyphs are taken as 8 pixels square: centredX measures eight pixels a character, and the banner
// centres its text with half of that.
constexpr int glyphSize = 8;
constexpr int lineSpacing = 16;
constexpr Colour panelColour = 0xFFFFFF00;  // the yellow of the sparks
constexpr Colour bandColour = 0xFF000000;
constexpr std::uint64_t redrawEveryMs = 250;

// A 10-character line is 80 pixels wide and starts (screenWidth - 80) / 2 from the left; a line as
// wide as the screen or wider starts at 0.
float centredX(std::string_view line) {
    const int width = static_cast<int>(line.size()) * glyphSize;
    const int left = width < screenWidth ? (screenWidth - width) / 2 : 0;
    return static_cast<float>(left);
}

// Draws when the words changed or at least redrawEveryMs has passed: the same words again 100 ms
// after the last drawing are skipped, at 250 ms they are drawn. On drawing, `last` and `shown`
// both take the words and the time is kept.
bool shouldDraw(OnlineLines& last, std::string& shown, std::uint64_t nowMs,
                const std::string& words) {
    if (words == last.drawn && nowMs - last.drawnMs < redrawEveryMs) {
        return false;
    }
    last.drawn = words;
    shown = words;
    last.drawnMs = nowMs;
    return true;
}

}  // namespace

void drawOnlinePanel(std::initializer_list<std::string_view> lines) {
    const Colour gameColour = currentColour();
    lockScreen();
    clearScreen();
    // Centres the block: three lines start 24 pixels above the middle.
    int y = screenHeight / 2 - static_cast<int>(lines.size()) * lineSpacing / 2;
    setColour(panelColour);
    for (std::string_view line : lines) {
        drawText(centredX(line), static_cast<float>(y), line);
        y += lineSpacing;
        // Only the first line is in panelColour; every later line is white.
        setColour(white);
    }
    unlockScreen();
    setColour(gameColour);
}

void drawOnlineBanner(std::string_view line) {
    const Colour gameColour = currentColour();
    lockScreen();
    // The band is 32 rows, from 16 above the middle to 16 below. It is drawn over whatever is on
    // screen, since nothing clears it first.
    const int top = screenHeight / 2 - lineSpacing;
    for (int y = top; y < top + 2 * lineSpacing; ++y) {
        drawLine(0, static_cast<float>(y), screenWidth - 1, static_cast<float>(y), bandColour);
    }
    setColour(panelColour);
    // Puts the 8-pixel glyphs' middle on the band's middle row: top + 16 - 4.
    const int textTop = top + lineSpacing - glyphSize / 2;
    drawText(centredX(line), static_cast<float>(textTop), line);
    unlockScreen();
    setColour(gameColour);
}

// Takes no lock and sets no colour, so it draws in whatever colour is current, into the frame
// being built.
void drawResultScreenLine(std::string_view line) {
    constexpr float resultLineX = 5;
    constexpr float belowResultLineY = 100;
    drawText(resultLineX, belowResultLineY, line);
}

void showOnlinePanel(OnlineLines& last, std::string& shown, std::uint64_t nowMs,
                     std::initializer_list<std::string_view> lines) {
    std::string words;
    // Ending each line with a newline keeps two panels whose lines join into the same letters from
    // comparing as equal.
    for (std::string_view line : lines) {
        words.append(line).append("\n");
    }
    if (shouldDraw(last, shown, nowMs, words)) {
        drawOnlinePanel(lines);
    }
}

void showOnlineBanner(OnlineLines& last, std::string& shown, std::uint64_t nowMs,
                      const std::string& line) {
    if (shouldDraw(last, shown, nowMs, line)) {
        drawOnlineBanner(line);
    }
}
