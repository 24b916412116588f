// The MX query we send and the reader of the replies: well-formed replies give their MX
// records; every malformed one gives nothing, whatever is wrong with it.
#include "hostobj/net/dns_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo::net {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes v as two bytes, high byte first, which is the order of every DNS header and record field.
void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Builds a wire name of length-prefixed labels with a closing zero byte. For example,
// "example.com" becomes 7 example 3 com 0, which is 13 bytes. It does not check label lengths, so
// tests can build names that are too long.
Bytes name(const std::string& dotted) {
    Bytes b;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        b.push_back(uint8_t(dot - start));
        b.insert(b.end(), dotted.begin() + long(start), dotted.begin() + long(dot));
        start = dot + 1;
    }
    b.push_back(0);
    return b;
}

// A 12-byte header with one question, `answers` answer records, and no authority or additional
// records; 0x8180 marks a reply with recursion desired and available.
Bytes header(unsigned answers, unsigned id = kMxQueryId, unsigned flags = 0x8180) {
    Bytes b;
    put16(b, id);
    put16(b, flags);
    put16(b, 1);
    put16(b, answers);
    put16(b, 0);
    put16(b, 0);
    return b;
}

// The question "example.com MX IN", at offset 12.
Bytes question() {
    // 13 name bytes plus type and class make 17, so the question ends at offset 29, where the
    // first record starts.
    Bytes b = name("example.com");
    put16(b, kDnsTypeMx);
    put16(b, kDnsClassIn);
    return b;
}

// A record owned by the question's name (a pointer to offset 12).
Bytes record(unsigned type, const Bytes& rdata, unsigned cls = kDnsClassIn) {
    // 0xc0 0x0c is a compression pointer to offset 12, which is the question's name right after
    // the header.
    Bytes b{0xc0, 0x0c};
    put16(b, type);
    put16(b, cls);
    // The 32-bit TTL is written as the two halves 0 and 300, which is 300 seconds.
    put16(b, 0);
    put16(b, 300);
    put16(b, unsigned(rdata.size()));
    b.insert(b.end(), rdata.begin(), rdata.end());
    return b;
}

// A record whose data length field says `length`, whatever it holds.
Bytes declared_length(Bytes record, unsigned length) {
    // The length field sits after pointer (2), type (2), class (2) and TTL (4), at record offsets
    // 10 and 11.
    record[10] = uint8_t(length >> 8);
    record[11] = uint8_t(length);
    return record;
}

Bytes mx_rdata(unsigned pref, const Bytes& exchange) {
    Bytes b;
    put16(b, pref);
    b.insert(b.end(), exchange.begin(), exchange.end());
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DnsMessage, QueryAsksForMxWithRecursion) {
    std::optional<Bytes> q = build_mx_query("example.com.", 0x1234);
    ASSERT_TRUE(q);
    Bytes expected = join({{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}, question()});
    EXPECT_EQ(*q, expected);
    // The empty name is just the root: 12 header bytes, 1 zero byte, and 4 bytes of type and
    // class.
    EXPECT_EQ(build_mx_query("", 1)->size(), 12u + 1 + 4); // the root
}

TEST(DnsMessage, QueryRefusesNamesThatCannotBeWritten) {
    // Empty labels, a 64-byte label (over the 63 limit), and four 63-byte labels, where each takes
    // 64 bytes and the total of 256 plus the root is over the 255-byte limit.
    for (const std::string& bad :
         {std::string("a..b"), std::string(".a"), std::string("a.."), std::string(64, 'x') + ".com",
          // 4 × 64 wire bytes: over 255
          std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
              std::string(63, 'd')})
        EXPECT_FALSE(build_mx_query(bad, 1)) << bad;
}

TEST(DnsMessage, ReadsMxAnswersWithCompressedNamesAndPassesOverOtherTypes) {
    // mail.example.com, then "mx2" + a pointer to the question's name; a CNAME between them.
    Bytes reply =
        join({header(3), question(), record(kDnsTypeMx, mx_rdata(10, name("mail.example.com"))),
              record(5, name("alias.example.org")),
              record(kDnsTypeMx, mx_rdata(20, {3, 'm', 'x', '2', 0xc0, 0x0c}))});
    // The CNAME counts toward the three answers but is passed over; the second exchange, "mx2"
    // followed by a pointer to offset 12, reads as mx2.example.com.
    std::optional<std::vector<MxRecord>> got = parse_mx_reply(reply, kMxQueryId);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].preference, 10);
    EXPECT_EQ((*got)[0].exchange, "mail.example.com");
    EXPECT_EQ((*got)[1].preference, 20);
    EXPECT_EQ((*got)[1].exchange, "mx2.example.com");
}

TEST(DnsMessage, ReplyWithoutAnswersIsAnEmptyList) {
    // Flags 0x8183 carry a name-error response code; with zero answers the reader still gives an
    // empty list rather than nothing.
    std::optional<std::vector<MxRecord>> got =
        parse_mx_reply(join({header(0, kMxQueryId, 0x8183), question()}), kMxQueryId);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
}

TEST(DnsMessage, MalformedRepliesGiveNothing) {
    Bytes good =
        join({header(1), question(), record(kDnsTypeMx, mx_rdata(10, name("mx.example.com")))});
    // Five labels of 1 + 63 bytes plus the root byte is 321 bytes.
    Bytes long_name; // 5 labels of 63 bytes: 321 bytes on the wire
    for (int i = 0; i < 5; ++i) {
        long_name.push_back(63);
        long_name.insert(long_name.end(), 63, 'a');
    }
    long_name.push_back(0);
    Bytes self_pointer = join({header(1), question()});
    // Header and question take 29 bytes, the record's fixed part 12, and the preference 2, so the
    // exchange starts at 43 and the pointer there points to itself.
    size_t at = self_pointer.size() + 12 + 2; // where the exchange name will start
    // The top two bits 11 mark a pointer; the rest of the two bytes carries the offset.
    Bytes loop = mx_rdata(10, {uint8_t(0xc0 | at >> 8), uint8_t(at)});
    struct Case {
        const char* what;
        Bytes reply;
    } const cases[] = {
        {"empty", {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 7)},
        {"cut inside the answer", Bytes(good.begin(), good.end() - 3)},
        {"another identifier",
         join({header(1, 0x1111), question(), record(kDnsTypeMx, mx_rdata(1, name("a")))})},
        {"a query, not a reply", join({header(0, kMxQueryId, 0x0100), question()})},
        {"more answers than sent",
         join({header(2), question(), record(kDnsTypeMx, mx_rdata(1, name("a")))})},
        {"pointer past the end",
         join({header(1), question(), record(kDnsTypeMx, mx_rdata(1, {0xc0, 0xff}))})},
        {"pointer to itself", join({self_pointer, record(kDnsTypeMx, loop)})},
        {"pointer forward",
         join({header(1), question(), record(kDnsTypeMx, mx_rdata(1, {0xc0, 45})), name("a")})},
        {"pointer cut in half", join({header(1), question(), Bytes{0xc0}})},
        {"name over 255 bytes",
         join({header(1), question(), record(kDnsTypeMx, mx_rdata(1, long_name))})},
        {"label past the end",
         join({header(1), question(), record(kDnsTypeMx, mx_rdata(1, {9, 'a', 'b'}))})},
        {"extended label type",
         join({header(1), question(), record(kDnsTypeMx, mx_rdata(1, {0x41, 0}))})},
        {"name beyond its record",
         join({header(1), question(), record(kDnsTypeMx, {0, 1, 2, 'm'}), Bytes{'x', 0}})},
        {"record data past the end",
         join({header(1), question(),
               declared_length(record(kDnsTypeMx, mx_rdata(1, name("a"))), 200)})},
        {"MX without room for the preference",
         join({header(1), question(), record(kDnsTypeMx, {0})})},
    };
    // The intact reply parses, so each case below fails only because of its own defect.
    ASSERT_TRUE(parse_mx_reply(good, kMxQueryId));
    for (const Case& c : cases) EXPECT_FALSE(parse_mx_reply(c.reply, kMxQueryId)) << c.what;
}

} // namespace
} // namespace kelpo::net
