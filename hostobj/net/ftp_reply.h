// FTP replies on the control connection (RFC 959, section 4.2): a three-digit code and text,
// on one line ("250 Done") or on several, the first with a hyphen after the code and the last
// starting with the same code and a space ("211-Features" ... "211 End"). The lines between
// may hold anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::net {

// The most text one reply may hold (all its lines); a longer one is refused as malformed, so
// that a server cannot make the client keep an endless reply.
constexpr size_t kMaxReplyBytes = size_t(1) << 20;

struct FtpReply {
    int code = 0;                   // 100-599
    std::vector<std::string> lines; // every line as received, codes included
    // 1 preliminary, 2 completed, 3 more needed, 4 transient failure, 5 permanent failure.
    int kind() const { return code / 100; }
    // The first line's text after the code and its separator.
    std::string_view text() const;
};

// Builds one reply from the lines that arrive, without their CR LF.
class FtpReplyParser {
  public:
    enum class Status { NeedMore, Done, Malformed };

    // Takes the next line. After Done the reply is ready (take()); after Malformed the
    // connection is out of step and nothing more can be read from it.
    Status feed(std::string_view line);
    // The finished reply; the parser is empty again.
    FtpReply take();

  private:
    FtpReply reply_;
    size_t bytes_ = 0;
};

} // namespace kelpo::net
