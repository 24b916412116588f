#include "platform/child_reaper.h"

#include "platform/descriptor.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kelpo::platform {

namespace {

// One thread watches every child still running through its pid descriptor, which becomes
// readable when the child ends, and an event descriptor that wakes it for a new child. The
// thread ends when no child is left and is started again with the next one. The state is
// shared with the thread, so it outlives the static owner at exit.
class Reaper {
  public:
    void add(pid_t pid) {
        UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd.valid()) {
            // No pid descriptors (a kernel before 5.3): a thread waits for this child alone.
            std::thread([pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return;
        }
        std::lock_guard lock(state_->mutex);
        state_->pending.push_back({pid, std::move(pidfd)});
        if (state_->running) {
            uint64_t one = 1;
            ssize_t written = write(state_->wake.get(), &one, sizeof one);
            (void)written; // a full counter still wakes the thread
        } else {
            state_->running = true;
            std::thread(run, state_).detach();
        }
    }

  private:
    struct Child {
        pid_t pid;
        UniqueFd pidfd;
    };
    struct State {
        std::mutex mutex;
        std::vector<Child> pending;
        bool running = false;
        UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    };

    static void run(std::shared_ptr<State> state) {
        std::vector<Child> children;
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                for (Child& child : state->pending) children.push_back(std::move(child));
                state->pending.clear();
                if (children.empty()) {
                    state->running = false;
                    return;
                }
            }
            wait_for_any(*state, children);
        }
    }

    static void wait_for_any(State& state, std::vector<Child>& children) {
        std::vector<pollfd> watched;
        for (const Child& child : children) watched.push_back({child.pidfd.get(), POLLIN, 0});
        watched.push_back({state.wake.get(), POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) <= 0) return;
        uint64_t count;
        if (watched.back().revents) {
            ssize_t got = read(state.wake.get(), &count, sizeof count);
            (void)got;
        }
        std::vector<Child> running;
        for (size_t i = 0; i < children.size(); ++i) {
            if (watched[i].revents == 0) {
                running.push_back(std::move(children[i]));
            } else {
                // ECHILD when SIGCHLD is ignored and the system has collected it already.
                while (waitpid(children[i].pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
                }
            }
        }
        children = std::move(running);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

void reap_when_done(pid_t pid) {
    static Reaper reaper;
    reaper.add(pid);
}

} // namespace kelpo::platform
