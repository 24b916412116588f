// Helpers shared by the payload tests: scratch directories, small files, tree comparison and
// running commands.
#pragma once

#include "platform/private_temp_dir.h"
#include "projector/pack/pack_error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::pack {
using platform::PrivateTempDir;
} // namespace kelpo::pack

namespace kelpo::pack::test {

std::filesystem::path fixture(std::string_view name);

void write_text(const std::filesystem::path& path, std::string_view text);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
std::vector<uint8_t> bytes_of(std::string_view text);
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

// Every file and directory below `root`, as sorted relative paths (directories end in '/').
std::vector<std::string> tree_listing(const std::filesystem::path& root);
// True when both trees hold the same paths and the same file contents.
bool same_tree(const std::filesystem::path& a, const std::filesystem::path& b);

// Collects what a reader reports.
struct Reports {
    std::vector<std::string> messages;
    Reporter reporter() {
        return [this](const std::string& m) { messages.push_back(m); };
    }
    bool any_contains(std::string_view text) const;
};

struct CommandResult {
    int status = -1;
    std::string output; // stdout and stderr
};
// Runs a shell command line.
CommandResult run_command(const std::string& command);
// Quotes an argument for the shell.
std::string shell_quote(const std::string& arg);

} // namespace kelpo::pack::test
