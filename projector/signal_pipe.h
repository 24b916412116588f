// Termination signals (SIGTERM, SIGINT, SIGHUP) turned into readable bytes on a pipe, so the
// event loop can end the session in an orderly way instead of the process dying mid-write.
#pragma once

#include <memory>

namespace kelpo::projector {

class SignalPipe {
  public:
    // Installs the handlers; only one pipe exists at a time. Null when the pipe cannot be made.
    static std::unique_ptr<SignalPipe> install();
    ~SignalPipe(); // restores the default handlers and closes the pipe

    // Readable when a signal arrived.
    int read_fd() const { return read_fd_; }
    // The number of the signal that arrived first since the last call, or 0.
    int take();

  private:
    SignalPipe(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
    int read_fd_;
    int write_fd_;
};

} // namespace kelpo::projector
