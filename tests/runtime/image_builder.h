// Hand-assembled images for tests: constants, functions and instructions with labels.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/opcodes.h"

namespace kelpo::test {

// Collects the code, constant, function and line sections separately, and build joins them into
// one image. Constant numbers count only the typed constants added below, so bytes from raw_const
// take no number.
class ImageBuilder {
  public:
    // Constants; each returns its number.
    uint32_t sym(const std::string& name) {
        // Name constant: tag 10, the name's bytes, then a zero byte that ends the name.
        consts_.push_back(10);
        consts_.insert(consts_.end(), name.begin(), name.end());
        consts_.push_back(0);
        return count_++;
    }
    uint32_t integer(int64_t v) {
        // Integer constant: tag 3 and the 64-bit two's-complement value, most significant byte
        // first.
        consts_.push_back(3);
        for (int i = 7; i >= 0; --i) consts_.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return count_++;
    }
    uint32_t number(double d) {
        // Number constant: tag 5 and the IEEE bits of the double, least significant byte first,
        // unlike the integer above.
        consts_.push_back(5);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) consts_.push_back(uint8_t(bits >> (8 * i)));
        return count_++;
    }
    uint32_t str(const std::u16string& s) {
        // String constant: tag 4, then a big-endian byte count of two per UTF-16 unit, then each
        // unit low byte first. For example, u"ab" gives 4, 0,0,0,4, 'a',0, 'b',0.
        consts_.push_back(4);
        put32(consts_, uint32_t(s.size() * 2));
        for (char16_t c : s) consts_.push_back(uint8_t(c)), consts_.push_back(uint8_t(c >> 8));
        return count_++;
    }
    uint32_t nan() {
        // Tag 13 with no payload.
        consts_.push_back(13);
        return count_++;
    }
    // Appends the bytes unchanged and gives them no number, so tests can write unknown or
    // truncated constants.
    void raw_const(std::vector<uint8_t> bytes) {
        consts_.insert(consts_.end(), bytes.begin(), bytes.end());
    }

    // A function starts at the current code offset and runs until the next one starts.
    void function(const std::string& name) { funcs_.push_back({name, uint32_t(code_.size())}); }

    // An instruction; the operand width comes from the opcode.
    ImageBuilder& op(uint8_t opcode, int32_t operand = 0) {
        code_.push_back(opcode);
        // S8 takes one byte and S16 two bytes, high byte first. Every other operand kind takes
        // four bytes, high byte first. The operand is truncated to that width.
        switch (opcode_info(opcode).operand) {
        case Operand::None: break;
        case Operand::S8: code_.push_back(uint8_t(operand)); break;
        case Operand::S16:
            code_.push_back(uint8_t(operand >> 8)), code_.push_back(uint8_t(operand));
            break;
        default: put32(code_, uint32_t(operand)); break;
        }
        return *this;
    }
    // A branch to a label, resolved when the image is built.
    ImageBuilder& branch(uint8_t opcode, const std::string& label) {
        // Records the opcode's offset. build later overwrites the four bytes after it, so the
        // opcode must take a 32-bit operand.
        fixups_.push_back({code_.size(), label});
        return op(opcode, 0);
    }
    ImageBuilder& label(const std::string& name) {
        // A label marks the current code offset; reusing a name keeps the last offset.
        labels_[name] = code_.size();
        return *this;
    }
    // Marks hold code byte offsets and reach the image only when build is given a file name.
    void line(uint32_t line) { marks_.push_back({uint32_t(code_.size()), line}); }
    void raw_code(std::vector<uint8_t> bytes) {
        code_.insert(code_.end(), bytes.begin(), bytes.end());
    }

    std::vector<uint8_t> build(const std::string& file = "") {
        for (auto& [pos, label] : fixups_) {
            // Branch offsets count from the end of the 5-byte instruction: a branch at byte 2 to a
            // label at byte 0 gets 0 - 7 = -7. An undefined label makes at() throw.
            int32_t d = int32_t(labels_.at(label)) - int32_t(pos + 5);
            for (int i = 0; i < 4; ++i) code_[pos + 1 + i] = uint8_t(uint32_t(d) >> (24 - 8 * i));
        }
        std::vector<uint8_t> funcs;
        // Function section: a big-endian count, then for each function its zero-terminated name
        // and its start offset.
        put32(funcs, uint32_t(funcs_.size()));
        for (auto& [name, offset] : funcs_) {
            funcs.insert(funcs.end(), name.begin(), name.end());
            funcs.push_back(0);
            put32(funcs, offset);
        }
        std::vector<uint8_t> lines;
        // Without a file name the line section stays empty and the marks are dropped.
        if (!file.empty()) {
            lines.push_back(1);
            put32(lines, uint32_t(file.size()));
            lines.insert(lines.end(), file.begin(), file.end());
            for (auto [pos, l] : marks_) {
                lines.push_back(2);
                put32(lines, pos);
                put32(lines, l);
            }
        }
        return assemble({code_, consts_, funcs, lines});
    }

    // The four sections in order after a 56-byte header, as the writer lays them out.
    static std::vector<uint8_t> assemble(const std::vector<std::vector<uint8_t>>& sections,
                                         const std::vector<uint32_t>& types = {0, 1, 2, 3}) {
        // After the magic comes a little-endian directory with a type, offset and size per
        // section, then an 0xFFFFFFFF end word. The section contents follow in the given order.
        std::vector<uint8_t> out = {'K', 'P', '1', 'b'};
        // With four sections the data begins at 4 + 48 + 4 = 56.
        uint32_t offset = 4 + 12 * uint32_t(sections.size()) + 4;
        for (size_t i = 0; i < sections.size(); ++i) {
            // types needs at least one entry per section. Passing other types lets tests build
            // images with missing or repeated sections.
            put32le(out, types[i]);
            put32le(out, offset);
            put32le(out, uint32_t(sections[i].size()));
            offset += uint32_t(sections[i].size());
        }
        put32le(out, 0xFFFFFFFF);
        for (auto& s : sections) out.insert(out.end(), s.begin(), s.end());
        return out;
    }

    static void put32(std::vector<uint8_t>& v, uint32_t x) {
        // Big-endian; used for numbers inside sections.
        for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
    }
    static void put32le(std::vector<uint8_t>& v, uint32_t x) {
        // Little-endian; used only for the directory.
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    }

  private:
    std::vector<uint8_t> code_, consts_;
    uint32_t count_ = 0;
    std::vector<std::pair<std::string, uint32_t>> funcs_;
    // Each branch opcode's offset with its label name, resolved in build.
    std::vector<std::pair<size_t, std::string>> fixups_;
    std::map<std::string, size_t> labels_;
    std::vector<std::pair<uint32_t, uint32_t>> marks_;
};

} // namespace kelpo::test
