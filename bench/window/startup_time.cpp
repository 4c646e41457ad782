// The game's start against the floor of any SDL2 program, side by side in one
// run: from starting the process to its first frame in its window, polled
// from the X server as fast as it answers, the two programs taking turns so
// that the machine's load falls on both alike. Then the game's peak resident
// memory once its title screen has run for a while. Nothing in the game is
// instrumented.
//
//   zendorak_startup GAME FLOOR [STARTS]   21 starts of each unless told;
//                                          needs a display (Xvfb will do)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int defaultStarts = 21;
constexpr double giveUpMs = 10000.0;
constexpr auto titleRunTime = std::chrono::milliseconds(1500);

[[noreturn]] void die(const std::string& message) {
    static_cast<void>(std::fprintf(stderr, "zendorak_startup: %s\n", message.c_str()));
    std::exit(2);
}

int ignoreErrors(Display* /*display*/, XErrorEvent* /*error*/) {
    return 0;  // the window may vanish between two requests
}

std::optional<Window> findNamedWindow(Display* display, Window parent) {
    Window root = 0;
    Window ancestor = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &ancestor, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::string_view(name) == "Zendorak") {
                found = children[i];
            }
            XFree(name);
        }
        if (!found) {
            found = findNamedWindow(display, children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Any lit pixel where the game's title "ZENDORAK" stands (x 288..351, y 5..12);
// the floor fills its whole window white.
bool frameShown(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return false;
    }
    XImage* image = XGetImage(display, window, 288, 5, 64, 8, AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr) {
        return false;
    }
    bool lit = false;
    for (int y = 0; y < 8 && !lit; ++y) {
        for (int x = 0; x < 64 && !lit; ++x) {
            lit = (XGetPixel(image, x, y) & 0xFFFFFFU) != 0;
        }
    }
    XDestroyImage(image);
    return lit;
}

// The process's peak resident memory so far, from the kernel's own count.
long peakResidentKb(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

struct Start {
    double firstFrameMs = -1.0;
    long peakKb = -1;
};

void waitForNoWindow(Display* display) {
    // The server drops a stopped program's window only once it notices the
    // client gone; until then a search could find the old one.
    for (int wait = 0; findNamedWindow(display, DefaultRootWindow(display)); ++wait) {
        if (wait == 500) {
            die("a window named Zendorak is open already");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Start timeStart(Display* display, const char* program, bool measureMemory) {
    waitForNoWindow(display);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        die("cannot fork");
    }
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    auto elapsedMs = [&start] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    Start result;
    while (elapsedMs() < giveUpMs) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            die(std::string(program) + " ended before its first frame showed");
        }
        // Searched anew each time: SDL may replace its first window.
        const std::optional<Window> window = findNamedWindow(display, DefaultRootWindow(display));
        if (window && frameShown(display, *window)) {
            result.firstFrameMs = elapsedMs();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (result.firstFrameMs >= 0.0 && measureMemory) {
        std::this_thread::sleep_for(titleRunTime);
        result.peakKb = peakResidentKb(child);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (result.firstFrameMs < 0.0) {
        die(std::string(program) + " showed no frame within 10 s");
    }
    return result;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle]
                                   : (samples[middle - 1] + samples[middle]) / 2.0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3 || argc > 4) {
        die("usage: zendorak_startup GAME FLOOR [STARTS]");
    }
    const int starts = argc == 4 ? std::atoi(argv[3]) : defaultStarts;
    if (starts < 1) {
        die("STARTS must be at least 1");
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        die("cannot open the display");
    }
    XSetErrorHandler(ignoreErrors);
    std::vector<double> game;
    std::vector<double> floor;
    std::vector<double> peaksMb;
    for (int run = 0; run < starts; ++run) {
        const Start bare = timeStart(display, argv[2], false);
        const Start full = timeStart(display, argv[1], true);
        floor.push_back(bare.firstFrameMs);
        game.push_back(full.firstFrameMs);
        peaksMb.push_back(static_cast<double>(full.peakKb) / 1024.0);
        std::printf("start %2d: floor %6.1f ms   game %6.1f ms   game's peak memory %5.1f MB\n",
                    run + 1, bare.firstFrameMs, full.firstFrameMs, peaksMb.back());
    }
    XCloseDisplay(display);
    const double gameMedian = median(game);
    const double floorMedian = median(floor);
    std::printf("first frame, median of %d starts: floor %.1f ms, game %.1f ms: %.2f x the floor\n",
                starts, floorMedian, gameMedian, gameMedian / floorMedian);
    std::printf("fastest start: floor %.1f ms, game %.1f ms\n",
                *std::min_element(floor.begin(), floor.end()),
                *std::min_element(game.begin(), game.end()));
    std::printf("game's peak resident memory on the title screen: median %.1f MB, max %.1f MB\n",
                median(peaksMb), *std::max_element(peaksMb.begin(), peaksMb.end()));
    return 0;
}
