// Starts a program and times it, from outside, to the first frame painted in
// its window, then reads its peak memory once the window has settled.
//
//   tln_first_paint [-v] <settle-ms> <program> [arguments...]
//
// Prints one line, "<first paint ms> <VmHWM KiB> <CPU ms>", on standard
// output; the last is the time the program had spent on a CPU when it had
// painted (all its threads still alive, from /proc/<pid>/task/*/schedstat).
//
// The clock starts just before the program is started. The X server tells
// this launcher of every top-level window the program creates and maps
// (SubstructureNotify on the root window), and the Damage extension tells it
// when anything is drawn into one: the first drawing into a top-level after
// it was mapped is the first paint. Nothing is polled and the program carries
// no hook. -v logs every event with its time on standard error.
//
// Exit status: 0 measured, 1 failed, 2 the window was mapped before it could
// be watched (a rare race; run again), 77 no X display or no Damage extension.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int Missed = 2;
constexpr int Skip = 77;
// A program that shows nothing within this time has failed.
constexpr double GiveUpMs = 20000;

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A window can be gone before its Damage object is made; that is no fault.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

long peakKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// A top-level window of the program's: a window the server paints its
// background into on mapping reports that as damage before its Expose, so
// only drawing after the Expose is the program's own paint.
// Time on a CPU so far, in ms, of all the program's threads still alive:
// unlike the clock it hardly moves when other work shares the machine.
double cpuMs(pid_t pid)
{
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    while (const dirent *task = readdir(dir)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + task->d_name + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            total += ns / 1e6;
    }
    closedir(dir);
    return total;
}

struct Top {
    Damage damage = 0;
    unsigned long watchedFrom = 0; // serial of the request that set the watch
    bool mapped = false;
    bool exposed = false;
};

} // namespace

int main(int argc, char *argv[])
{
    int first = 1;
    bool verbose = false;
    if (argc > first && std::strcmp(argv[first], "-v") == 0) {
        verbose = true;
        ++first;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [-v] <settle-ms> <program> [arguments...]\n", argv[0]);
        return 1;
    }
    const double settleMs = std::strtod(argv[first], nullptr);
    char **command = argv + first + 1;

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tln_first_paint: cannot open the X display\n");
        return Skip;
    }
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "tln_first_paint: the X server has no Damage extension\n");
        return Skip;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    // The program must not inherit this connection.
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double start = nowMs();
    const int spawned = posix_spawnp(&pid, command[0], &files, nullptr, command, environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        std::fprintf(
            stderr, "tln_first_paint: cannot start %s: %s\n", command[0], std::strerror(spawned));
        return 1;
    }

    std::map<Window, Top> tops;
    double paintedAt = -1;
    double paintCpu = -1;
    bool missed = false;
    Window painted = 0;
    auto log = [&](const char *what, Window w) {
        if (verbose)
            std::fprintf(stderr, "%9.3f ms  %-8s 0x%lx\n", nowMs() - start, what, w);
    };

    // Until the first paint, then for the settling time after it.
    int status = 0;
    bool exited = false;
    for (;;) {
        const double limit = paintedAt < 0 ? start + GiveUpMs : paintedAt + settleMs;
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
                const Window w = ev.xcreatewindow.window;
                log("create", w);
                if (!ev.xcreatewindow.override_redirect) {
                    // Damage first: whatever is drawn after its Expose is seen.
                    Top &top = tops[w];
                    top.damage = XDamageCreate(dpy, w, XDamageReportRawRectangles);
                    top.watchedFrom = NextRequest(dpy);
                    XSelectInput(dpy, w, ExposureMask);
                }
            } else if (ev.type == MapNotify && ev.xmap.event == root) {
                log("map", ev.xmap.window);
                auto top = tops.find(ev.xmap.window);
                if (top != tops.end()) {
                    top->second.mapped = true;
                    // Mapped before the watch was set: its Expose went by unseen.
                    if (ev.xmap.serial < top->second.watchedFrom)
                        missed = true;
                }
            } else if (ev.type == Expose && ev.xexpose.count == 0) {
                log("expose", ev.xexpose.window);
                auto top = tops.find(ev.xexpose.window);
                if (top != tops.end() && top->second.mapped)
                    top->second.exposed = true;
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.event == root) {
                tops.erase(ev.xdestroywindow.window);
            } else if (ev.type == damageEvent + XDamageNotify) {
                const auto &d = reinterpret_cast<const XDamageNotifyEvent &>(ev);
                log("damage", d.drawable);
                auto top = tops.find(d.drawable);
                if (paintedAt < 0 && top != tops.end() && top->second.exposed) {
                    paintedAt = nowMs();
                    paintCpu = cpuMs(pid);
                    painted = d.drawable;
                    // Later frames are of no interest.
                    XDamageDestroy(dpy, top->second.damage);
                }
            }
        }
        XFlush(dpy);
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (missed)
            break;
        const double left = limit - nowMs();
        if (left <= 0)
            break;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        // Wake now and then to notice a program that has ended.
        const int wait = static_cast<int>(left < 50 ? left + 1 : 50);
        if (poll(&fd, 1, wait) < 0 && errno != EINTR)
            break;
    }

    const long peak = exited ? -1 : peakKib(pid);
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    XCloseDisplay(dpy);
    if (missed || paintedAt < 0 || peak < 0) {
        std::fprintf(stderr, "tln_first_paint: %s %s\n", command[0],
            missed       ? "mapped its window before it could be watched"
                : exited ? "ended before it had settled"
                         : "painted no window");
        return missed ? Missed : 1;
    }
    if (verbose)
        std::fprintf(stderr, "first paint in 0x%lx\n", painted);
    std::printf("%.3f %ld %.3f\n", paintedAt - start, peak, paintCpu);
    return 0;
}
