// URLs as the HTTP methods take them from scripts: parsed and put in canonical form (spaces and
// bytes outside ASCII percent-encoded), so that what reaches the wire is a well-formed URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpo::net {

struct CanonicalUrl {
    std::string url;
    std::string scheme; // lower case: "http", "https", "ftp", ...
};

// The canonical form of `text`; nothing when it is not a URL with a scheme and a host, or holds
// a control character (a CR or LF there would end a protocol line early). Without
// `keep_credentials` a user name and password in it are dropped.
std::optional<CanonicalUrl> canonical_url(std::string_view text, bool keep_credentials);

} // namespace kelpo::net
