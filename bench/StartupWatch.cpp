// Starts a program under the X server named by DISPLAY and watches it from outside: the time
// from its start until its first top-level window is mapped, and until that window is first
// painted (the server's DAMAGE extension reports the first drawing into it); then ends the
// program and reports its peak resident memory. The program needs no option for this.
//
//     quorvane_startup_watch PROGRAM [ARGUMENTS...]
//
// prints "map_ms=<ms> paint_ms=<ms> peak_kib=<KiB>" and exits 0, or explains on stderr and
// exits 1.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// A program that shows no painted window by then has failed to start.
constexpr auto GiveUpAfter = std::chrono::seconds(60);

struct TConnectionCloser {
    void operator()(xcb_connection_t* Connection) const { xcb_disconnect(Connection); }
};
using TConnection = std::unique_ptr<xcb_connection_t, TConnectionCloser>;

struct TFree {
    void operator()(void* Pointer) const { std::free(Pointer); }
};
template <typename T> using TReply = std::unique_ptr<T, TFree>;

double MillisecondsSince(TClock::time_point Start, TClock::time_point End) {
    return std::chrono::duration<double, std::milli>(End - Start).count();
}

int Fail(const char* Why) {
    std::fprintf(stderr, "quorvane_startup_watch: %s\n", Why);
    return 1;
}

// Ends the program and returns its peak resident memory in KiB, as the kernel kept it.
long EndAndMeasure(pid_t Program) {
    (void)::kill(Program, SIGKILL);
    int Status = 0;
    rusage Usage{};
    if (::wait4(Program, &Status, 0, &Usage) != Program) {
        return -1;
    }
    return Usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Fail("usage: quorvane_startup_watch PROGRAM [ARGUMENTS...]");
    }
    int ScreenNumber = 0;
    const TConnection Connection(xcb_connect(nullptr, &ScreenNumber));
    xcb_connection_t* const X = Connection.get();
    if (xcb_connection_has_error(X) != 0) {
        return Fail("cannot connect to the X server named by DISPLAY");
    }
    // The program must not inherit this connection.
    const int XSocket = xcb_get_file_descriptor(X);
    (void)::fcntl(XSocket, F_SETFD, FD_CLOEXEC);

    xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(xcb_get_setup(X));
    for (int Skip = 0; Skip < ScreenNumber && Screens.rem > 0; ++Skip) {
        xcb_screen_next(&Screens);
    }
    const xcb_window_t Root = Screens.data->root;

    const xcb_query_extension_reply_t* Damage = xcb_get_extension_data(X, &xcb_damage_id);
    if (Damage == nullptr || Damage->present == 0) {
        return Fail("the X server has no DAMAGE extension");
    }
    // The extension serves a client only after it has asked for its version.
    const TReply<xcb_damage_query_version_reply_t> Version(xcb_damage_query_version_reply(
        X, xcb_damage_query_version(X, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (!Version) {
        return Fail("the DAMAGE extension did not answer");
    }

    // Without a window manager the program's windows are the root's children: their creation
    // and mapping are reported to whoever listens on the root.
    const uint32_t RootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(X, Root, XCB_CW_EVENT_MASK, &RootEvents);
    // A round trip, so the server listens before the program starts.
    const TReply<xcb_get_input_focus_reply_t> Synced(
        xcb_get_input_focus_reply(X, xcb_get_input_focus(X), nullptr));

    const TClock::time_point Start = TClock::now();
    pid_t Program = 0;
    if (::posix_spawnp(&Program, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        return Fail("cannot start the program");
    }

    std::set<xcb_window_t> Mapped;
    TClock::time_point MappedAt{};
    TClock::time_point PaintedAt{};
    while (PaintedAt == TClock::time_point{}) {
        if (TClock::now() - Start > GiveUpAfter) {
            (void)EndAndMeasure(Program);
            return Fail("no window was painted in time");
        }
        int Status = 0;
        if (::waitpid(Program, &Status, WNOHANG) == Program) {
            return Fail("the program ended before its window was painted");
        }
        pollfd Wait{.fd = XSocket, .events = POLLIN, .revents = 0};
        (void)::poll(&Wait, 1, 100);
        while (const TReply<xcb_generic_event_t> Event{xcb_poll_for_event(X)}) {
            const auto Kind = static_cast<uint8_t>(Event->response_type & 0x7f);
            if (Kind == XCB_CREATE_NOTIFY) {
                const auto* Created =
                    reinterpret_cast<const xcb_create_notify_event_t*>(Event.get());
                // Watched from its creation, before anything can be drawn into it.
                xcb_damage_create(X, xcb_generate_id(X), Created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(X);
            } else if (Kind == XCB_MAP_NOTIFY) {
                const auto* Shown = reinterpret_cast<const xcb_map_notify_event_t*>(Event.get());
                if (Mapped.empty()) {
                    MappedAt = TClock::now();
                }
                Mapped.insert(Shown->window);
            } else if (Kind == Damage->first_event + XCB_DAMAGE_NOTIFY) {
                const auto* Drawn = reinterpret_cast<const xcb_damage_notify_event_t*>(Event.get());
                if (Mapped.contains(Drawn->drawable)) {
                    PaintedAt = TClock::now();
                    break;
                }
            }
        }
        if (xcb_connection_has_error(X) != 0) {
            (void)EndAndMeasure(Program);
            return Fail("the connection to the X server broke");
        }
    }

    const long PeakKiB = EndAndMeasure(Program);
    std::printf("map_ms=%.2f paint_ms=%.2f peak_kib=%ld\n", MillisecondsSince(Start, MappedAt),
                MillisecondsSince(Start, PaintedAt), PeakKiB);
    return PeakKiB < 0 ? 1 : 0;
}
