#include "hostobj/net/dns_message.h"

namespace kelpo::net {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxLabel = 63;
constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kFlagRecursionDesired = 0x0100;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A cursor over the message that never reads past its end.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> message) : message_(message) {}

    size_t pos() const { return pos_; }
    std::span<const uint8_t> message() const { return message_; }
    bool seek(size_t pos) {
        if (pos > message_.size()) return false;
        pos_ = pos;
        return true;
    }
    bool skip(size_t n) { return n <= message_.size() - pos_ && seek(pos_ + n); }
    bool u16(uint16_t& v) {
        if (message_.size() - pos_ < 2) return false;
        v = static_cast<uint16_t>(message_[pos_] << 8 | message_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        uint16_t high = 0, low = 0;
        if (!u16(high) || !u16(low)) return false;
        v = uint32_t(high) << 16 | low;
        return true;
    }

    // A name at the cursor, which moves past the name's own bytes (up to and including its
    // first pointer). A pointer must lead to a place before the labels that led to it, so that
    // every jump goes back and the walk ends; the name, counted as on the wire, must fit 255
    // bytes.
    bool name(std::string* text) {
        size_t at = pos_;
        size_t segment = pos_; // where the labels being read began
        size_t wire = 1;       // the root's zero byte
        bool jumped = false;
        if (text) text->clear();
        for (;;) {
            if (at >= message_.size()) return false;
            uint8_t len = message_[at];
            if ((len & 0xc0) == 0xc0) {
                if (message_.size() - at < 2) return false;
                size_t target = size_t(len & 0x3f) << 8 | message_[at + 1];
                if (target >= segment) return false;
                if (!jumped) pos_ = at + 2;
                jumped = true;
                at = segment = target;
                continue;
            }
            if (len & 0xc0) return false; // the obsolete extended label types
            if (len == 0) break;
            if (message_.size() - at - 1 < len) return false;
            wire += len + 1u;
            if (wire > kDnsMaxName) return false;
            if (text) {
                if (!text->empty()) text->push_back('.');
                text->append(reinterpret_cast<const char*>(&message_[at + 1]), len);
            }
            at += 1u + len;
        }
        if (!jumped) pos_ = at + 1;
        return true;
    }

  private:
    std::span<const uint8_t> message_;
    size_t pos_ = 0;
};

// One answer: an MX record of class IN is added to `out`, any other record passed over.
bool read_answer(Reader& r, std::vector<MxRecord>& out) {
    uint16_t type = 0, cls = 0, length = 0;
    uint32_t ttl = 0;
    if (!r.name(nullptr) || !r.u16(type) || !r.u16(cls) || !r.u32(ttl) || !r.u16(length))
        return false;
    size_t end = r.pos() + length;
    if (end > r.message().size()) return false;
    if (type == kDnsTypeMx && cls == kDnsClassIn) {
        MxRecord mx;
        if (!r.u16(mx.preference) || !r.name(&mx.exchange) || r.pos() > end) return false;
        out.push_back(std::move(mx));
    }
    return r.seek(end);
}

} // namespace

std::optional<std::vector<uint8_t>> build_mx_query(std::string_view domain, uint16_t id) {
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    std::vector<uint8_t> out;
    put16(out, id);
    put16(out, kFlagRecursionDesired);
    put16(out, 1); // one question
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    size_t wire = 1;
    while (!domain.empty()) {
        size_t dot = domain.find('.');
        std::string_view label = domain.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabel) return std::nullopt;
        wire += label.size() + 1;
        if (wire > kDnsMaxName) return std::nullopt;
        out.push_back(static_cast<uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        domain.remove_prefix(dot + 1);
        if (domain.empty()) return std::nullopt; // "a.." ends in an empty label
    }
    out.push_back(0);
    put16(out, kDnsTypeMx);
    put16(out, kDnsClassIn);
    return out;
}

std::optional<std::vector<MxRecord>> parse_mx_reply(std::span<const uint8_t> message, uint16_t id) {
    Reader r(message);
    uint16_t got_id = 0, flags = 0, questions = 0, answers = 0;
    if (!r.u16(got_id) || !r.u16(flags) || !r.u16(questions) || !r.u16(answers) ||
        !r.skip(kHeaderSize - 8))
        return std::nullopt;
    if (got_id != id || !(flags & kFlagResponse)) return std::nullopt;
    for (unsigned i = 0; i < questions; ++i)
        if (!r.name(nullptr) || !r.skip(4)) return std::nullopt;
    std::vector<MxRecord> records;
    for (unsigned i = 0; i < answers; ++i)
        if (!read_answer(r, records)) return std::nullopt;
    return records;
}

} // namespace kelpo::net
