// Stop signals on the desktop: one handler for SIGINT, SIGTERM and SIGHUP,
// which records a request while the frame loop takes them and otherwise
// ends the process by the signal itself. SDL is told to install none of its
// own: it only queues a quit event, which nobody reads outside the loop.

#include "platform/stop_signals.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <csignal>

#include "platform/desktop/stopped_along.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_taken = 0;
// Lock-free, so as safe in a handler as sig_atomic_t, and two signals at
// once on two threads cannot both take the one request.
std::atomic<int> g_asked{0};

// The programs run beside this one (a movie being rendered), by process id;
// 0 for a free place.
constexpr int kMostAlong = 8;
volatile std::sig_atomic_t g_along[kMostAlong] = {};

static_assert(std::atomic<int>::is_always_lock_free);

// Everything here is async-signal-safe. The signal is blocked while its
// handler runs: with its default action back and unblocked, raising it
// again ends the process as if no handler had ever been there (a shell
// sees 128 plus its number).
void end_by(int signal)
{
    for (volatile std::sig_atomic_t& pid : g_along) {
        if (pid > 0) kill(pid, SIGINT);  // asked to stop as Ctrl-C would: it keeps what it has made
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void on_stop_signal(int signal)
{
    if (g_taken != 0 && g_asked.exchange(1) == 0) return;
    end_by(signal);
}

}  // namespace

void end_on_stop_signals()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;  // a request only: whatever was waiting goes on waiting
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kStopSignals) {
        // One ignored by whoever started the program (nohup) stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void take_stop_requests(bool taken)
{
    g_taken = taken ? 1 : 0;
}

bool stop_asked()
{
    return g_asked.load() != 0;
}

void stop_along_with_this(int pid)
{
    for (volatile std::sig_atomic_t& place : g_along) {
        if (place == 0) {
            place = pid;
            return;
        }
    }
}

void no_longer_along(int pid)
{
    for (volatile std::sig_atomic_t& place : g_along) {
        if (place == pid) place = 0;
    }
}
