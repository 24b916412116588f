/*
 * Implements the shared test helpers: file reading and writing, seeded random bytes, sorted tree
 * listings and comparisons, report collection, and running shell commands with quoted arguments.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sys/wait.h>

namespace kelpo::pack::test {

namespace fs = std::filesystem;

fs::path fixture(std::string_view name) {
    // KELPO_PACK_FIXTURES is a macro that supplies the fixtures directory.
    return fs::path(KELPO_PACK_FIXTURES) / name;
}

void write_text(const fs::path& path, std::string_view text) {
    // Parent directories are created first, so callers can write straight into nested paths.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the result is empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

std::vector<uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    // A fixed seed gives the same bytes on every run. Each byte is the low eight bits of one
    // 32-bit draw.
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

std::vector<std::string> tree_listing(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        // A trailing '/' marks directories, so an empty directory and an empty file list
        // differently.
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    // Sorting makes the listing independent of the order the directory iterator yields entries.
    std::sort(out.begin(), out.end());
    return out;
}

bool same_tree(const fs::path& a, const fs::path& b) {
    auto list = tree_listing(a);
    if (list != tree_listing(b)) return false;
    for (const auto& rel : list) {
        // Directories have no contents to compare; matching listings already prove they exist on
        // both sides.
        if (rel.back() == '/') continue;
        if (read_bytes(a / rel) != read_bytes(b / rel)) return false;
    }
    return true;
}

bool Reports::any_contains(std::string_view text) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

CommandResult run_command(const std::string& command) {
    CommandResult result;
    // stderr is merged into the pipe, so output holds both streams.
    std::string full = command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    // If the pipe cannot be opened, the result is status -1 with empty output.
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A command that did not exit normally, for example one killed by a signal, reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        // A quote ends the quoted run, adds an escaped quote, then reopens it, so it's becomes
        // 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace kelpo::pack::test
