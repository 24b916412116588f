/*
 * Starts the packing tool and projectors as child processes inside a scratch folder made per
 * fixture. ProjectorFixture owns the folder, writes project files into it and builds the only
 * environment the children get. ProjectorProcess forks and execs a program with standard output
 * and error on pipes, reads both through poll until they close, then reaps the child for its
 * status. run_projector and pack chain the two: start, then finish with a timeout.
 */
#include "tests/projector/projector_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace kelpo::projector::test {

namespace fs = std::filesystem;
using namespace std::chrono;

ProjectorFixture::ProjectorFixture() {
    // The process id and a random number give each fixture its own folder, even across parallel
    // test processes.
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("kelpo-projector-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    fs::create_directories(dir_ / "tmp" / "runtime");
    // Owner-only, as an XDG runtime folder is expected to be; XDG_RUNTIME_DIR in environment
    // points here.
    fs::permissions(dir_ / "tmp" / "runtime", fs::perms::owner_all);
}

ProjectorFixture::~ProjectorFixture() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void ProjectorFixture::write(const std::string& name, const std::string& text) const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
}

void ProjectorFixture::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // Unlike the text overload, this makes no parent folders, so they must exist already.
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

fs::path ProjectorFixture::pack(const std::string& description, const std::string& name) {
    write(name + ".ini", description);
    fs::path output = dir_ / name;
    ProjectorRun r = run_projector(
        KELPO_PACK_TOOL,
        {"--base", KELPO_PROJECTOR, "-o", output.string(), (dir_ / (name + ".ini")).string()},
        environment());
    // EXPECT, not ASSERT: the path is returned anyway, and the tool's output is printed on
    // failure.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return output;
}

std::vector<std::string> ProjectorFixture::environment() const {
    std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen",
        "TMPDIR=" + temp_folder().string(),
        "KELPO_REGISTRY=" + (dir_ / "registry.sqlite3").string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "tmp" / "runtime").string(),
        "HOME=" + dir_.string(),
        "PATH=/usr/bin:/bin",
    };
    return env;
}

std::vector<std::string> ProjectorFixture::temp_leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp_folder())) {
        std::string name = e.path().filename().string();
        if (name == "runtime" || name.rfind("kelpo-", 0) == 0) continue;
        out.push_back(name);
    }
    return out;
}

ProjectorProcess::ProjectorProcess(const fs::path& exe, const std::vector<std::string>& args,
                                   const std::vector<std::string>& env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // The dup2 copies lose O_CLOEXEC, so only standard output and error stay open across
        // execve; a failed execve exits with 127.
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<std::string> argv_s = {exe.string()};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_copy = env;
        for (auto& e : env_copy) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Without closing the parent's write ends the pipes would never reach end of file, and finish
    // would never see the child end.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

ProjectorProcess::~ProjectorProcess() {
    // A zero timeout is already past, so an unfinished process is killed at once and counted as a
    // test failure.
    if (pid_ > 0) finish(milliseconds(0));
}

// Reads what is ready within `timeout`; false when both pipes are closed.
bool ProjectorProcess::pump(milliseconds timeout) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int open = (out_fd_ >= 0) + (err_fd_ >= 0);
    if (!open) return false;
    if (poll(fds, 2, int(timeout.count())) <= 0) return true;
    int* fd[2] = {&out_fd_, &err_fd_};
    std::string* sink[2] = {&run_.out, &run_.err};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP is taken too, so the read returning 0 at end of file closes that pipe; each call
        // reads at most one 4096-byte chunk per pipe.
        if (*fd[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = read(*fd[i], buffer, sizeof buffer);
        if (n > 0) {
            sink[i]->append(buffer, size_t(n));
        } else {
            close(*fd[i]);
            *fd[i] = -1;
        }
    }
    return true;
}

bool ProjectorProcess::wait_for_output(const std::string& text, milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    // All output gathered so far is searched, so text that came before this call counts at once;
    // standard error is collected but not searched.
    while (run_.out.find(text) == std::string::npos) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0 || !pump(left)) return false;
    }
    return true;
}

void ProjectorProcess::signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

ProjectorRun ProjectorProcess::finish(milliseconds timeout) {
    auto deadline = steady_clock::now() + timeout;
    while (pid_ > 0) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        // Past the deadline: SIGKILL, a failure and five more seconds for the pipes to close; if
        // they still don't, this repeats.
        if (left.count() <= 0) {
            kill(pid_, SIGKILL);
            ADD_FAILURE() << "the projector did not end in time";
            deadline = steady_clock::now() + seconds(5);
        }
        // Rounds of 1 to 100 ms keep the deadline checked often; the child counts as ended when
        // both pipes close, and waitpid then blocks until it is reaped.
        if (!pump(milliseconds(std::clamp<long>(left.count(), 1, 100)))) {
            int status = 0;
            waitpid(pid_, &status, 0);
            // For example exit(3) gives 3, and death by SIGKILL gives 128 + 9 = 137.
            run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
        }
    }
    return run_;
}

ProjectorRun run_projector(const fs::path& exe, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, milliseconds timeout) {
    ProjectorProcess process(exe, args, env);
    return process.finish(timeout);
}

} // namespace kelpo::projector::test
