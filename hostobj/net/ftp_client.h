// An FTP client (RFC 959, with EPSV/EPRT from RFC 2428 and SIZE, MDTM, MLSD from RFC 3659)
// that blocks: each call runs its commands to the end and returns. Binary transfers only
// (TYPE I, set at login). Data connections are passive (EPSV, else PASV) or active (EPRT,
// else PORT; the client listens on the control connection's local address), as the session
// says. Every step has a time limit (FtpTimeouts); a step that overruns it, a reply that
// breaks the protocol or a lost control connection closes the session, and every later call
// fails until connect() is called again.
//
// Nothing the caller passes reaches a command line when it holds a CR, LF or NUL: such a call
// fails without sending anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostobj/net/ftp_listing.h"
#include "hostobj/net/ftp_reply.h"
#include "hostobj/net/timed_socket.h"

namespace kelpo::net {

struct FtpTimeouts {
    Milliseconds connect{30000}; // making the control connection, or a data connection
    Milliseconds reply{30000};   // each reply on the control connection
    Milliseconds data{60000};    // each block of a transfer: the longest wait without progress
};

struct FtpLogin {
    std::string host;
    int port = 21;
    std::string user;     // empty: "anonymous"
    std::string password; // empty with an empty user: "anonymous@"
    bool passive = false;
};

// The block size of transfers: each block is handed on (and progress reported) whole, but the
// last.
constexpr size_t kFtpBlockSize = 512;

// Progress in percent, done × 100 / total by integer division (100 when total is 0), in
// 64-bit arithmetic that cannot overflow for any size.
uint64_t transfer_percent(uint64_t done, uint64_t total);

// How a transfer ended: all bytes moved and the server confirmed (Complete); the caller's
// progress function asked to stop (Stopped); or anything went wrong (Failed).
enum class FtpTransferEnd { Complete, Stopped, Failed };

struct FtpTransferResult {
    FtpTransferEnd end = FtpTransferEnd::Failed;
    uint64_t bytes = 0;           // bytes moved
    std::optional<uint64_t> size; // downloads: the remote file's size, when the server told it
};

struct FtpDownload {
    // Called once the server has started sending, with the remote file's size when known;
    // false aborts the transfer (it fails). Whatever may fail here is best made ready before
    // retrieve(): a data connection dropped early leaves some servers waiting for it.
    std::function<bool(std::optional<uint64_t> size)> start;
    // Stores one block; false when it could not (the transfer fails).
    std::function<bool(const char* data, size_t size)> write;
    // After each block stored, with the bytes so far; false stops the transfer.
    std::function<bool(uint64_t done)> progress;
};

struct FtpUpload {
    // Fills up to `size` bytes; the count read, 0 at the end, -1 when reading failed (the
    // transfer fails).
    std::function<long(char* buffer, size_t size)> read;
    // After each block sent, with the bytes so far; false stops the transfer.
    std::function<bool(uint64_t done)> progress;
};

class FtpClient {
  public:
    explicit FtpClient(FtpTimeouts timeouts = {}) : timeouts_(timeouts) {}
    ~FtpClient() { close(); }
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects, logs in and sets binary mode; false (and not connected) when any step fails.
    // An earlier session is closed first.
    bool connect(const FtpLogin& login);
    // Says QUIT (without waiting long for the answer) and closes the connection.
    void close();
    bool connected() const { return control_.valid(); }

    std::optional<std::string> current_dir();                    // PWD
    bool change_dir(std::string_view path);                      // CWD
    bool change_to_parent();                                     // CDUP
    bool make_dir(std::string_view path);                        // MKD
    bool remove_dir(std::string_view path);                      // RMD
    bool delete_file(std::string_view path);                     // DELE
    bool rename(std::string_view from, std::string_view to);     // RNFR, RNTO
    std::optional<uint64_t> file_size(std::string_view path);    // SIZE
    std::optional<FtpTime> modified_time(std::string_view path); // MDTM
    // The entries of a directory (the current one for an empty path) through MLSD when the
    // server offers it and the path is empty, else LIST; lines that do not parse are skipped.
    // Nothing when the server refused the listing or the transfer failed.
    std::optional<std::vector<FtpEntry>> list(std::string_view path = {});

    FtpTransferResult retrieve(std::string_view path, const FtpDownload& download); // RETR
    FtpTransferResult store(std::string_view path, const FtpUpload& upload);        // STOR

    // What the server listed in its FEAT reply (the names, upper case).
    bool has_feature(std::string_view name) const;

  private:
    class DataChannel;

    std::optional<FtpReply> read_reply();
    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);
    std::optional<FtpReply> command(std::string_view verb, std::string_view argument = {});
    bool command_done(std::string_view verb, std::string_view argument = {});
    bool path_command(std::string_view verb, std::string_view path);
    bool log_in(const FtpLogin& login);
    void read_features();
    void broken();

    std::optional<DataChannel> open_data();
    std::optional<SocketAddress> passive_address();
    std::optional<DataChannel> active_listener();
    // Opens the data connection and sends the transfer command; the connection once the
    // server has said it starts (its reply in `opening`). Afterwards finish_transfer() reads
    // the server's last word.
    std::optional<TimedSocket> start_transfer(std::string_view verb, std::string_view path,
                                              FtpReply& opening);
    bool finish_transfer();
    // Closes the data connection (with a reset unless the transfer is whole) and reads the
    // server's last word; how the transfer ended, all said.
    FtpTransferEnd end_transfer(TimedSocket& data, FtpTransferEnd end);
    bool read_listing(TimedSocket& data, bool mlsd, std::vector<FtpEntry>& entries);

    FtpTimeouts timeouts_;
    TimedSocket control_;
    std::string input_; // control bytes received but not yet taken as lines
    bool passive_ = false;
    bool epsv_refused_ = false, eprt_refused_ = false;
    std::set<std::string, std::less<>> features_;
};

} // namespace kelpo::net
