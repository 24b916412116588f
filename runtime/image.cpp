#include "runtime/image.h"

#include <cstring>

namespace kelpo {

namespace {

constexpr size_t kMaxSymbolName = 255;
constexpr size_t kMaxFunctionName = 515;
constexpr uint64_t kMaxSectionSize = uint64_t(1) << 31; // far above any real image

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

struct DirEntry {
    uint32_t type, offset, size;
};

// Checks the directory and records each known section once; unknown types are ignored.
bool place_sections(const std::vector<DirEntry>& dir, uint64_t body_length, std::string* error,
                    std::array<const DirEntry*, kSectionTypes>& found) {
    found.fill(nullptr);
    for (const DirEntry& e : dir) {
        if (uint64_t(e.offset) + e.size > body_length)
            return fail(error, "a section lies outside the image");
        if (e.size > kMaxSectionSize) return fail(error, "a section is too large");
        uint8_t type = e.type & 0xFF;
        if (type >= kSectionTypes) continue;
        if (found[type]) return fail(error, "a section appears twice");
        found[type] = &e;
    }
    for (const DirEntry* e : found)
        if (!e) return fail(error, "a section is missing");
    return true;
}

// A big-endian reader over one section that never reads past its end.
class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& b) : bytes_(b) {}
    bool done() const { return pos_ >= bytes_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return bytes_.size() - pos_; }
    bool u8(uint8_t& v) {
        if (left() < 1) return false;
        v = bytes_[pos_++];
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        const uint8_t* p = &bytes_[pos_];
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
        size_t end = pos_;
        while (end < bytes_.size() && bytes_[end] != 0) {
            if (end - pos_ >= max) return false;
            ++end;
        }
        if (end >= bytes_.size()) return false;
        out.assign(reinterpret_cast<const char*>(&bytes_[pos_]), end - pos_);
        pos_ = end + 1;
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
    size_t pos_ = 0;
};

bool decode_constants(const std::vector<uint8_t>& bytes, DecodedImage& out, std::string& error) {
    Reader r(bytes);
    while (!r.done()) {
        ConstDesc c;
        uint32_t len;
        r.u8(c.tag);
        bool ok = true;
        switch (c.tag) {
        case CONST_NULL:
        case CONST_NAN: break;
        case CONST_BOOLEAN: {
            uint8_t b = 0;
            ok = r.u8(b);
            c.flag = b != 0;
            break;
        }
        case CONST_INTEGER: {
            uint32_t hi = 0, lo = 0;
            ok = r.u32(hi) && r.u32(lo);
            c.integer = static_cast<int64_t>(uint64_t(hi) << 32 | lo);
            break;
        }
        case CONST_STRING: ok = r.u32(len) && r.utf16le(c.text, len); break;
        case CONST_FLOAT: {
            uint8_t le[8];
            ok = r.raw(le, 8);
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = bits << 8 | le[i];
            std::memcpy(&c.number, &bits, 8);
            break;
        }
        case CONST_SYMBOL: ok = r.cstring(c.name, kMaxSymbolName); break;
        case CONST_REGEXP: {
            uint8_t flags = 0;
            ok = r.u8(flags) && r.u32(len) && r.utf16le(c.text, len);
            c.integer = flags;
            break;
        }
        default:
            // An unknown kind of constant: the rest of the section cannot be read.
            out.unknown_const_tag = static_cast<int>(out.constants.size());
            return true;
        }
        if (!ok) {
            error = "a constant runs past the end of its section";
            return false;
        }
        out.constants.push_back(std::move(c));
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
    if (count > r.left() / 5) { // each entry takes at least a NUL and a 4-byte offset
        error = "the function count exceeds its section";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FunctionDesc f;
        if (!r.cstring(f.name, kMaxFunctionName) || !r.u32(f.offset)) {
            error = "a function entry is malformed";
            return false;
        }
        if (f.offset > code_size ||
            (!out.functions.empty() && f.offset < out.functions.back().offset)) {
            error = "function offsets are out of order or outside the code";
            return false;
        }
        out.functions.push_back(std::move(f));
    }
    for (size_t i = 0; i < out.functions.size(); ++i)
        out.functions[i].end =
            i + 1 < out.functions.size() ? out.functions[i + 1].offset : code_size;
    return true;
}

bool decode_lines(const std::vector<uint8_t>& bytes, DecodedImage& out, std::string& error) {
    Reader r(bytes);
    while (!r.done()) {
        LineRecord rec;
        r.u8(rec.type);
        bool ok = true;
        if (rec.type == 1) {
            uint32_t len;
            ok = r.u32(len) && len <= r.left();
            if (ok) {
                rec.file.resize(len);
                r.raw(rec.file.data(), len);
            }
        } else if (rec.type == 2) {
            ok = r.u32(rec.position) && r.u32(rec.line);
        } else {
            out.unknown_line_record = static_cast<int>(out.lines.size());
            return true;
        }
        if (!ok) {
            error = "a line record runs past the end of its section";
            return false;
        }
        out.lines.push_back(std::move(rec));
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
    if (length - pos < 8 || le32(bytes + pos) != kImageMagic)
        return fail(error, "not a compiled script (no KP1b magic)"), nullptr;
    const uint8_t* magic = bytes + pos;
    uint64_t body = length - pos;
    std::vector<DirEntry> dir;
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
    for (int t = 0; t < kSectionTypes; ++t)
        image->sections[t].assign(magic + found[t]->offset,
                                  magic + found[t]->offset + found[t]->size);
    return image;
}

std::unique_ptr<Image> image_from_file(std::FILE* file, std::string* error) {
    long start = std::ftell(file);
    int c = std::fgetc(file);
    if (c == '#') {
        do {
            c = std::fgetc(file);
        } while (c != EOF && c != '\n');
        if (c == EOF) return fail(error, "the first line has no end"), nullptr;
        start = std::ftell(file);
    } else if (c != EOF) {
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
        if (dir.size() > 4096) return fail(error, "the section directory is too long"), nullptr;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) return fail(error, "the file cannot be read"), nullptr;
    long end = std::ftell(file);
    if (end < start) return fail(error, "the file cannot be read"), nullptr;
    std::array<const DirEntry*, kSectionTypes> found;
    if (!place_sections(dir, uint64_t(end - start), error, found)) return nullptr;
    auto image = std::make_unique<Image>();
    for (int t = 0; t < kSectionTypes; ++t) {
        auto& bytes = image->sections[t];
        bytes.resize(found[t]->size);
        if (std::fseek(file, start + long(found[t]->offset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return fail(error, "a section cannot be read"), nullptr;
    }
    return image;
}

bool decode_image(const Image& image, DecodedImage& out, std::string& error) {
    out = DecodedImage{};
    out.has_lines = !image.section(SEC_LINES).empty();
    uint32_t code_size = static_cast<uint32_t>(image.section(SEC_CODE).size());
    return decode_constants(image.section(SEC_CONST), out, error) &&
           decode_functions(image.section(SEC_FUNCS), code_size, out, error) &&
           decode_lines(image.section(SEC_LINES), out, error);
}

} // namespace kelpo
