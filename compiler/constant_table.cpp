/*
 * Builds the image's constant section. Each public method turns a value into a byte key, asks
 * enter for its number, and appends the encoded entry only the first time that key is seen. Every
 * key starts with a kind byte, so equal bytes of different kinds never collide. All kinds draw on
 * the one counter, so entries lie in the section in number order.
 */
#include "compiler/constant_table.h"

#include <cstring>

namespace kelpo {

namespace {

std::string raw_bytes(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// The units as UTF-16LE bytes, the image's form of text.
std::string utf16le_bytes(std::u16string_view units) {
    std::string le;
    le.reserve(units.size() * 2);
    for (char16_t u : units) {
        le.push_back(static_cast<char>(u & 0xff));
        le.push_back(static_cast<char>(u >> 8));
    }
    return le;
}

} // namespace

ConstantTable::ConstantTable() : stream_(ScriptStream::memory_writer()) {}

// The key is the kind byte followed by the value bytes, and try_emplace keeps the first number
// given. Example: name "x" gets 0, then integer 5 gets 1, and name "x" again returns 0 with fresh
// false and the counter left at 2.
uint32_t ConstantTable::enter(uint8_t kind, std::string_view key, bool& fresh) {
    std::string full;
    full.reserve(key.size() + 1);
    full.push_back(static_cast<char>(kind));
    full += key;
    auto [it, made] = numbers_.try_emplace(std::move(full), count_);
    fresh = made;
    if (made) ++count_;
    return it->second;
}

uint32_t ConstantTable::name(std::string_view name) {
    bool fresh;
    uint32_t k = enter(10, name, fresh);
    if (fresh) {
        std::string_view bytes = image_name(name);
        stream_.format("cbc", 10, bytes.size(), static_cast<const void*>(bytes.data()), 0);
    }
    return k;
}

uint32_t ConstantTable::integer(int64_t value) {
    bool fresh;
    uint32_t k = enter(3, raw_bytes(&value, sizeof value), fresh);
    uint64_t bits = static_cast<uint64_t>(value);
    if (fresh) stream_.format("cll", 3, uint32_t(bits >> 32), uint32_t(bits));
    return k;
}

uint32_t ConstantTable::number(double value) {
    bool fresh;
    uint32_t k = enter(5, raw_bytes(&value, sizeof value), fresh);
    if (fresh) stream_.format("cd", 5, value);
    return k;
}

uint32_t ConstantTable::string(std::u16string_view units) {
    const std::string le = utf16le_bytes(units);
    bool fresh;
    uint32_t k = enter(4, le, fresh);
    if (fresh) stream_.format("cx", 4, le.size(), le.data());
    return k;
}

uint32_t ConstantTable::regexp(std::u16string_view pattern, uint32_t flags) {
    const std::string le = utf16le_bytes(pattern);
    bool fresh;
    uint32_t k = enter(11, raw_bytes(&flags, sizeof flags) + le, fresh);
    if (fresh) stream_.format("ccx", 11, flags & 7, le.size(), le.data());
    return k;
}

} // namespace kelpo
