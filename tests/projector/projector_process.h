// Builds projectors with kelpo-pack and runs them offscreen as a user would: a scratch folder
// with its own temporary folder and registry, the projector's output collected, signals sent.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelpo::projector::test {

struct ProjectorRun {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A scratch folder: project files, TMPDIR and the registry of the projectors run in it.
class ProjectorFixture {
  public:
    ProjectorFixture();
    ~ProjectorFixture();

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path temp_folder() const { return dir_ / "tmp"; }
    void write(const std::string& name, const std::string& text) const;
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;

    // Packs `description` (a project file's text; the base and output are given) into a
    // projector; fails the test when kelpo-pack fails.
    std::filesystem::path pack(const std::string& description, const std::string& name = "proj");

    // The environment the projectors run in (offscreen, TMPDIR, KELPO_REGISTRY).
    std::vector<std::string> environment() const;

    // What the projectors left in the temporary folder, leaving out Qt's runtime folder and
    // the local-call socket folder.
    std::vector<std::string> temp_leftovers() const;

  private:
    std::filesystem::path dir_;
};

// A projector process with its output in pipes.
class ProjectorProcess {
  public:
    ProjectorProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
                     const std::vector<std::string>& env);
    ~ProjectorProcess();

    // Reads output until `text` has appeared on standard output; false on timeout or exit.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout);
    void signal(int number);
    // Waits for the exit (killing the process after the timeout) and gives what it wrote.
    ProjectorRun finish(std::chrono::milliseconds timeout);

  private:
    bool pump(std::chrono::milliseconds timeout);

    int pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    ProjectorRun run_;
};

// Runs to the end.
ProjectorRun run_projector(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::vector<std::string>& env,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace kelpo::projector::test
