/*
 * Percent-encodes spaces and non-ASCII bytes, hands the result to libcurl's URL parser, and reads
 * the normalised URL back, checking the scheme and host on the way.
 */
#include "hostobj/net/url_canonical.h"

#include <curl/curl.h>
#include <memory>

namespace kelpo::net {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
    void operator()(char* p) const { curl_free(p); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, TextFree>;

std::optional<std::string> part(CURLU* u, CURLUPart which) {
    char* text = nullptr;
    // A missing part gives nothing; otherwise owner frees libcurl's copy once it has been copied
    // into the string.
    if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    CurlText owner(text);
    return std::string(text);
}

// Spaces and bytes outside ASCII as %XX escapes, the rest as it is.
std::string encode_unsafe(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Example: "a b" becomes "a%20b", and each byte at or above 0x80 becomes % followed by its
        // two upper-case hex digits.
        if (byte == ' ' || byte >= 0x80) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<CanonicalUrl> canonical_url(std::string_view text, bool keep_credentials) {
    // Control characters are rejected before encoding, because encode_unsafe passes them through
    // unchanged.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    std::string encoded = encode_unsafe(text);
    if (curl_url_set(u.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (!keep_credentials) {
        // Setting a part to null removes it from the parsed URL, so the URL read back below no
        // longer holds it.
        curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    }
    std::optional<std::string> scheme = part(u.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = part(u.get(), CURLUPART_HOST);
    std::optional<std::string> url = part(u.get(), CURLUPART_URL);
    if (!scheme || !host || host->empty() || !url) return std::nullopt;
    return CanonicalUrl{*url, *scheme};
}

} // namespace kelpo::net
