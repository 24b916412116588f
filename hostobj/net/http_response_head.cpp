/*
 * Builds an HttpResponseHead from response lines fed one at a time, then answers queries on it:
 * the status code parsed from the status line, a field looked up by case-folded name, and
 * Content-Length and Last-Modified turned into numbers. Lines before any status line are dropped,
 * and each new status line empties the fields, so the queries see only the last response's head.
 */
#include "hostobj/net/http_response_head.h"

#include <charconv>
#include <curl/curl.h>

#include "platform/case_fold.h"

namespace kelpo::net {

namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank view gives an empty one, e.g. "
// x\r\n" gives "x".
std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    size_t start = s.find_first_not_of(space);
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(space) - start + 1);
}

} // namespace

void HttpResponseHead::add_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        status_line_ = std::string(trim(line));
        fields_.clear();
        return;
    }
    if (status_line_.empty()) return;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) { // an old folded continuation
        std::string_view more = trim(line);
        // A continuation before any field, or a blank one, is dropped; otherwise it joins the last
        // field's value with one space, or with none when that value was empty.
        if (!fields_.empty() && !more.empty()) {
            std::string& value = fields_.back().second;
            value += value.empty() ? "" : " ";
            value += more;
        }
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return; // the empty line that ends the head
    fields_.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
}

std::optional<int> HttpResponseHead::status() const {
    size_t space = status_line_.find(' ');
    if (space == std::string::npos) return std::nullopt;
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives "404",
    // while "HTTP/1.1 40" gives a two-character code that the size test below refuses.
    std::string_view code = std::string_view(status_line_).substr(space + 1, 3);
    int value = 0;
    auto [end, err] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (err != std::errc() || end != code.data() + code.size() || code.size() != 3)
        return std::nullopt;
    return value;
}

std::optional<std::string> HttpResponseHead::field(std::string_view name) const {
    for (const auto& [key, value] : fields_)
        if (platform::equal_folded(key, name)) return value;
    return std::nullopt;
}

std::optional<int64_t> HttpResponseHead::content_length() const {
    std::optional<std::string> text = field("Content-Length");
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Trailing text and negatives give nothing: "1024" gives 1024, "10KB" and "-1" give nothing.
    if (err != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
    return value;
}

std::optional<double> HttpResponseHead::last_modified_ms() const {
    std::optional<std::string> text = field("Last-Modified");
    if (!text) return std::nullopt;
    // curl_getdate gives seconds since 1970, or -1 when it cannot read the date.
    time_t when = curl_getdate(text->c_str(), nullptr);
    if (when == -1) return std::nullopt;
    return static_cast<double>(when) * 1000.0;
}

} // namespace kelpo::net
