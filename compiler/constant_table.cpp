#include "compiler/constant_table.h"

#include <cstring>

#include "runtime/ansi.h"

namespace kelpo {

namespace {

std::string raw_bytes(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

} // namespace

ConstantTable::ConstantTable() : stream_(ScriptStream::memory_writer()) {}

uint32_t ConstantTable::enter(uint8_t kind, const std::string& key, bool& fresh) {
    std::string full;
    full.reserve(key.size() + 1);
    full.push_back(static_cast<char>(kind));
    full += key;
    auto [it, made] = numbers_.try_emplace(std::move(full), count_);
    fresh = made;
    if (made) ++count_;
    return it->second;
}

uint32_t ConstantTable::name(const std::string& name) {
    bool fresh;
    uint32_t k = enter(10, name, fresh);
    if (fresh) stream_.format("csc", 10, name.c_str(), 0);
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

void ConstantTable::write_utf16(const std::string& bytes) {
    std::u16string units = ansi_to_utf16(bytes);
    std::string le;
    le.reserve(units.size() * 2);
    for (char16_t u : units) {
        le.push_back(static_cast<char>(u & 0xff));
        le.push_back(static_cast<char>(u >> 8));
    }
    stream_.format("x", le.size(), le.data());
}

uint32_t ConstantTable::string(const std::string& bytes) {
    bool fresh;
    uint32_t k = enter(4, bytes, fresh);
    if (fresh) {
        stream_.format("c", 4);
        write_utf16(bytes);
    }
    return k;
}

uint32_t ConstantTable::regexp(const std::string& pattern, uint32_t flags) {
    bool fresh;
    uint32_t k = enter(11, raw_bytes(&flags, sizeof flags) + pattern, fresh);
    if (fresh) {
        stream_.format("cc", 11, flags & 7);
        write_utf16(pattern);
    }
    return k;
}

} // namespace kelpo
