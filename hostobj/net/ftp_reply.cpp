#include "hostobj/net/ftp_reply.h"

#include <utility>

namespace kelpo::net {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The code at the start of a line, or 0 when it does not start with three digits of a valid
// reply code.
int code_of(std::string_view line) {
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) return 0;
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return code >= 100 && code <= 599 ? code : 0;
}

// True when the line ends a multi-line reply of `code`: the code and a space (or the code
// alone, which some servers send for an empty last line).
bool ends_reply(std::string_view line, int code) {
    return code_of(line) == code && (line.size() == 3 || line[3] == ' ');
}

} // namespace

std::string_view FtpReply::text() const {
    if (lines.empty()) return {};
    std::string_view first = lines.front();
    return first.size() > 4 ? first.substr(4) : std::string_view();
}

FtpReplyParser::Status FtpReplyParser::feed(std::string_view line) {
    bytes_ += line.size() + 2;
    if (bytes_ > kMaxReplyBytes) return Status::Malformed;
    if (reply_.lines.empty()) {
        int code = code_of(line);
        if (!code || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return Status::Malformed;
        reply_.code = code;
        reply_.lines.emplace_back(line);
        return line.size() > 3 && line[3] == '-' ? Status::NeedMore : Status::Done;
    }
    reply_.lines.emplace_back(line);
    return ends_reply(line, reply_.code) ? Status::Done : Status::NeedMore;
}

FtpReply FtpReplyParser::take() {
    bytes_ = 0;
    return std::exchange(reply_, FtpReply{});
}

} // namespace kelpo::net
