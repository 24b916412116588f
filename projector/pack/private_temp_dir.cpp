/*
 * Creates and removes the private directory that payloads are unpacked into. create_in tries up to
 * kAttempts version 4 GUID names from random_guid below a base directory and keeps the first one
 * that mkdir accepts in a move-only owner. That owner removes the whole tree when it is destroyed
 * or assigned over. A moved-from owner holds an empty path and removes nothing.
 */
#include "projector/pack/private_temp_dir.h"

#include "projector/pack/pack_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <sys/stat.h>
#include <utility>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 16;

void fill_random(uint8_t* p, size_t n) {
    // getrandom may return fewer bytes than asked or fail with EINTR, so the loop advances by what
    // it got and retries; other failures throw.
    while (n > 0) {
        ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw PackError(std::string("No random source: ") + std::strerror(errno));
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
}

} // namespace

std::string random_guid() {
    uint8_t b[16];
    fill_random(b, sizeof b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

fs::path temp_base_directory() {
    const char* env = std::getenv("TMPDIR");
    return env && *env ? fs::path(env) : fs::path("/tmp");
}

PrivateTempDir PrivateTempDir::create() {
    return create_in(temp_base_directory());
}

PrivateTempDir PrivateTempDir::create_in(const fs::path& base) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path path = base / random_guid();
        // mkdir fails when the name exists, so the directory is always a fresh one of ours;
        // chmod makes the mode independent of the umask.
        if (::mkdir(path.c_str(), 0700) == 0) {
            ::chmod(path.c_str(), 0700);
            return PrivateTempDir(path);
        }
        // Only a taken name is retried; any other mkdir error throws at once.
        if (errno != EEXIST) {
            throw PackError("Cannot create the temporary directory in " + base.string() + ": " +
                            std::strerror(errno));
        }
    }
    throw PackError("Cannot create the temporary directory in " + base.string());
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
    if (this != &other) {
        // The tree this object already owns is removed before it takes over the other one.
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir() {
    remove();
}

void PrivateTempDir::remove() {
    if (path_.empty()) return;
    // Errors are ignored so the destructor cannot throw; the cleared path makes a second call a
    // no-op.
    std::error_code ec;
    fs::remove_all(path_, ec); // does not follow links
    path_.clear();
}

} // namespace kelpo::pack
