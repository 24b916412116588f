#include "hostobj/net/ftp_client.h"

#include "hostobj/net/chunked_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelpo::net {

namespace {

using Clock = std::chrono::steady_clock;

// How much a transfer reads from its source, or sends, in one system call.
constexpr size_t kTransferChunk = 64 * 1024;
// A listing line longer than this is no entry: it is skipped, not kept.
constexpr size_t kMaxListingLine = 64 * 1024;

// True when the text can go into a command line: no CR, LF or NUL that would end the line
// early or smuggle in another command.
bool safe_argument(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number at the start of the text, at most 19 digits.
std::optional<uint64_t> leading_number(std::string_view text, size_t* used = nullptr) {
    size_t n = 0;
    uint64_t value = 0;
    while (n < text.size() && is_digit(text[n]) && n < 19)
        value = value * 10 + static_cast<uint64_t>(text[n++] - '0');
    if (n == 0 || (n < text.size() && is_digit(text[n]))) return std::nullopt;
    if (used) *used = n;
    return value;
}

// The port of an EPSV reply: "Entering Extended Passive Mode (|||6446|)", where any
// character may stand for the `|`.
std::optional<int> epsv_port(std::string_view text) {
    size_t open = text.find('(');
    if (open == std::string_view::npos || text.size() < open + 6) return std::nullopt;
    char d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d) return std::nullopt;
    size_t used = 0;
    std::optional<uint64_t> port = leading_number(text.substr(open + 4), &used);
    size_t end = open + 4 + used;
    if (!port || *port < 1 || *port > 65535 || end + 1 >= text.size() || text[end] != d ||
        text[end + 1] != ')')
        return std::nullopt;
    return static_cast<int>(*port);
}

// The port of a PASV reply: the last two of the six numbers "h1,h2,h3,h4,p1,p2" that follow
// the text, wherever they start.
std::optional<int> pasv_port(std::string_view text) {
    for (size_t start = 0; start < text.size(); ++start) {
        if (!is_digit(text[start]) || (start > 0 && is_digit(text[start - 1]))) continue;
        uint64_t numbers[6];
        size_t at = start, i = 0;
        for (; i < 6; ++i) {
            size_t used = 0;
            std::optional<uint64_t> n = leading_number(text.substr(at), &used);
            if (!n || *n > 255) break;
            numbers[i] = *n;
            at += used;
            if (i < 5 && (at >= text.size() || text[at++] != ',')) break;
        }
        if (i == 6) {
            int port = static_cast<int>(numbers[4] * 256 + numbers[5]);
            if (port > 0) return port;
        }
    }
    return std::nullopt;
}

// The size some servers give in their opening reply: "... (1234 bytes)".
std::optional<uint64_t> size_in_opening(std::string_view text) {
    for (size_t open = text.find('('); open != std::string_view::npos;
         open = text.find('(', open + 1)) {
        size_t used = 0;
        std::optional<uint64_t> n = leading_number(text.substr(open + 1), &used);
        if (n && text.substr(open + 1 + used).starts_with(" bytes")) return n;
    }
    return std::nullopt;
}

// The directory in a PWD reply: `257 "/a ""quoted"" dir" is current`, quotes doubled inside.
std::optional<std::string> quoted_path(std::string_view text) {
    size_t open = text.find('"');
    if (open == std::string_view::npos) {
        // Some servers leave the quotes out: the first word.
        size_t end = text.find(' ');
        if (text.empty() || end == 0) return std::nullopt;
        return std::string(text.substr(0, end));
    }
    std::string path;
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            path += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    return std::nullopt; // no closing quote
}

FtpTime now_utc() {
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    gmtime_r(&now, &fields);
    return FtpTime{fields.tm_year + 1900,
                   fields.tm_mon + 1,
                   fields.tm_mday,
                   fields.tm_hour,
                   fields.tm_min,
                   fields.tm_sec,
                   0};
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Fills `block` from `read` (a count, 0 at the end, -1 on a failure) until it is full or the
// source ends; false on a failure.
template <typename Read> bool fill_block(Read&& read, char* block, size_t& filled, bool& ended) {
    filled = 0;
    ended = false;
    while (filled < kFtpBlockSize) {
        long n = read(block + filled, kFtpBlockSize - filled);
        if (n < 0) return false;
        if (n == 0) {
            ended = true;
            return true;
        }
        filled += static_cast<size_t>(n);
    }
    return true;
}

// Reads from `source` in large pieces and hands them out in the sizes asked for, so that a
// transfer in 512-byte blocks does not cost a system call per block.
template <typename Read> class ReadAhead {
  public:
    explicit ReadAhead(Read& source) : source_(source) {}
    long operator()(char* out, size_t size) {
        if (start_ == end_) {
            long n = source_(buffer_.data(), buffer_.size());
            if (n <= 0) return n;
            start_ = 0;
            end_ = static_cast<size_t>(n);
        }
        size_t take = std::min(size, end_ - start_);
        std::memcpy(out, buffer_.data() + start_, take);
        start_ += take;
        return static_cast<long>(take);
    }

  private:
    Read& source_;
    std::vector<char> buffer_ = std::vector<char>(kTransferChunk);
    size_t start_ = 0, end_ = 0;
};

// Moves a file block by block from `read` to `write` (false when it could not store), telling
// `progress` the bytes so far after each block (false stops).
template <typename Read, typename Write>
FtpTransferEnd move_blocks(Read&& read, Write&& write,
                           const std::function<bool(uint64_t)>& progress, uint64_t& bytes) {
    ReadAhead<Read> ahead(read);
    char block[kFtpBlockSize];
    for (;;) {
        size_t filled = 0;
        bool ended = false;
        if (!fill_block(ahead, block, filled, ended) || (filled > 0 && !write(block, filled)))
            return FtpTransferEnd::Failed;
        bytes += filled;
        if (filled > 0 && progress && !progress(bytes)) return FtpTransferEnd::Stopped;
        if (ended) return FtpTransferEnd::Complete;
    }
}

} // namespace

uint64_t transfer_percent(uint64_t done, uint64_t total) {
    if (total == 0) return 100;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(done) * 100 / total);
}

// The data connection of one transfer: connected (passive) or listening for the server
// (active).
class FtpClient::DataChannel {
  public:
    DataChannel(TimedSocket socket, bool listening)
        : socket(std::move(socket)), listening(listening) {}
    TimedSocket socket;
    bool listening;
};

void FtpClient::broken() {
    control_.close();
    input_.clear();
}

bool FtpClient::read_line(std::string& line, Clock::time_point deadline) {
    for (;;) {
        size_t lf = input_.find('\n');
        if (lf != std::string::npos) {
            line.assign(input_, 0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            input_.erase(0, lf + 1);
            return true;
        }
        if (input_.size() > kMaxReplyBytes) return false;
        auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        char buffer[4096];
        long n = control_.read_some(buffer, sizeof buffer, left);
        if (n <= 0) return false;
        input_.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<FtpReply> FtpClient::read_reply() {
    if (!control_.valid()) return std::nullopt;
    Clock::time_point deadline = Clock::now() + timeouts_.reply;
    FtpReplyParser parser;
    std::string line;
    for (;;) {
        if (!read_line(line, deadline)) break;
        FtpReplyParser::Status status = parser.feed(line);
        if (status == FtpReplyParser::Status::Malformed) break;
        if (status == FtpReplyParser::Status::Done) {
            FtpReply reply = parser.take();
            if (reply.code == 421) broken(); // the server is closing the connection
            return reply;
        }
    }
    broken();
    return std::nullopt;
}

std::optional<FtpReply> FtpClient::command(std::string_view verb, std::string_view argument) {
    if (!control_.valid() || !safe_argument(argument)) return std::nullopt;
    std::string line(verb);
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    if (!control_.write_all(line.data(), line.size(), timeouts_.reply)) {
        broken();
        return std::nullopt;
    }
    return read_reply();
}

bool FtpClient::command_done(std::string_view verb, std::string_view argument) {
    std::optional<FtpReply> reply = command(verb, argument);
    return reply && reply->kind() == 2;
}

bool FtpClient::path_command(std::string_view verb, std::string_view path) {
    return !path.empty() && command_done(verb, path);
}

bool FtpClient::connect(const FtpLogin& login) {
    close();
    if (!safe_argument(login.user) || !safe_argument(login.password)) return false;
    std::optional<TimedSocket> socket =
        TimedSocket::connect(login.host, login.port, timeouts_.connect);
    if (!socket) return false;
    control_ = std::move(*socket);
    passive_ = login.passive;
    epsv_refused_ = eprt_refused_ = false;
    features_.clear();
    if (!log_in(login)) {
        broken();
        return false;
    }
    return true;
}

bool FtpClient::log_in(const FtpLogin& login) {
    std::optional<FtpReply> reply = read_reply();
    // "Ready in a moment" a few times at most: a server that only says that is not ready.
    for (int waits = 0; reply && reply->code == 120 && waits < 3; ++waits) reply = read_reply();
    if (!reply || reply->kind() != 2) return false;
    bool anonymous = login.user.empty();
    reply = command("USER", anonymous ? "anonymous" : login.user);
    if (reply && reply->kind() == 3)
        reply =
            command("PASS", anonymous && login.password.empty() ? "anonymous@" : login.password);
    if (!reply || reply->kind() != 2 || !command_done("TYPE", "I")) return false;
    read_features();
    return true;
}

void FtpClient::read_features() {
    std::optional<FtpReply> reply = command("FEAT");
    if (!reply || reply->code != 211) return;
    // The lines between the first and the last name one feature each, after a space.
    for (size_t i = 1; i + 1 < reply->lines.size(); ++i) {
        std::string_view line = reply->lines[i];
        size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) continue;
        size_t end = line.find(' ', start);
        features_.insert(upper(line.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    }
    if (has_feature("UTF8")) command("OPTS", "UTF8 ON"); // some servers want it said
}

bool FtpClient::has_feature(std::string_view name) const {
    return features_.find(name) != features_.end();
}

void FtpClient::close() {
    if (control_.valid()) {
        static constexpr std::string_view kQuit = "QUIT\r\n";
        control_.write_all(kQuit.data(), kQuit.size(), Milliseconds(1000));
    }
    broken();
}

std::optional<std::string> FtpClient::current_dir() {
    std::optional<FtpReply> reply = command("PWD");
    if (!reply || reply->code != 257) return std::nullopt;
    return quoted_path(reply->text());
}

bool FtpClient::change_dir(std::string_view path) {
    return path_command("CWD", path);
}

bool FtpClient::change_to_parent() {
    return command_done("CDUP");
}

bool FtpClient::make_dir(std::string_view path) {
    return path_command("MKD", path);
}

bool FtpClient::remove_dir(std::string_view path) {
    return path_command("RMD", path);
}

bool FtpClient::delete_file(std::string_view path) {
    return path_command("DELE", path);
}

bool FtpClient::rename(std::string_view from, std::string_view to) {
    // Both names are checked before RNFR, so that no rename is left half-asked.
    if (from.empty() || to.empty() || !safe_argument(from) || !safe_argument(to)) return false;
    std::optional<FtpReply> reply = command("RNFR", from);
    return reply && reply->kind() == 3 && command_done("RNTO", to);
}

std::optional<uint64_t> FtpClient::file_size(std::string_view path) {
    std::optional<FtpReply> reply = path.empty() ? std::nullopt : command("SIZE", path);
    if (!reply || reply->code != 213) return std::nullopt;
    return leading_number(reply->text());
}

std::optional<FtpTime> FtpClient::modified_time(std::string_view path) {
    std::optional<FtpReply> reply = path.empty() ? std::nullopt : command("MDTM", path);
    if (!reply || reply->code != 213) return std::nullopt;
    std::string_view text = reply->text();
    return parse_ftp_time(text.substr(0, text.find(' ')));
}

std::optional<SocketAddress> FtpClient::passive_address() {
    std::optional<SocketAddress> server = control_.peer_address();
    if (!server) return std::nullopt;
    // The data connection goes to the server of the control connection: the address a PASV
    // reply names is not used (it is often a private one behind NAT, and a hostile server
    // could name another machine).
    if (!epsv_refused_) {
        std::optional<FtpReply> reply = command("EPSV");
        if (!reply) return std::nullopt;
        if (reply->code == 229) {
            std::optional<int> port = epsv_port(reply->text());
            if (!port) return std::nullopt;
            server->set_port(*port);
            return server;
        }
        if (reply->kind() != 5) return std::nullopt;
        epsv_refused_ = true; // not understood: PASV from now on
    }
    if (server->family() != AF_INET) return std::nullopt;
    std::optional<FtpReply> reply = command("PASV");
    std::optional<int> port = reply && reply->code == 227 ? pasv_port(reply->text()) : std::nullopt;
    if (!port) return std::nullopt;
    server->set_port(*port);
    return server;
}

std::optional<FtpClient::DataChannel> FtpClient::active_listener() {
    std::optional<SocketAddress> local = control_.local_address();
    std::optional<TimedSocket> listener = local ? TimedSocket::listen_on(*local) : std::nullopt;
    std::optional<SocketAddress> bound = listener ? listener->local_address() : std::nullopt;
    if (!bound) return std::nullopt;
    std::string host = bound->host(), port = std::to_string(bound->port());
    if (!eprt_refused_) {
        std::string family = bound->family() == AF_INET6 ? "2" : "1";
        std::optional<FtpReply> reply =
            command("EPRT", "|" + family + "|" + host + "|" + port + "|");
        if (!reply) return std::nullopt;
        if (reply->kind() == 2) return DataChannel(std::move(*listener), true);
        if (reply->kind() != 5) return std::nullopt;
        eprt_refused_ = true; // not understood: PORT from now on
    }
    if (bound->family() != AF_INET) return std::nullopt;
    for (char& c : host)
        if (c == '.') c = ',';
    int number = bound->port();
    std::string argument =
        host + "," + std::to_string(number / 256) + "," + std::to_string(number % 256);
    if (!command_done("PORT", argument)) return std::nullopt;
    return DataChannel(std::move(*listener), true);
}

std::optional<FtpClient::DataChannel> FtpClient::open_data() {
    if (!control_.valid()) return std::nullopt;
    if (!passive_) return active_listener();
    std::optional<SocketAddress> address = passive_address();
    std::optional<TimedSocket> socket =
        address ? TimedSocket::connect(*address, timeouts_.connect) : std::nullopt;
    if (!socket) return std::nullopt;
    return DataChannel(std::move(*socket), false);
}

std::optional<TimedSocket> FtpClient::start_transfer(std::string_view verb, std::string_view path,
                                                     FtpReply& opening) {
    if (!safe_argument(path)) return std::nullopt;
    std::optional<DataChannel> channel = open_data();
    if (!channel) return std::nullopt;
    std::optional<FtpReply> reply = command(verb, path);
    if (!reply || reply->kind() != 1) return std::nullopt; // refused: nothing more comes
    opening = *reply;
    if (!channel->listening) return std::move(channel->socket);
    SocketAddress peer;
    std::optional<TimedSocket> data = channel->socket.accept(timeouts_.connect, &peer);
    std::optional<SocketAddress> server = control_.peer_address();
    // Only the server may connect: anyone else who found the port is turned away.
    if (data && server && peer.same_host(*server)) return data;
    finish_transfer(); // the server's answer to the failed transfer
    return std::nullopt;
}

bool FtpClient::finish_transfer() {
    std::optional<FtpReply> reply = read_reply();
    return reply && reply->kind() == 2;
}

bool FtpClient::read_listing(TimedSocket& data, bool mlsd, std::vector<FtpEntry>& entries) {
    FtpTime now = now_utc();
    auto take = [&](std::string_view line) {
        std::optional<FtpEntry> entry = mlsd ? parse_mlsd_line(line) : parse_list_line(line, now);
        if (entry) entries.push_back(std::move(*entry));
    };
    std::string pending;
    bool skipping = false; // inside a line too long to be an entry
    char buffer[16384];
    for (;;) {
        long n = data.read_some(buffer, sizeof buffer, timeouts_.data);
        if (n < 0) return false;
        if (n == 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
            if (!skipping) take(std::string_view(pending).substr(start, lf - start));
            skipping = false;
        }
        pending.erase(0, start);
        if (pending.size() > kMaxListingLine) {
            pending.clear();
            skipping = true;
        }
    }
    if (!skipping && !pending.empty()) take(pending);
    return true;
}

std::optional<std::vector<FtpEntry>> FtpClient::list(std::string_view path) {
    bool mlsd = path.empty() && has_feature("MLST");
    FtpReply opening;
    std::optional<TimedSocket> data = start_transfer(mlsd ? "MLSD" : "LIST", path, opening);
    if (!data) return std::nullopt;
    std::vector<FtpEntry> entries;
    bool read = read_listing(*data, mlsd, entries);
    if (read)
        data->close();
    else
        data->abort();
    if (!finish_transfer() || !read) return std::nullopt;
    return entries;
}

FtpTransferEnd FtpClient::end_transfer(TimedSocket& data, FtpTransferEnd end) {
    // A clean end tells the server the transfer is whole; anything else resets the
    // connection, so that the server sees an abort.
    if (end == FtpTransferEnd::Complete)
        data.close();
    else
        data.abort();
    bool confirmed = finish_transfer();
    return end == FtpTransferEnd::Complete && !confirmed ? FtpTransferEnd::Failed : end;
}

FtpTransferResult FtpClient::retrieve(std::string_view path, const FtpDownload& download) {
    FtpTransferResult result;
    if (path.empty() || !safe_argument(path) || !connected()) return result;
    // Asked first: the control connection is busy while the file comes.
    std::optional<uint64_t> size = file_size(path);
    FtpReply opening;
    std::optional<TimedSocket> data = start_transfer("RETR", path, opening);
    if (!data) return result;
    result.size = size ? size : size_in_opening(opening.text());
    FtpTransferEnd end = FtpTransferEnd::Failed;
    if (download.start(result.size)) {
        auto read = [&](char* buffer, size_t n) {
            return data->read_some(buffer, n, timeouts_.data);
        };
        end = move_blocks(read, download.write, download.progress, result.bytes);
    }
    result.end = end_transfer(*data, end);
    return result;
}

FtpTransferResult FtpClient::store(std::string_view path, const FtpUpload& upload) {
    FtpTransferResult result;
    if (path.empty() || !safe_argument(path) || !connected()) return result;
    FtpReply opening;
    std::optional<TimedSocket> data = start_transfer("STOR", path, opening);
    if (!data) return result;
    // Blocks are sent in chunks: what the server has received shows only in its last word.
    ChunkedWriter sender(
        [&](const char* chunk, size_t n) { return data->write_all(chunk, n, timeouts_.data); });
    auto write = [&](const char* block, size_t n) { return sender.write(block, n); };
    FtpTransferEnd end = move_blocks(upload.read, write, upload.progress, result.bytes);
    if (end == FtpTransferEnd::Complete && !sender.flush()) end = FtpTransferEnd::Failed;
    result.end = end_transfer(*data, end);
    return result;
}

} // namespace kelpo::net
