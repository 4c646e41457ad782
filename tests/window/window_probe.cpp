// The real-window tests' eyes and the one hand xdotool lacks. It reads the
// game window's pixels straight from the X server, reads lines and texts out
// of them and sends the window manager's close request. (The start-up is
// timed by bench/window/zendorak_startup.)
//
//   window_probe serve            answers commands on standard input, one line each
//
// The commands `serve` takes, one a line; each answer is one line, or one
// starting "error: " that says what went wrong:
//
//   watch WINDOW                  the window the other commands look at
//   capture                       takes the window's picture; answers its width and height
//   pixel X Y                     the pixel as rrggbb
//   count X0 Y0 X1 Y1 KIND        matching pixels in the rectangle
//   digest X0 Y0 X1 Y1            a hash of the rectangle's pixels
//   text X Y LENGTH KIND          the text in LENGTH cells of the game's font
//   aim                           the aiming lines: angle, power and pivot, or none
//   health                        both health bars' lengths
//   save PATH                     the picture as a binary PPM, for a developer to look at
//   keep                          keeps the picture, for sharp to compare with
//   sharp                         checks the picture, in full screen, against the kept
//                                 640 x 480 one: the largest 4:3 area, black around it,
//                                 every game pixel there and all of one size
//   close                         asks the window to close, as its button does
//
// All but watch, capture and close read the latest picture, so the checks on
// one picture all see the same frame. Rectangles include both corners. KIND is
// "lit" (anything but black), a colour class ("white", "red", "green",
// "blue", "yellow", "grey", "magenta", each with a little tolerance) or an
// exact "#rrggbb". The game draws its texts and lines in full 0xFF colours,
// while the world picture reaches the screen through the additive copy and
// tops out at 254, so "#ffffff" tells a text pixel from a white wall and
// "#ff0000" the barrel from a red roof.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/font8x8.h"

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    [[nodiscard]] Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

struct Rect {
    int x0;
    int y0;
    int x1;
    int y1;
};

// What `serve` answers as "error: ..." before it reads the next command.
struct ProbeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "window_probe: %s\n", message.c_str());
    std::exit(2);
}

int toInt(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
        throw ProbeError("not a number: " + text);
    }
    return static_cast<int>(value);
}

// X reports a failed request through this handler, after the call that made
// it has returned; the probe counts them and looks after each request.
int errorsSeen = 0;

int countError(Display* /*display*/, XErrorEvent* /*error*/) {
    ++errorsSeen;
    return 0;
}

// How to take one channel out of a true-colour pixel, scaled to 0..255
// whatever the mask's width.
struct ChannelMask {
    unsigned long mask;
    int shift;
    unsigned long maximum;

    explicit ChannelMask(unsigned long bits)
        : mask(bits),
          shift(bits == 0 ? 0 : std::countr_zero(bits)),
          maximum(bits == 0 ? 1 : bits >> shift) {}

    [[nodiscard]] int of(unsigned long pixel) const {
        const unsigned long value = (pixel & mask) >> shift;
        return static_cast<int>(maximum == 255 ? value : value * 255 / maximum);
    }
};

// The window's whole picture as the X server holds it. Only true-colour
// visuals occur here (Xvfb's 24-bit screens).
Capture captureWindow(Display* display, Window window) {
    errorsSeen = 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || errorsSeen != 0) {
        throw ProbeError("the window is gone");
    }
    if (attributes.map_state != IsViewable) {
        throw ProbeError("the window is not on the screen");
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || errorsSeen != 0) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        throw ProbeError("the X server gave no picture of the window");
    }
    const ChannelMask red(image->red_mask);
    const ChannelMask green(image->green_mask);
    const ChannelMask blue(image->blue_mask);
    Capture capture{image->width, image->height,
                    std::vector<Rgb>(static_cast<std::size_t>(image->width) * image->height)};
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            capture.pixels[static_cast<std::size_t>(y) * capture.width + x] = {
                red.of(pixel), green.of(pixel), blue.of(pixel)};
        }
    }
    XDestroyImage(image);
    return capture;
}

// Binary PPM: nothing but a short header and the RGB bytes, which any image
// viewer (or ImageMagick's convert) opens.
void savePicture(const Capture& capture, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << capture.width << ' ' << capture.height << "\n255\n";
    for (const Rgb& pixel : capture.pixels) {
        const std::array<char, 3> bytes{static_cast<char>(pixel.red),
                                        static_cast<char>(pixel.green),
                                        static_cast<char>(pixel.blue)};
        file.write(bytes.data(), bytes.size());
    }
    if (!file.flush()) {
        throw ProbeError("cannot write " + path);
    }
}

bool near(int value, int target) {
    constexpr int tolerance = 48;
    return std::abs(value - target) <= tolerance;
}

// A KIND of the commands, read once per command and not once per pixel: a
// poll of the whole screen looks at some 300,000 of them.
struct ColourKind {
    enum class Test : std::uint8_t { Lit, Exact, Near } test;
    Rgb colour;
};

ColourKind kindOf(std::string_view kind) {
    if (kind == "lit") {
        return {ColourKind::Test::Lit, {}};
    }
    if (kind.size() == 7 && kind[0] == '#') {
        const unsigned long value = std::strtoul(std::string(kind.substr(1)).c_str(), nullptr, 16);
        return {ColourKind::Test::Exact,
                {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                 static_cast<int>(value & 0xFF)}};
    }
    struct ColourClass {
        std::string_view name;
        Rgb colour;
    };
    constexpr std::array<ColourClass, 7> classes{{
        {"white", {255, 255, 255}},
        {"red", {255, 0, 0}},
        {"green", {0, 255, 0}},
        {"blue", {0, 0, 255}},
        {"yellow", {255, 255, 0}},
        {"grey", {128, 128, 128}},
        {"magenta", {255, 0, 255}},
    }};
    const auto* found =
        std::find_if(classes.begin(), classes.end(),
                     [kind](const ColourClass& entry) { return entry.name == kind; });
    if (found == classes.end()) {
        throw ProbeError("unknown colour kind: " + std::string(kind));
    }
    return {ColourKind::Test::Near, found->colour};
}

bool matches(const Rgb& pixel, const ColourKind& kind) {
    switch (kind.test) {
        case ColourKind::Test::Lit:
            return pixel.red != 0 || pixel.green != 0 || pixel.blue != 0;
        case ColourKind::Test::Exact:
            return pixel.red == kind.colour.red && pixel.green == kind.colour.green &&
                   pixel.blue == kind.colour.blue;
        case ColourKind::Test::Near:
            break;
    }
    return near(pixel.red, kind.colour.red) && near(pixel.green, kind.colour.green) &&
           near(pixel.blue, kind.colour.blue);
}

// The rectangle cut down to the capture; empty (x0 > x1) when it lies outside.
Rect clip(const Capture& capture, Rect rect) {
    return {std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, capture.width - 1),
            std::min(rect.y1, capture.height - 1)};
}

struct Point {
    int x;
    int y;
};

std::vector<Point> matchingPoints(const Capture& capture, Rect rect, std::string_view name) {
    const ColourKind kind = kindOf(name);
    std::vector<Point> points;
    const Rect area = clip(capture, rect);
    for (int y = area.y0; y <= area.y1; ++y) {
        for (int x = area.x0; x <= area.x1; ++x) {
            if (matches(capture.at(x, y), kind)) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

std::string digestOf(const Capture& capture, Rect rect) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    const Rect area = clip(capture, rect);
    for (int y = area.y0; y <= area.y1; ++y) {
        for (int x = area.x0; x <= area.x1; ++x) {
            const Rgb pixel = capture.at(x, y);
            for (int value : {pixel.red, pixel.green, pixel.blue}) {
                hash = (hash ^ static_cast<std::uint64_t>(value)) * 1099511628211ULL;
            }
        }
    }
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(hash));
    return text.data();
}

// Each 8 x 8 cell is matched against the game's own glyphs; a cell that is
// no glyph reads as '?', so a smudged or shifted text never passes.
std::string textAt(const Capture& capture, int x, int y, int length, std::string_view name) {
    const ColourKind kind = kindOf(name);
    std::string text;
    for (int cell = 0; cell < length; ++cell) {
        GlyphRows rows{};
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                const int px = x + cell * 8 + column;
                const int py = y + row;
                if (px >= 0 && py >= 0 && px < capture.width && py < capture.height &&
                    matches(capture.at(px, py), kind)) {
                    rows[row] = static_cast<std::uint8_t>(rows[row] | (0x80 >> column));
                }
            }
        }
        char found = '?';
        for (char character = ' '; character <= '~'; ++character) {
            const GlyphRows* glyph = glyphFor(character);
            if (glyph != nullptr && *glyph == rows) {
                found = character;
                break;
            }
        }
        text += found;
    }
    return text;
}

double distance(Point a, Point b) {
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// The barrel is the only thing drawn in exact #ff0000 below the status bar
// (the world's reds come through the additive copy as 254), the power line
// and sparks the only things in exact #ffff00. Both lines start at the pivot,
// the yellow one drawn last and shorter (unless the power is 100, which the
// tests avoid), so the two pixels of the drawing farthest apart are the pivot,
// yellow, and the barrel's end, red. Red without yellow is the core of a shot
// in flight: no aiming lines then ("none"). Sparks near the lines may hide
// which end is which ("unclear").
// Answers the barrel's angle in whole degrees, counter-clockwise from pointing
// right as the game counts it, the power line's length in tenths of a pixel
// (0.64 pixel per point of power) and the pivot.
std::string aimOf(const Capture& capture) {
    const Rect field{0, 34, capture.width - 1, 457};
    const std::vector<Point> red = matchingPoints(capture, field, "#ff0000");
    const std::vector<Point> yellow = matchingPoints(capture, field, "#ffff00");
    if (red.empty() || yellow.empty()) {
        return "none";
    }
    std::vector<Point> all = red;
    all.insert(all.end(), yellow.begin(), yellow.end());
    Point first = all[0];
    Point second = all[0];
    int farthest = 0;  // squared, as whole numbers compare exactly
    for (const Point& a : all) {
        for (const Point& b : all) {
            const int squared = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
            if (squared > farthest) {
                farthest = squared;
                first = a;
                second = b;
            }
        }
    }
    const ColourKind powerLine = kindOf("#ffff00");
    auto isYellow = [&](Point p) { return matches(capture.at(p.x, p.y), powerLine); };
    if (isYellow(first) == isYellow(second)) {
        return "unclear";
    }
    const Point pivot = isYellow(first) ? first : second;
    const Point end = isYellow(first) ? second : first;
    // The power line: yellow pixels within a pixel of the barrel's line.
    const double barrel = distance(pivot, end);
    const double unitX = (end.x - pivot.x) / barrel;
    const double unitY = (end.y - pivot.y) / barrel;
    double powerLength = 0.0;
    for (const Point& point : yellow) {
        const double offsetX = point.x - pivot.x;
        const double offsetY = point.y - pivot.y;
        const double along = offsetX * unitX + offsetY * unitY;
        const double across = std::abs(offsetX * unitY - offsetY * unitX);
        if (across <= 1.0 && along >= 0.0 && along <= barrel) {
            powerLength = std::max(powerLength, distance(point, pivot));
        }
    }
    constexpr double degreesPerRadian = 180.0 / 3.141592653589793;
    double angle = std::atan2(-unitY, unitX) * degreesPerRadian;
    if (angle < 0.0) {
        angle += 360.0;
    }
    return std::to_string(static_cast<int>(std::lround(angle)) % 360) + ' ' +
           std::to_string(static_cast<int>(std::lround(powerLength * 10.0))) + ' ' +
           std::to_string(pivot.x) + ' ' + std::to_string(pivot.y);
}

// The coloured part of each bar: red from x = 2 for player 1, blue from
// x = 538 for player 2; full health (100) is 101 pixels. The longest run over
// the bar's rows 2 to 12 counts, as a rising spark may cover a pixel or two.
std::string healthOf(const Capture& capture) {
    auto barLength = [&capture](int from, std::string_view name) {
        const ColourKind kind = kindOf(name);
        int longest = 0;
        for (int row = 2; row <= 12 && row < capture.height; ++row) {
            int length = 0;
            while (from + length < capture.width && matches(capture.at(from + length, row), kind)) {
                ++length;
            }
            longest = std::max(longest, length);
        }
        return longest;
    };
    return std::to_string(barLength(2, "#ff0000")) + ' ' +
           std::to_string(barLength(538, "#0000ff"));
}

// The same message a window manager's close button sends.
void sendClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    errorsSeen = 0;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    if (errorsSeen != 0) {
        throw ProbeError("could not send the close request to the window");
    }
}

// --- full screen's scaling ------------------------------------------------------

// Where a 640 x 480 picture should stand on a screen of this size: the
// largest 4:3 area, centred.
Rect fourByThreeArea(int width, int height) {
    const int areaWidth = width * 3 >= height * 4 ? height * 4 / 3 : width;
    const int areaHeight = width * 3 >= height * 4 ? height : width * 3 / 4;
    const int x = (width - areaWidth) / 2;
    const int y = (height - areaHeight) / 2;
    return {x, y, x + areaWidth - 1, y + areaHeight - 1};
}

bool isBlack(const Rgb& pixel) {
    return pixel.red == 0 && pixel.green == 0 && pixel.blue == 0;
}

bool sameColour(const Rgb& a, const Rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

int channelOf(const Rgb& pixel, int channel) {
    return channel == 0 ? pixel.red : channel == 1 ? pixel.green : pixel.blue;
}

// The full-screen picture seen as the game's 640 x 480: each game pixel read
// at its block's centre must be at least half that pixel, the rest being its
// neighbours blended in at an edge. Counts the game pixels that are not.
int unmatchedPixels(const Capture& frame, const Capture& full, const Rect& area, double scale,
                    std::string& first) {
    int unmatched = 0;
    for (int gy = 0; gy < frame.height; ++gy) {
        for (int gx = 0; gx < frame.width; ++gx) {
            const Rgb own = frame.at(gx, gy);
            const Rgb seen = full.at(area.x0 + static_cast<int>((gx + 0.5) * scale),
                                     area.y0 + static_cast<int>((gy + 0.5) * scale));
            bool matched = true;
            for (int channel = 0; channel < 3; ++channel) {
                int farthest = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const Rgb next = frame.at(std::clamp(gx + dx, 0, frame.width - 1),
                                                  std::clamp(gy + dy, 0, frame.height - 1));
                        farthest = std::max(
                            farthest, std::abs(channelOf(next, channel) - channelOf(own, channel)));
                    }
                }
                matched = matched && std::abs(channelOf(seen, channel) - channelOf(own, channel)) <=
                                         farthest / 2 + 2;
            }
            if (!matched && unmatched++ == 0) {
                first = "game pixel (" + std::to_string(gx) + ", " + std::to_string(gy) + ")";
            }
        }
    }
    return unmatched;
}

// The picture's width measured along one line of game pixels: for each run
// of one lit colour with two black pixels either side, whose lines either
// side carry the same pixels (so only this axis's scaling shapes it), the
// screen pixels across it are summed, each by how much of the run's colour
// it holds. Every run must measure its length times the scale, give or take
// half a pixel: nearest-neighbour scaling by 2.25 or 1.6 is a whole pixel
// out somewhere. `along` reads the game picture with the axis first.
struct RunWidths {
    int runs = 0;
    double largestError = 0.0;
    std::string worst;
};

template <typename GamePixel, typename ScreenPixel>
void measureRuns(int lines, int length, GamePixel game, ScreenPixel screen, int lineStart,
                 int runStart, double scale, const char* axis, RunWidths& widths) {
    for (int line = 1; line + 1 < lines; ++line) {
        const int screenLine = lineStart + static_cast<int>((line + 0.5) * scale);
        int first = 2;
        while (first + 2 < length) {
            const Rgb colour = game(first, line);
            int last = first;
            while (last + 1 < length && sameColour(game(last + 1, line), colour)) {
                ++last;
            }
            const bool fenced = !isBlack(colour) && last + 2 < length &&
                                isBlack(game(first - 1, line)) && isBlack(game(first - 2, line)) &&
                                isBlack(game(last + 1, line)) && isBlack(game(last + 2, line));
            bool flat = fenced;
            for (int at = first - 2; flat && at <= last + 2; ++at) {
                flat = sameColour(game(at, line - 1), game(at, line)) &&
                       sameColour(game(at, line + 1), game(at, line));
            }
            if (flat) {
                int channel = 0;
                for (int c = 1; c < 3; ++c) {
                    if (channelOf(colour, c) > channelOf(colour, channel)) {
                        channel = c;
                    }
                }
                const int from = runStart + static_cast<int>((first - 0.5) * scale);
                const int to = runStart + static_cast<int>((last + 1.5) * scale);
                double measured = 0.0;
                for (int at = from; at <= to; ++at) {
                    measured += std::min(1.0, channelOf(screen(at, screenLine), channel) /
                                                  static_cast<double>(channelOf(colour, channel)));
                }
                const double error = std::abs(measured - (last - first + 1) * scale);
                ++widths.runs;
                if (error > widths.largestError) {
                    widths.largestError = error;
                    std::ostringstream where;
                    where << axis << " run of " << last - first + 1 << " at game (" << first << ", "
                          << line << ") measures " << measured << " screen pixels";
                    widths.worst = where.str();
                }
            }
            first = last + 1;
        }
    }
}

// Compares a full-screen picture with the 640 x 480 window's picture of the
// same frame.
std::string sharpnessOf(const Capture& frame, const Capture& full) {
    if (frame.width != 640 || frame.height != 480) {
        throw ProbeError("the kept picture is " + std::to_string(frame.width) + " x " +
                         std::to_string(frame.height) + ", not the 640 x 480 window");
    }
    const Rect area = fourByThreeArea(full.width, full.height);
    const double scale = (area.x1 - area.x0 + 1) / 640.0;
    int lit = 0;
    for (int y = 0; y < full.height; ++y) {
        for (int x = 0; x < full.width; ++x) {
            const bool inside = x >= area.x0 && x <= area.x1 && y >= area.y0 && y <= area.y1;
            lit += !inside && !isBlack(full.at(x, y)) ? 1 : 0;
        }
    }
    if (lit != 0) {
        throw ProbeError(std::to_string(lit) + " pixels lit outside the 4:3 area");
    }
    std::string first;
    const int unmatched = unmatchedPixels(frame, full, area, scale, first);
    if (unmatched != 0) {
        throw ProbeError(std::to_string(unmatched) +
                         " game pixels do not match at their block's centre, first " + first);
    }
    RunWidths across;
    RunWidths down;
    measureRuns(
        frame.height, frame.width, [&frame](int x, int y) { return frame.at(x, y); },
        [&full](int x, int y) { return full.at(x, y); }, area.y0, area.x0, scale, "across", across);
    measureRuns(
        frame.width, frame.height, [&frame](int y, int x) { return frame.at(x, y); },
        [&full](int y, int x) { return full.at(x, y); }, area.x0, area.y0, scale, "down", down);
    constexpr int fewestRuns = 10;
    if (across.runs < fewestRuns || down.runs < fewestRuns) {
        throw ProbeError("too few runs to measure: " + std::to_string(across.runs) + " across, " +
                         std::to_string(down.runs) + " down");
    }
    for (const RunWidths* widths : {&across, &down}) {
        if (widths->largestError > 0.5) {
            throw ProbeError("uneven game pixels: " + widths->worst);
        }
    }
    std::ostringstream result;
    result << "scale " << scale << ", " << across.runs << " runs across and " << down.runs
           << " down within " << std::max(across.largestError, down.largestError)
           << " pixel of their size";
    return result.str();
}

// What `serve` keeps between commands.
struct Session {
    Display* display = nullptr;
    std::optional<Window> window;
    std::optional<Capture> latest;
    std::optional<Capture> kept;
};

Window watchedWindow(const Session& session) {
    if (!session.window) {
        throw ProbeError("no window to look at: send watch WINDOW first");
    }
    return *session.window;
}

const Capture& latestCapture(const Session& session) {
    if (!session.latest) {
        throw ProbeError("no picture yet: send capture first");
    }
    return *session.latest;
}

std::string answer(Session& session, const std::vector<std::string>& words) {
    const std::string& command = words[0];
    auto need = [&words, &command](std::size_t count) {
        if (words.size() != count + 1) {
            throw ProbeError(command + " takes " + std::to_string(count) + " arguments");
        }
    };
    auto rectAt = [&words](std::size_t first) {
        return Rect{toInt(words[first]), toInt(words[first + 1]), toInt(words[first + 2]),
                    toInt(words[first + 3])};
    };
    if (command == "watch") {
        need(1);
        session.window = std::strtoul(words[1].c_str(), nullptr, 0);
        session.latest.reset();
        return "ok";
    }
    if (command == "capture") {
        need(0);
        session.latest = captureWindow(session.display, watchedWindow(session));
        return std::to_string(session.latest->width) + ' ' + std::to_string(session.latest->height);
    }
    if (command == "close") {
        need(0);
        sendClose(session.display, watchedWindow(session));
        return "ok";
    }
    const Capture& capture = latestCapture(session);
    if (command == "pixel") {
        need(2);
        const int x = toInt(words[1]);
        const int y = toInt(words[2]);
        if (x < 0 || y < 0 || x >= capture.width || y >= capture.height) {
            throw ProbeError("pixel outside the picture");
        }
        const Rgb pixel = capture.at(x, y);
        std::array<char, 7> text{};
        std::snprintf(text.data(), text.size(), "%02x%02x%02x", pixel.red, pixel.green, pixel.blue);
        return text.data();
    }
    if (command == "count") {
        need(5);
        return std::to_string(matchingPoints(capture, rectAt(1), words[5]).size());
    }
    if (command == "digest") {
        need(4);
        return digestOf(capture, rectAt(1));
    }
    if (command == "text") {
        need(4);
        return textAt(capture, toInt(words[1]), toInt(words[2]), toInt(words[3]), words[4]);
    }
    if (command == "aim") {
        need(0);
        return aimOf(capture);
    }
    if (command == "health") {
        need(0);
        return healthOf(capture);
    }
    if (command == "keep") {
        need(0);
        session.kept = capture;
        return "ok";
    }
    if (command == "sharp") {
        need(0);
        if (!session.kept) {
            throw ProbeError("no picture kept: send keep first");
        }
        return sharpnessOf(*session.kept, capture);
    }
    if (command == "save") {
        need(1);
        savePicture(capture, words[1]);
        return "ok";
    }
    throw ProbeError("unknown command: " + command);
}

int serve() {
    Session session;
    session.display = XOpenDisplay(nullptr);
    if (session.display == nullptr) {
        die("cannot open the display");
    }
    XSetErrorHandler(countError);  // the window may vanish between two requests
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream stream(line);
        std::vector<std::string> words;
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue;
        }
        try {
            std::cout << answer(session, words) << std::endl;
        } catch (const ProbeError& error) {
            std::cout << "error: " << error.what() << std::endl;
        }
    }
    XCloseDisplay(session.display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc == 2) {
        return serve();
    }
    die("usage: window_probe serve");
}
