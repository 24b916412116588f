// Arbitrary bytes as what an FTP server sends: every line as a LIST line, as an MLSD line, as
// an MDTM time and as a line of a control reply. Any crash, sanitizer report or broken
// invariant (a trap) is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "hostobj/net/ftp_listing.h"
#include "hostobj/net/ftp_reply.h"

namespace {

using namespace kelpo::net;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void check_time(const std::optional<FtpTime>& t) {
    if (!t) return;
    require(t->month >= 1 && t->month <= 12 && t->day >= 1 && t->day <= 31);
    require(t->hour >= 0 && t->hour <= 23 && t->minute >= 0 && t->minute <= 59);
    require(t->second >= 0 && t->second <= 60 && t->millisecond >= 0 && t->millisecond <= 999);
}

// An entry names something: a name that is neither empty nor the directory itself or its
// parent, taken from the line.
void check_entry(std::string_view line, const std::optional<FtpEntry>& entry) {
    if (!entry) return;
    require(!entry->name.empty() && entry->name != "." && entry->name != "..");
    require(line.find(entry->name) != std::string_view::npos);
    check_time(entry->modified);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const FtpTime now{2024, 3, 10, 12, 0, 0, 0};
    FtpReplyParser parser;
    bool broken = false;
    while (!input.empty()) {
        size_t lf = input.find('\n');
        std::string_view line = input.substr(0, lf);
        input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
        check_entry(line, parse_list_line(line, now));
        check_entry(line, parse_mlsd_line(line));
        check_time(parse_ftp_time(line));
        if (broken) continue;
        switch (parser.feed(line)) {
        case FtpReplyParser::Status::Done: {
            FtpReply reply = parser.take();
            require(reply.code >= 100 && reply.code <= 599 && !reply.lines.empty());
            break;
        }
        case FtpReplyParser::Status::Malformed: broken = true; break;
        case FtpReplyParser::Status::NeedMore: break;
        }
    }
    return 0;
}
