/*
 * Builds the additional-files archive from a folder, plus the tail that marks it. Each entry is
 * written with a zero size placeholder and its content streamed after it. The size is then patched
 * in through FileOutput::position and patch, so no entry is held in memory. Directories recurse
 * through write_sequence in sorted order, and files are deflated chunk by chunk with their CRC-32
 * appended.
 */
#include "projector/pack/additional_files_writer.h"

#include "projector/pack/additional_files.h"
#include "projector/pack/byte_order.h"
#include "projector/pack/safe_path.h"
#include "projector/pack/serial_writer.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kMarker[4] = {0x53, 0x41, 0x46, 0x00};
// Sizes are stored as i32, so no entry, file or archive may pass INT32_MAX bytes.
constexpr uint64_t kMaxSize = std::numeric_limits<int32_t>::max();
constexpr size_t kChunk = 64 * 1024;

void put_i32(FileOutput& out, int32_t v) {
    uint8_t b[4];
    store_u32(b, static_cast<uint32_t>(v));
    out.write(b);
}

// Writes the entry head (kind, name, a placeholder size) and returns where the size goes.
uint64_t begin_entry(FileOutput& out, bool directory, const std::string& name) {
    SerialWriter head;
    head.i32(directory ? 1 : 0);
    head.fixed_text(name);
    out.write(head.data());
    // The offset of the size field is taken before the placeholder is written, so end_entry
    // patches exactly those 4 bytes.
    uint64_t at = out.position();
    put_i32(out, 0);
    return at;
}

void end_entry(FileOutput& out, uint64_t size_at, const fs::path& what) {
    // The size counts what followed the 4-byte field. Example: a field at offset 40 and a position
    // of 140 afterwards give 96.
    uint64_t size = out.position() - (size_at + 4);
    if (size > kMaxSize) throw PackError("Too large for the archive: " + what.string());
    uint8_t b[4];
    store_u32(b, static_cast<uint32_t>(size));
    out.patch(size_at, b);
}

// Ends a deflate stream when it goes out of scope.
struct Deflater {
    z_stream z{};
    bool ready = false;
    Deflater() { ready = deflateInit(&z, Z_BEST_COMPRESSION) == Z_OK; }
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// Owns a read-only descriptor for the file being compressed. The constructor throws on failure, so
// the destructor only ever closes an open descriptor.
class InputFile {
  public:
    explicit InputFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw PackError("Cannot open " + path.string());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Compresses the file into one zlib stream followed by the CRC-32 of its contents.
void write_file_entry(FileOutput& out, const fs::path& path) {
    InputFile in(path);
    Deflater def;
    if (!def.ready) throw PackError("Cannot start compression");
    std::vector<uint8_t> input(kChunk), output(kChunk);
    uLong crc = crc32_z(0, nullptr, 0);
    uint64_t total = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        ssize_t n = ::read(in.fd(), input.data(), input.size());
        if (n < 0) {
            // An interrupted read is retried without changing any state.
            if (errno == EINTR) continue;
            throw PackError("Cannot read " + path.string());
        }
        total += static_cast<uint64_t>(n);
        // Checked per chunk, so an oversized file is refused as soon as it passes the cap, before
        // its end is read.
        if (total > kMaxSize) throw PackError("Too large for the archive: " + path.string());
        crc = crc32_z(crc, input.data(), static_cast<size_t>(n));
        // A read of 0 bytes is end of file. That last round passes Z_FINISH with no input, which
        // closes the stream.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        def.z.next_in = input.data();
        def.z.avail_in = static_cast<uInt>(n);
        // deflate is called until it leaves output space unused, meaning it has nothing more to
        // emit for this input. Under Z_FINISH this runs until the end of the stream is written.
        do {
            def.z.next_out = output.data();
            def.z.avail_out = static_cast<uInt>(output.size());
            if (deflate(&def.z, flush) == Z_STREAM_ERROR) throw PackError("Compression failed");
            out.write(std::span(output.data(), output.size() - def.z.avail_out));
        } while (def.z.avail_out == 0);
    }
    // The CRC covers the uncompressed contents, which is what reading compares after inflation.
    put_i32(out, static_cast<int32_t>(static_cast<uint32_t>(crc)));
}

void write_sequence(FileOutput& out, const fs::path& dir, const Reporter& reporter) {
    std::vector<fs::directory_entry> items;
    for (const auto& item : fs::directory_iterator(dir)) items.push_back(item);
    // Sorting by name gives the same archive for the same folder whatever order the directory
    // listing returns.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const auto& item : items) {
        const fs::path& path = item.path();
        std::string name = path.filename().string();
        // A name that cut_fixed_text would shorten cannot survive a fixed text field, so it stops
        // the whole write.
        if (!is_plain_component(name) || cut_fixed_text(name) != name) {
            throw PackError("Cannot carry a file of this name in the archive: " + path.string());
        }
        // is_directory follows links, so this catches links to directories and leaves them out.
        // Links to files reach the regular-file branch below and are read through.
        if (item.is_symlink() && item.is_directory()) {
            report(reporter, "Left out a link to a directory: " + path.string());
            continue;
        }
        if (item.is_directory()) {
            uint64_t size_at = begin_entry(out, true, name);
            write_sequence(out, path, reporter);
            end_entry(out, size_at, path);
        } else if (item.is_regular_file()) {
            uint64_t size_at = begin_entry(out, false, name);
            write_file_entry(out, path);
            end_entry(out, size_at, path);
        } else {
            report(reporter, "Left out a special file: " + path.string());
        }
    }
}

} // namespace

uint64_t write_additional_files(FileOutput& out, const fs::path& folder, const Reporter& reporter) {
    if (!fs::is_directory(folder)) throw PackError("Not a folder: " + folder.string());
    const uint64_t start = out.position();
    out.write(kMarker);
    uint64_t root_at = begin_entry(out, true, kArchiveRootName);
    try {
        write_sequence(out, folder, reporter);
    } catch (const fs::filesystem_error& e) {
        throw PackError(e.what());
    }
    end_entry(out, root_at, folder);
    // The length includes the marker and the root head, measured from where the archive began in
    // out.
    uint64_t length = out.position() - start;
    if (length > kMaxSize) throw PackError("The additional files exceed the archive's 2 GiB");
    return length;
}

void write_archive_tail(FileOutput& out, uint64_t archive_length) {
    if (archive_length > kMaxSize) throw PackError("The additional files exceed 2 GiB");
    // Example: a 5000-byte archive writes 5000 then 1. No archive writes 0 then 0, which
    // split_archive reads as no archive and strips the tail.
    put_i32(out, static_cast<int32_t>(archive_length));
    put_i32(out, archive_length > 0 ? 1 : 0);
}

} // namespace kelpo::pack
