// Starting programs from a command line as movies and scripts give it ("exec"): no shell is
// involved, the line is split into arguments by the Windows rules those callers write for.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::platform {

// Arguments are separated by spaces and tabs; double quotes group; 2n backslashes before a
// quote give n backslashes and the quote toggles grouping, 2n+1 give n backslashes and a
// literal quote; backslashes elsewhere are literal.
std::vector<std::string> split_command_line(std::string_view command_line);

// Starts argv[0] (looked up in PATH when it has no '/') with the arguments, without waiting;
// the child is reaped when it ends, so none is left behind as a zombie. False when nothing
// could be started (empty argv, program not found or not executable). The program gets this
// process's environment and standard descriptors, no other descriptor, no blocked signals and
// the default action for every signal. It is collected by a background thread that waits for
// its pid alone (child_reaper.h), so no SIGCHLD handler is installed and other children's
// statuses are left to whoever waits for them.
bool launch(const std::vector<std::string>& argv);
bool launch_command_line(std::string_view command_line);

// Runs argv[0] (looked up in PATH) as launch() does, but with its standard output and error
// going nowhere, and waits for it: its exit status, or nothing when it could not be started,
// ended by a signal, or ran longer than `timeout` (it is then killed).
std::optional<int> run_quietly(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout);

} // namespace kelpo::platform
