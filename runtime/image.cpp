/*
 * Loads a compiled script image from memory or from a file, and decodes its constant, function and
 * line sections. Both loaders skip an optional first line that starts with '#', check the
 * little-endian magic, and collect the directory of (type, offset, size) entries up to
 * kDirectoryEnd. place_sections then requires each known section exactly once inside the body, and
 * each section's bytes are copied into the Image. decode_image walks the copies with the
 * bounds-checked big-endian Reader. It stores only each constant's tag and payload offset, which
 * DecodedImage::constant reads again on demand, gives each function its end, and requires line
 * marks in ascending order.
 */
#include "runtime/image.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kelpo {

namespace {

// Names may have up to this many bytes before their NUL; a longer one makes its constant
// unreadable.
constexpr size_t kMaxSymbolName = 255;
constexpr size_t kMaxFunctionName = 515;
// place_sections rejects larger sections, so section sizes and positions fit in 32 bits when they
// are cast later.
constexpr uint64_t kMaxSectionSize = uint64_t(1) << 31; // far above any real image

// Directory words and the magic are little-endian, unlike the big-endian words the Reader takes
// from sections: bytes 01 00 00 00 give 1.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Returns false so that a caller can return it directly; the loaders use `fail(...), nullptr` to
// return null instead.
bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// Offsets count from the magic, not from the start of the bytes or file, so a leading '#' line
// does not shift them.
struct DirEntry {
    uint32_t type, offset, size;
};

// Checks the directory and records each known section once; unknown types are ignored.
bool place_sections(const std::vector<DirEntry>& dir, uint64_t body_length, std::string* error,
                    std::array<const DirEntry*, kSectionTypes>& found) {
    found.fill(nullptr);
    for (const DirEntry& e : dir) {
        // The sum is taken in 64 bits: in 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to
        // 0x10 and pass.
        if (uint64_t(e.offset) + e.size > body_length)
            return fail(error, "a section lies outside the image");
        if (e.size > kMaxSectionSize) return fail(error, "a section is too large");
        // Only the low byte picks the section, and types at or above kSectionTypes are skipped.
        // The pointers stored in `found` point into `dir`, which must outlive them.
        uint8_t type = e.type & 0xFF;
        if (type >= kSectionTypes) continue;
        if (found[type]) return fail(error, "a section appears twice");
        found[type] = &e;
    }
    // A directory that leaves out any of the known types is refused.
    for (const DirEntry* e : found)
        if (!e) return fail(error, "a section is missing");
    return true;
}

// A big-endian reader over one section that never reads past its end.
class Reader {
  public:
    // Holds a reference to the section vector, which must outlive the Reader; `pos` lets
    // DecodedImage::constant start partway into a section.
    explicit Reader(const std::vector<uint8_t>& b, size_t pos = 0) : bytes_(b), pos_(pos) {}
    bool done() const { return pos_ >= bytes_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return bytes_.size() - pos_; }
    // Each reader method returns false without moving when too few bytes remain, except view,
    // which trusts its caller.
    bool u8(uint8_t& v) {
        if (left() < 1) return false;
        v = bytes_[pos_++];
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        const uint8_t* p = &bytes_[pos_];
        // Bytes 00 00 01 02 give 258.
        v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        pos_ += 4;
        return true;
    }
    bool raw(void* out, size_t n) {
        if (left() < n) return false;
        std::memcpy(out, &bytes_[pos_], n);
        pos_ += n;
        return true;
    }
    // A NUL-terminated name of at most `max` bytes.
    bool cstring(std::string& out, size_t max) {
        std::string_view v;
        if (!cstring_view(v, max)) return false;
        out.assign(v);
        return true;
    }
    bool skip_cstring(size_t max) {
        std::string_view name;
        return cstring_view(name, max);
    }
    // The view points into the section's bytes and stays valid only while that vector is
    // unchanged. It fails, without moving, when no NUL comes before the end or when the name
    // exceeds `max` bytes.
    bool cstring_view(std::string_view& out, size_t max) {
        size_t end = pos_;
        while (end < bytes_.size() && bytes_[end] != 0) {
            if (end - pos_ >= max) return false;
            ++end;
        }
        if (end >= bytes_.size()) return false;
        out = std::string_view(reinterpret_cast<const char*>(&bytes_[pos_]), end - pos_);
        pos_ = end + 1;
        return true;
    }
    // The next n bytes (n <= left()) as text.
    std::string_view view(size_t n) {
        std::string_view v(reinterpret_cast<const char*>(&bytes_[pos_]), n);
        pos_ += n;
        return v;
    }
    bool skip_utf16le(uint32_t byte_count) {
        // UTF-16 units take two bytes, so an odd count is refused.
        if (left() < byte_count || (byte_count & 1)) return false;
        pos_ += byte_count;
        return true;
    }
    bool utf16le(std::u16string& out, uint32_t byte_count) {
        if (left() < byte_count || (byte_count & 1)) return false;
        out.resize(byte_count / 2);
        for (uint32_t i = 0; i < byte_count / 2; ++i)
            out[i] = static_cast<char16_t>(bytes_[pos_ + 2 * i] | bytes_[pos_ + 2 * i + 1] << 8);
        pos_ += byte_count;
        return true;
    }

  private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_;
};

// Reads the payload of one constant of kind `tag` at the reader's position; with `out`
// null it only steps over it. False when the payload runs past the end of the section.
bool read_constant_payload(Reader& r, uint8_t tag, ConstDesc* out) {
    // With `out` null, the same code steps over the payload and writes its fields into `scratch`.
    ConstDesc scratch;
    ConstDesc& c = out ? *out : scratch;
    c.tag = tag;
    uint32_t len = 0;
    switch (tag) {
    case CONST_NULL:
    case CONST_NAN: return true;
    case CONST_BOOLEAN: {
        uint8_t b = 0;
        bool ok = r.u8(b);
        // The flag is written even when the read failed, since b stays 0; the caller acts on the
        // returned ok.
        c.flag = b != 0;
        return ok;
    }
    case CONST_INTEGER: {
        uint32_t hi = 0, lo = 0;
        bool ok = r.u32(hi) && r.u32(lo);
        // Two big-endian halves, high half first: hi 0xFFFFFFFF and lo 0xFFFFFFFF give -1.
        c.integer = static_cast<int64_t>(uint64_t(hi) << 32 | lo);
        return ok;
    }
    case CONST_STRING: return r.u32(len) && (out ? r.utf16le(c.text, len) : r.skip_utf16le(len));
    case CONST_FLOAT: {
        uint8_t le[8];
        if (!r.raw(le, 8)) return false;
        uint64_t bits = 0;
        // The double is stored little-endian: the loop runs from byte 7 down, so le[0] lands in
        // the lowest bits.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | le[i];
        std::memcpy(&c.number, &bits, 8);
        return true;
    }
    case CONST_SYMBOL:
        return out ? r.cstring(c.name, kMaxSymbolName) : r.skip_cstring(kMaxSymbolName);
    case CONST_REGEXP: {
        uint8_t flags = 0;
        bool ok = r.u8(flags) && r.u32(len) && (out ? r.utf16le(c.text, len) : r.skip_utf16le(len));
        // The regexp flags are kept in the integer field.
        c.integer = flags;
        return ok;
    }
    default: return false;
    }
}

// Must accept exactly the tags read_constant_payload reads. A tag accepted here but refused there
// would be reported as a truncated constant instead of ending the section quietly.
bool is_const_tag(uint8_t tag) {
    switch (tag) {
    case CONST_NULL:
    case CONST_NAN:
    case CONST_BOOLEAN:
    case CONST_INTEGER:
    case CONST_STRING:
    case CONST_FLOAT:
    case CONST_SYMBOL:
    case CONST_REGEXP: return true;
    default: return false;
    }
}

// The constants of the section, up to the first unknown or damaged one.
size_t count_constants(const std::vector<uint8_t>& bytes) {
    // A first pass that only counts, so that decode_constants can reserve the exact size.
    Reader r(bytes);
    size_t count = 0;
    uint8_t tag = 0;
    while (r.u8(tag) && is_const_tag(tag) && read_constant_payload(r, tag, nullptr)) ++count;
    return count;
}

bool decode_constants(const std::vector<uint8_t>& bytes, DecodedImage& out, std::string& error) {
    // Sized exactly: a section of a few million constants would otherwise grow the tables by
    // doubling to about twice the need.
    out.constants.reserve(count_constants(bytes));
    Reader r(bytes);
    while (!r.done()) {
        uint8_t tag = 0;
        // Cannot fail, because done() was false.
        r.u8(tag);
        if (!is_const_tag(tag)) {
            // An unknown kind of constant: the rest of the section cannot be read.
            out.unknown_const_tag = static_cast<int>(out.constants.size());
            return true;
        }
        // The offset just after the tag; the cast holds because sections are at most 2^31 bytes.
        uint32_t payload = static_cast<uint32_t>(r.pos());
        if (!read_constant_payload(r, tag, nullptr)) {
            error = "a constant runs past the end of its section";
            return false;
        }
        // Only the tag and offset are kept; DecodedImage::constant decodes the contents when
        // asked.
        out.constants.add(tag, payload);
    }
    return true;
}

bool decode_functions(const std::vector<uint8_t>& bytes, uint32_t code_size, DecodedImage& out,
                      std::string& error) {
    Reader r(bytes);
    uint32_t count;
    if (!r.u32(count)) {
        error = "the function section is truncated";
        return false;
    }
    // Bounds the reserve below: a count of 1000 with 40 bytes left is refused before anything is
    // allocated.
    if (count > r.left() / 5) { // each entry takes at least a NUL and a 4-byte offset
        error = "the function count exceeds its section";
        return false;
    }
    out.functions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        FunctionDesc f{};
        // The name is a view into the section bytes, valid while the Image lives.
        if (!r.cstring_view(f.name, kMaxFunctionName) || !r.u32(f.offset)) {
            error = "a function entry is malformed";
            return false;
        }
        // Offsets must not decrease and must lie within the code; equal offsets give an empty
        // function.
        if (f.offset > code_size ||
            (!out.functions.empty() && f.offset < out.functions.back().offset)) {
            error = "function offsets are out of order or outside the code";
            return false;
        }
        out.functions.push_back(f);
    }
    // Each function ends where the next one starts, and the last ends at the end of the code:
    // offsets 0 and 40 in 100 bytes give ends 40 and 100.
    for (size_t i = 0; i < out.functions.size(); ++i)
        out.functions[i].end =
            i + 1 < out.functions.size() ? out.functions[i + 1].offset : code_size;
    return true;
}

bool decode_lines(const std::vector<uint8_t>& bytes, DecodedImage& out, std::string& error) {
    // An upper bound: only mark records take 9 bytes, and file records hold no marks.
    out.marks.reserve(bytes.size() / 9); // a mark takes 9 bytes
    Reader r(bytes);
    while (!r.done()) {
        uint8_t type = 0;
        r.u8(type);
        bool ok = true;
        if (type == 1) {
            uint32_t len;
            ok = r.u32(len) && len <= r.left();
            if (ok) {
                // A file record names the file of the marks that follow it, from the number of
                // marks read so far.
                out.files.push_back({static_cast<uint32_t>(out.marks.size()), r.view(len)});
            }
        } else if (type == 2) {
            LineMark mark{};
            ok = r.u32(mark.position) && r.u32(mark.line);
            if (ok && !out.marks.empty() && mark.position < out.marks.back().position) {
                // The linker finds each function's marks by position.
                error = "line marks are out of order";
                return false;
            }
            if (ok) out.marks.push_back(mark);
        } else {
            // The number of records read before the unknown one.
            out.unknown_line_record = static_cast<int>(out.marks.size() + out.files.size());
            return true;
        }
        if (!ok) {
            error = "a line record runs past the end of its section";
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<Image> image_from_memory(const uint8_t* bytes, size_t length, std::string* error) {
    size_t pos = 0;
    if (length > 0 && bytes[0] == '#') {
        const void* nl = std::memchr(bytes, '\n', length);
        if (!nl) return fail(error, "the first line has no end"), nullptr;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(nl) - bytes) + 1;
    }
    // Needs the magic and at least the first directory word; pos never exceeds length, so the
    // subtraction cannot wrap.
    if (length - pos < 8 || le32(bytes + pos) != kImageMagic)
        return fail(error, "not a compiled script (no KP1b magic)"), nullptr;
    const uint8_t* magic = bytes + pos;
    uint64_t body = length - pos;
    std::vector<DirEntry> dir;
    // Directory entries start right after the 4-byte magic.
    size_t at = 4;
    for (;;) {
        if (at + 4 > body) return fail(error, "the section directory runs past the end"), nullptr;
        uint32_t type = le32(magic + at);
        if (type == kDirectoryEnd) break;
        if (at + 12 > body) return fail(error, "the section directory runs past the end"), nullptr;
        dir.push_back({type, le32(magic + at + 4), le32(magic + at + 8)});
        at += 12;
    }
    std::array<const DirEntry*, kSectionTypes> found;
    if (!place_sections(dir, body, error, found)) return nullptr;
    auto image = std::make_unique<Image>();
    // The sections are copied, so the Image does not depend on `bytes` after return.
    for (int t = 0; t < kSectionTypes; ++t)
        image->sections[t].assign(magic + found[t]->offset,
                                  magic + found[t]->offset + found[t]->size);
    return image;
}

std::unique_ptr<Image> image_from_file(std::FILE* file, std::string* error) {
    // Reading starts at the stream's current position; `start` becomes the position of the magic.
    long start = std::ftell(file);
    int c = std::fgetc(file);
    if (c == '#') {
        do {
            c = std::fgetc(file);
        } while (c != EOF && c != '\n');
        if (c == EOF) return fail(error, "the first line has no end"), nullptr;
        start = std::ftell(file);
    } else if (c != EOF) {
        // Puts back the first byte when it did not begin a '#' line.
        std::ungetc(c, file);
    }
    uint8_t word[4];
    auto read_word = [&](uint32_t& v) {
        if (std::fread(word, 1, 4, file) != 4) return false;
        v = le32(word);
        return true;
    };
    uint32_t magic;
    if (start < 0 || !read_word(magic) || magic != kImageMagic)
        return fail(error, "not a compiled script (no KP1b magic)"), nullptr;
    std::vector<DirEntry> dir;
    for (;;) {
        DirEntry e{};
        if (!read_word(e.type))
            return fail(error, "the section directory runs past the end"), nullptr;
        if (e.type == kDirectoryEnd) break;
        if (!read_word(e.offset) || !read_word(e.size))
            return fail(error, "the section directory runs past the end"), nullptr;
        dir.push_back(e);
        // A stream has no known length here to bound the directory, so its number of entries is
        // capped.
        if (dir.size() > 4096) return fail(error, "the section directory is too long"), nullptr;
    }
    // The body length is the file's size past `start`.
    if (std::fseek(file, 0, SEEK_END) != 0) return fail(error, "the file cannot be read"), nullptr;
    long end = std::ftell(file);
    if (end < start) return fail(error, "the file cannot be read"), nullptr;
    std::array<const DirEntry*, kSectionTypes> found;
    if (!place_sections(dir, uint64_t(end - start), error, found)) return nullptr;
    auto image = std::make_unique<Image>();
    for (int t = 0; t < kSectionTypes; ++t) {
        auto& bytes = image->sections[t];
        bytes.resize(found[t]->size);
        // Each section is read by seeking to its offset relative to the magic.
        if (std::fseek(file, start + long(found[t]->offset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return fail(error, "a section cannot be read"), nullptr;
    }
    return image;
}

// Resets `out`, then decodes constants, functions and lines in that order and stops at the first
// failure, with `error` set. `out.image` points to `image`, which must outlive `out` because
// constant() reads from it.
bool decode_image(const Image& image, DecodedImage& out, std::string& error) {
    out = DecodedImage{};
    out.image = &image;
    out.has_lines = !image.section(SEC_LINES).empty();
    // Fits in 32 bits because sections are at most 2^31 bytes.
    uint32_t code_size = static_cast<uint32_t>(image.section(SEC_CODE).size());
    return decode_constants(image.section(SEC_CONST), out, error) &&
           decode_functions(image.section(SEC_FUNCS), code_size, out, error) &&
           decode_lines(image.section(SEC_LINES), out, error);
}

} // namespace kelpo

namespace kelpo {

ConstDesc DecodedImage::constant(size_t k) const {
    ConstDesc c;
    Reader r(image->section(SEC_CONST), constants.offset(k));
    // The result is ignored because decode_image read every stored constant successfully.
    read_constant_payload(r, constants.tag(k), &c); // checked by decode_image
    return c;
}

std::string_view DecodedImage::file_before(size_t mark) const {
    // Finds the first file record that starts after `mark`; the one before it is in effect. With
    // records starting at marks 0 and 5, mark 7 gives the second and mark 3 the first.
    // decode_lines stores them in this order.
    auto after = std::upper_bound(files.begin(), files.end(), mark,
                                  [](size_t m, const LineFile& f) { return m < f.first_mark; });
    return after == files.begin() ? std::string_view("unknown") : std::prev(after)->name;
}

} // namespace kelpo
