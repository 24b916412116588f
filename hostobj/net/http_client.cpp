/*
 * Fetches URLs with libcurl: download_to_file streams a response body into a local file with a
 * progress call after each block, and fetch_response_head gets only the status and headers of an
 * HTTP or HTTPS URL. Both make a fresh easy handle with the shared options, feed header lines into
 * an HttpResponseHead, and judge the outcome once curl_easy_perform returns. During a download,
 * Download holds the state that the body callback and finish share. The file is opened only at the
 * first body byte, or in finish for an empty body, so an HTTP error status never creates or
 * truncates it.
 */
#include "hostobj/net/http_client.h"

#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>

#include "platform/descriptor.h"

namespace kelpo::net {

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectSeconds = 60;
// A transfer slower than one byte a second for a minute has stalled.
constexpr long kStallSeconds = 60;
constexpr size_t kMaxErrorText = 512;

struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

Easy new_easy() {
    // The static local runs curl_global_init once, on the first call; if it failed, every later
    // call gets a null handle.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return Easy(ready ? curl_easy_init() : nullptr);
}

// The options every request shares. `errors` receives libcurl's message for a failure.
void set_common_options(CURL* h, const CanonicalUrl& url, char* errors, bool allow_ftp) {
    curl_easy_setopt(h, CURLOPT_URL, url.url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, kInetUserAgent);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    // Only downloads accept ftp; fetching a head is limited to HTTP and HTTPS.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allow_ftp ? "http,https,ftp" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A request that starts on https may only be redirected to https, while one on http may go to
    // either.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L); // every call is a reload
    const char* ca_file = std::getenv(kCaFileVariable);
    if (ca_file && *ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file);
}

std::string error_text(const char* errors, CURLcode code) {
    // An empty first byte means libcurl wrote no message, so the generic text for the code is used
    // instead; either is cut to kMaxErrorText bytes.
    std::string text = *errors ? errors : curl_easy_strerror(code);
    if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
    return text;
}

size_t on_header(char* data, size_t size, size_t count, void* head) {
    // Returning anything but the full byte count would make libcurl abort the transfer.
    static_cast<HttpResponseHead*>(head)->add_line(std::string_view(data, size * count));
    return size * count;
}

bool is_http(const CanonicalUrl& url) {
    return url.scheme == "http" || url.scheme == "https";
}

// The body on its way to the file: gathered into blocks of 512 bytes, each written and then
// reported.
class Download {
  public:
    Download(const std::string& path, const BlockWritten& progress, bool http)
        : path_(path), progress_(progress), http_(http) {}

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        return static_cast<Download*>(self)->take(data, size * count);
    }

    HttpResponseHead head;

    DownloadResult finish(CURLcode code, const char* errors) {
        // A reason recorded by a callback comes first: returning 0 there makes libcurl report a
        // bare write error, which says less.
        if (stop_) return {*stop_, stop_text_};
        if (code != CURLE_OK) {
            if (!file_.valid()) return {DownloadStatus::OpenFailed, error_text(errors, code)};
            // On a failed transfer the partial block still goes to the file, so it keeps what
            // came; it is not reported as progress.
            if (!write_pending() || !file_.close()) return {DownloadStatus::FileFailed, {}};
            return {DownloadStatus::TransferFailed, error_text(errors, code)};
        }
        // A body of zero bytes never reached take, so the file is opened here.
        if (!file_.valid() && !open()) return {*stop_, stop_text_};
        if (!pending_.empty() && !write_block()) return {*stop_, stop_text_};
        if (!file_.close()) return {DownloadStatus::FileFailed, {}};
        return {DownloadStatus::Done, {}};
    }

  private:
    size_t take(const char* data, size_t size) {
        // Returning 0 makes libcurl stop with a write error; finish then reports the reason kept
        // in stop_.
        if (!file_.valid() && !open()) return 0;
        for (size_t used = 0; used < size;) {
            // Fills the pending block and writes it whenever it is full: with 512-byte blocks and
            // nothing pending, 1200 bytes give two written blocks and 176 bytes kept.
            size_t n = std::min(kDownloadBlock - pending_.size(), size - used);
            pending_.append(data + used, n);
            used += n;
            if (pending_.size() == kDownloadBlock && !write_block()) return 0;
        }
        return size;
    }

    // The file is made once the response is known to carry the resource.
    bool open() {
        std::optional<int> status = head.status();
        // Without HTTP there is no status line, so the file opens at once; an HTTP response
        // without a status, or with 400 or more, fails with its status line as text.
        if (http_ && (!status || *status >= 400))
            return fail(DownloadStatus::OpenFailed, head.status_line());
        file_ = platform::UniqueFd(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        return file_.valid() || fail(DownloadStatus::FileFailed, {});
    }

    bool write_pending() {
        bool ok = platform::write_all(file_.get(), pending_.data(), pending_.size());
        written_ += pending_.size();
        pending_.clear();
        return ok;
    }

    bool write_block() {
        if (!write_pending()) return fail(DownloadStatus::FileFailed, {});
        if (progress_ && !progress_(written_)) return fail(DownloadStatus::Aborted, {});
        return true;
    }

    bool fail(DownloadStatus status, std::string text) {
        stop_ = status;
        stop_text_ = std::move(text);
        return false;
    }

    // References to download_to_file's arguments: a Download must not outlive that call.
    const std::string& path_;
    const BlockWritten& progress_;
    bool http_;
    platform::UniqueFd file_;
    std::string pending_;
    uint64_t written_ = 0;
    std::optional<DownloadStatus> stop_;
    std::string stop_text_;
};

} // namespace

DownloadResult download_to_file(const CanonicalUrl& url, const std::string& path,
                                const BlockWritten& progress) {
    Easy h = new_easy();
    if (!h) return {DownloadStatus::OpenFailed, "The HTTP library could not be started"};
    char errors[CURL_ERROR_SIZE] = {};
    set_common_options(h.get(), url, errors, true);
    Download download(path, progress, is_http(url));
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &download.head);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, Download::on_body);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &download);
    CURLcode code = curl_easy_perform(h.get());
    return download.finish(code, errors);
}

std::optional<HttpResponseHead> fetch_response_head(const CanonicalUrl& url) {
    if (!is_http(url)) return std::nullopt;
    Easy h = new_easy();
    if (!h) return std::nullopt;
    char errors[CURL_ERROR_SIZE] = {};
    set_common_options(h.get(), url, errors, false);
    HttpResponseHead head;
    bool body = false;
    // The head is all that is wanted: the transfer stops at the first byte of the body.
    auto on_body = [](char*, size_t, size_t, void* seen) -> size_t {
        *static_cast<bool*>(seen) = true;
        // Returning 0 stops the transfer with CURLE_WRITE_ERROR; the flag tells that stop apart
        // from a real write failure.
        return 0;
    };
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION,
                     static_cast<size_t (*)(char*, size_t, size_t, void*)>(on_body));
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(h.get());
    // A write error after body bytes were seen means the head arrived whole; any other failure
    // gives nothing.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && body)) return std::nullopt;
    if (!head.status()) return std::nullopt;
    return head;
}

} // namespace kelpo::net
