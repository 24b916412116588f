/*
 * The signal handler writes each signal's number as one byte to a pipe, and the event loop watches
 * the pipe's read end. The write end sits in a global so the handler can reach it.
 */
#include "projector/signal_pipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelpo::projector {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t g_write_fd = -1;

void on_signal(int number) {
    // errno is restored so that the code the signal interrupted does not see it changed by the
    // handler's write.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    if (g_write_fd >= 0) {
        ssize_t n = write(g_write_fd, &byte, 1);
        (void)n; // a full pipe already holds a signal to handle
    }
    errno = saved;
}

} // namespace

std::unique_ptr<SignalPipe> SignalPipe::install() {
    int fds[2];
    // Non-blocking ends keep the handler from stalling on a full pipe, and keep take from stalling
    // on an empty one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    g_write_fd = fds[1];
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
    return std::unique_ptr<SignalPipe>(new SignalPipe(fds[0], fds[1]));
}

SignalPipe::~SignalPipe() {
    for (int s : kSignals) signal(s, SIG_DFL);
    // The global is cleared before the descriptors close, so a late signal does not write into a
    // closed descriptor.
    g_write_fd = -1;
    close(read_fd_);
    close(write_fd_);
}

int SignalPipe::take() {
    unsigned char bytes[16];
    int first = 0;
    ssize_t n;
    while ((n = read(read_fd_, bytes, sizeof bytes)) > 0)
        if (!first) first = bytes[0];
    return first;
}

} // namespace kelpo::projector
