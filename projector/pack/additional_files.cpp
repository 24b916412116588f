/*
 * Reads the additional-files archive at the end of the executable and extracts its entries on
 * request. split_archive locates the archive from the 8-byte tail. AdditionalFiles::parse turns it
 * into a tree of ArchiveEntry in which file data are kept as spans. extract and
 * find_additional_file walk that tree by request path. Each extracted file is inflated by
 * inflate_to, checked against its stored CRC and charged to the budget_ set by parse; that budget
 * shrinks across every later extract call on the same object.
 */
#include "projector/pack/additional_files.h"

#include "projector/pack/ascii_case.h"
#include "projector/pack/byte_order.h"
#include "projector/pack/file_io.h"
#include "projector/pack/safe_path.h"
#include "projector/pack/serial_reader.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kMarker[4] = {0x53, 0x41, 0x46, 0x00}; // "SAF\0"
constexpr size_t kMinArchiveSize = 16;                   // marker, kind, name count, size
// Caps the recursion of parse_sequence, so deeply nested directories end in a PackError instead of
// exhausting the stack.
constexpr int kMaxDepth = 64;
// This is the size of both the input slices fed to zlib and the output buffer in inflate_to.
constexpr size_t kChunk = 64 * 1024;

// Parses entries until the span is used up. Each directory recurses into its own bytes with depth
// + 1, and `where` builds the slash-joined path used in reports. The root sequence starts at depth
// 1, so at most 64 levels are accepted.
std::vector<ArchiveEntry> parse_sequence(std::span<const uint8_t> bytes, int depth,
                                         const std::string& where, const Reporter& reporter) {
    if (depth > kMaxDepth) throw PackError("Malformed archive: directories nest too deeply");
    SerialReader in(bytes);
    std::vector<ArchiveEntry> entries;
    while (in.remaining() > 0) {
        ArchiveEntry e;
        e.directory = in.i32() != 0;
        e.name = in.fixed_text();
        e.data = in.bytes_i32(in.i32());
        // An unsafe name skips only this entry: its bytes were already consumed, so parsing
        // continues with the next sibling.
        if (!is_plain_component(e.name)) {
            report(reporter, "Skipped an archive entry with an unsafe name " + quoted_name(e.name) +
                                 " in " + where);
            continue;
        }
        if (e.directory) {
            e.children = parse_sequence(e.data, depth + 1, where + "/" + e.name, reporter);
            // The children now hold the directory's content, so its raw bytes are dropped.
            e.data = {};
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Splits a request into its non-empty components.
std::vector<std::string_view> components(std::string_view request) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // Trace for "a//b\\": "a" comes from 0..1, the empty piece between the slashes is skipped, "b"
    // comes from 3..4, and the empty rest after the backslash is skipped, giving {a, b}. The <=
    // lets the last component run to the end; an empty request yields no components.
    while (start <= request.size()) {
        size_t end = request.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = request.size();
        if (end > start) out.push_back(request.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// This is a linear search ignoring ASCII case. If two children differ only in case, the first in
// archive order wins.
const ArchiveEntry* child_named(const ArchiveEntry& dir, std::string_view name) {
    for (const auto& c : dir.children) {
        if (equals_ignore_case(c.name, name)) return &c;
    }
    return nullptr;
}

// Ends an inflate stream when it goes out of scope.
struct Inflater {
    z_stream z{};
    bool ready = false;
    // ready records whether inflateInit succeeded, so the destructor calls inflateEnd only on an
    // initialised stream.
    Inflater() { ready = inflateInit(&z) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Inflates `stream` into `sink`, producing at most `limit` bytes: the CRC-32 and length of
// what it produced, or why it stopped.
struct Inflated {
    // crc and size mean something only when status is Done; every failure return leaves them zero.
    enum class Status { Done, Damaged, TooLarge } status;
    uint32_t crc = 0;
    uint64_t size = 0;
};
template <typename Sink>
Inflated inflate_to(std::span<const uint8_t> stream, uint64_t limit, Sink&& sink) {
    using Status = Inflated::Status;
    Inflater inf;
    // A failure to initialise is reported the same way as damaged data.
    if (!inf.ready) return {Status::Damaged};
    std::vector<uint8_t> buffer(kChunk);
    uLong crc = crc32_z(0, nullptr, 0);
    uint64_t total = 0;
    size_t fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Input is fed in 64 KiB slices, and a new slice is fed only once zlib has consumed the
        // previous one. Because uInt may be narrower than size_t, the whole stream is never passed
        // at once.
        if (inf.z.avail_in == 0 && fed < stream.size()) {
            size_t n = std::min(kChunk, stream.size() - fed);
            inf.z.next_in = const_cast<Bytef*>(stream.data() + fed);
            inf.z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        inf.z.next_out = buffer.data();
        inf.z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&inf.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return {Status::Damaged};
        size_t produced = buffer.size() - inf.z.avail_out;
        // No output, no error and nothing left to feed means the stream is truncated. Without this
        // check the loop would never end.
        if (produced == 0 && rc == Z_OK && inf.z.avail_in == 0 && fed == stream.size()) {
            return {Status::Damaged}; // input exhausted before the end of the stream
        }
        // total never exceeds limit, so limit - total cannot underflow. The check comes before the
        // sink, so nothing beyond the limit reaches it. Example: with limit 100 and total 90,
        // producing 20 gives TooLarge with 90 bytes already passed on.
        if (produced > limit - total) return {Status::TooLarge};
        crc = crc32_z(crc, buffer.data(), produced);
        total += produced;
        sink(std::span<const uint8_t>(buffer.data(), produced));
    }
    return {Status::Done, static_cast<uint32_t>(crc), total};
}

// The stream and the CRC stored after it, or nothing when the entry is too short.
std::optional<std::pair<std::span<const uint8_t>, uint32_t>> file_parts(const ArchiveEntry& e) {
    // Example: a 10-byte file entry gives a 6-byte stream and a CRC read from bytes 6 to 9. An
    // entry of exactly 4 bytes gives an empty stream, which inflate_to reports as damaged.
    if (e.directory || e.data.size() < 4) return std::nullopt;
    return std::pair(e.data.first(e.data.size() - 4), load_u32(e.data.data() + e.data.size() - 4));
}

// Extracts a directory's children depth first. A failed child is reported by extract_archive_file
// and skipped. Each file written reduces the shared budget, so later files get a smaller limit.
void extract_tree(const ArchiveEntry& dir, const fs::path& target, uint64_t& budget,
                  const Reporter& reporter) {
    std::error_code ec;
    // If this directory cannot be created, none of its contents are attempted.
    fs::create_directories(target, ec);
    if (ec) {
        report(reporter, "Cannot create " + target.string() + ": " + ec.message());
        return;
    }
    for (const auto& child : dir.children) {
        if (child.directory)
            extract_tree(child, target / child.name, budget, reporter);
        else if (auto written = extract_archive_file(child, target / child.name, budget, reporter))
            budget -= *written;
    }
}

} // namespace

// Example: a 1000-byte file whose tail gives length 100 and a non-zero presence has available 992
// and start 892. The archive is then bytes 892 to 991, and before is the first 892 bytes. Zero
// presence with zero length strips just the tail. Zero presence with any other length, or any
// failed check, leaves before as the whole file.
ArchiveSplit split_archive(std::span<const uint8_t> file) {
    ArchiveSplit split{file, {}, false};
    if (file.size() < kArchiveTailSize) return split;
    const uint8_t* tail = file.data() + file.size() - kArchiveTailSize;
    auto length = static_cast<int32_t>(load_u32(tail));
    auto presence = static_cast<int32_t>(load_u32(tail + 4));
    const size_t available = file.size() - kArchiveTailSize;
    if (presence == 0) {
        if (length == 0) split.before = file.first(available);
        return split;
    }
    // A negative length, read as signed, fails the first test as well.
    if (length < static_cast<int32_t>(kMinArchiveSize) || static_cast<size_t>(length) > available) {
        return split;
    }
    const size_t start = available - static_cast<size_t>(length);
    // Without the marker at the computed start, the whole file counts as having no archive.
    if (std::memcmp(file.data() + start, kMarker, 4) != 0) return split;
    split.before = file.first(start);
    split.archive = file.subspan(start, static_cast<size_t>(length));
    split.present = true;
    return split;
}

AdditionalFiles AdditionalFiles::parse(std::span<const uint8_t> archive, const Reporter& reporter) {
    SerialReader in(archive);
    auto marker = in.bytes(4);
    if (std::memcmp(marker.data(), kMarker, 4) != 0)
        throw PackError("Malformed archive: no marker");
    if (in.i32() == 0) throw PackError("Malformed archive: the root is not a directory");
    std::string root_name = in.fixed_text();
    if (!equals_ignore_case(root_name, kArchiveRootName)) {
        throw PackError("Malformed archive: unknown root " + quoted_name(root_name));
    }
    AdditionalFiles result;
    // Example: a 1 MiB archive may write 1 GiB + 16 MiB in all.
    result.budget_ = kExtractAllowance + kExtractPerArchiveByte * uint64_t(archive.size());
    result.root_.name = root_name;
    result.root_.directory = true;
    // The root's children start at depth 1, counting the root as the first level.
    result.root_.children = parse_sequence(in.bytes_i32(in.i32()), 1, root_name, reporter);
    return result;
}

// An empty request returns the root itself. Meeting a file before the last component fails the
// walk.
const ArchiveEntry* AdditionalFiles::find(std::string_view request) const {
    const ArchiveEntry* at = &root_;
    for (std::string_view name : components(request)) {
        if (!at->directory) return nullptr;
        at = child_named(*at, name);
        if (!at) return nullptr;
    }
    return at;
}

std::optional<fs::path> AdditionalFiles::extract(std::string_view request, const fs::path& temp_dir,
                                                 const Reporter& reporter) const {
    // Walk again to build the target from the archive's own (validated) names.
    fs::path target = temp_dir / kExtraDirectory;
    const ArchiveEntry* at = &root_;
    for (std::string_view name : components(request)) {
        if (!at->directory) return std::nullopt;
        at = child_named(*at, name);
        if (!at) return std::nullopt;
        target /= at->name;
    }
    // A directory returns its path even when some children failed; only a single requested file
    // reports failure through the result.
    if (at->directory) {
        extract_tree(*at, target, budget_, reporter);
        return target;
    }
    auto written = extract_archive_file(*at, target, budget_, reporter);
    if (!written) return std::nullopt;
    // budget_ is mutable, so a const archive can still record what it has written. A file that was
    // reused costs 0.
    budget_ -= *written;
    return target;
}

std::optional<uint64_t> extract_archive_file(const ArchiveEntry& entry, const fs::path& target,
                                             uint64_t limit, const Reporter& reporter) {
    std::error_code ec;
    // symlink_status does not follow links, so a link at the target counts as something else and
    // is refused rather than written through.
    auto status = fs::symlink_status(target, ec);
    if (fs::is_regular_file(status)) return 0; // extracted before
    if (fs::exists(status)) {
        report(reporter, "Cannot extract " + target.string() + ": something else is there");
        return std::nullopt;
    }
    auto parts = file_parts(entry);
    if (!parts) {
        report(reporter, "Damaged additional file " + target.string() + ": no checksum");
        return std::nullopt;
    }
    try {
        // Parent directories are created here because a single file may be requested without its
        // directory having been extracted.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            throw PackError("Cannot create " + target.parent_path().string() + ": " + ec.message());
        }
        // An unfinished file is deleted when `out` goes without a commit.
        NewFile out(target, 0644);
        // The sink writes each chunk as it is inflated, so a damaged or oversized file may already
        // be partly written. `out` going out of scope on the throw removes it.
        auto inflated =
            inflate_to(parts->first, limit, [&](std::span<const uint8_t> b) { out.write(b); });
        if (inflated.status == Inflated::Status::TooLarge) {
            throw PackError("Additional file " + target.string() +
                            " not extracted: it inflates beyond the extraction limit");
        }
        if (inflated.status != Inflated::Status::Done) {
            throw PackError("Damaged additional file " + target.string() + ": bad compressed data");
        }
        if (inflated.crc != parts->second) {
            throw PackError("Damaged additional file " + target.string() + ": CRC mismatch");
        }
        // The file is kept only after the CRC matches.
        out.commit();
        return inflated.size;
    } catch (const PackError& e) {
        report(reporter, e.what());
        return std::nullopt;
    }
}

std::optional<uint64_t> verify_archive_file(const ArchiveEntry& entry, uint64_t limit) {
    auto parts = file_parts(entry);
    if (!parts) return std::nullopt;
    // Runs the same inflation with a sink that discards the output, so only the status, CRC and
    // size matter.
    auto inflated = inflate_to(parts->first, limit, [](std::span<const uint8_t>) {});
    if (inflated.status != Inflated::Status::Done || inflated.crc != parts->second)
        return std::nullopt;
    return inflated.size;
}

std::optional<fs::path> find_additional_file(const AdditionalFiles* archive,
                                             std::string_view request, const fs::path& temp_dir,
                                             const fs::path& exe_dir, const Reporter& reporter) {
    // No component may climb out of the directory the request is relative to.
    for (std::string_view name : components(request)) {
        if (name == "..") {
            report(reporter, "Refused the additional file " + quoted_name(std::string(request)) +
                                 ": it leads out of its directory");
            return std::nullopt;
        }
    }
    if (archive) return archive->extract(request, temp_dir, reporter);
    // Leading separators are stripped because joining an absolute path onto exe_dir would replace
    // exe_dir. For example, "\\data\\x.txt" becomes exe_dir/data/x.txt.
    size_t start = request.find_first_not_of("\\/");
    std::string relative(start == std::string_view::npos ? "" : request.substr(start));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path path = exe_dir / relative;
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    return path;
}

fs::path additional_files_dir(bool archive_present, const fs::path& temp_dir,
                              const fs::path& exe_dir) {
    // The same request resolves below this directory in either case, matching where
    // find_additional_file looks.
    return archive_present ? temp_dir / kExtraDirectory : exe_dir;
}

} // namespace kelpo::pack
