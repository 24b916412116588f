// HTTP and HTTPS transfers on libcurl for the Inet methods: a download to a file in blocks of
// 512 bytes with a progress call after each, and the head of a GET response for the header
// queries. Both follow redirects (at most 10, to HTTP or HTTPS only, and never from HTTPS down
// to plain HTTP), use the proxy settings of the environment (http_proxy, https_proxy,
// no_proxy) and always verify HTTPS servers, against the system's certificate authorities or,
// when the environment variable KELPO_CA_FILE names a PEM file, against the authorities in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hostobj/net/http_response_head.h"
#include "hostobj/net/url_canonical.h"

namespace kelpo::net {

// The user agent of every request.
constexpr const char* kInetUserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
// The environment variable that names the certificate authorities to trust for HTTPS.
constexpr const char* kCaFileVariable = "KELPO_CA_FILE";
constexpr size_t kDownloadBlock = 512;

enum class DownloadStatus {
    Done,
    OpenFailed,     // the URL could not be opened (no connection, an HTTP error status, ...)
    FileFailed,     // the file could not be created or written
    Aborted,        // the progress call said stop
    TransferFailed, // the connection failed during the body: what came is in the file
};

struct DownloadResult {
    DownloadStatus status = DownloadStatus::OpenFailed;
    std::string error; // why opening or the transfer failed (at most 512 bytes)
};

// Called after each block written with the bytes written so far; false stops the download.
using BlockWritten = std::function<bool(uint64_t written)>;

// Downloads `url` (HTTP, HTTPS or FTP) into the file at `path`, created or truncated once the
// URL has been opened (an HTTP status of 400 or more counts as not opened: the file is not
// touched). Only a body that arrived whole and was written whole is Done.
DownloadResult download_to_file(const CanonicalUrl& url, const std::string& path,
                                const BlockWritten& progress);

// The head of the response to a GET of `url` (HTTP or HTTPS; the body is not read); nothing
// when no response came.
std::optional<HttpResponseHead> fetch_response_head(const CanonicalUrl& url);

} // namespace kelpo::net
