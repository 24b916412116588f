// The FTP client against a scripted server on 127.0.0.1 (a thread of the test): time limits,
// lines that may not be sent, broken transfers, replies that end the session. The real
// servers are in ftp_interop.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hostobj/net/ftp_client.h"
#include "platform/descriptor.h"

namespace kelpo::net {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;

TEST(FtpClient, TransferPercentIs64Bit) {
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t done, total, percent;
    } cases[] = {
        {0, 0, 100},
        {0, 10, 0},
        {5, 10, 50},
        {10, 10, 100},
        {9, 10, 90},
        {512, 10 * 1024 * 1024, 0},
        // Past 4 GiB: 32-bit sizes would divide by the low bits (here 0) or wrap.
        {kGiB * 9 / 2, kGiB * 9, 50},
        {4 * kGiB + 512, 8 * kGiB, 50},
        {6 * kGiB - 1, 6 * kGiB, 99},
        {6 * kGiB, 6 * kGiB, 100},
        // done × 100 does not fit 64 bits here.
        {kMax / 2, kMax, 49},
        {kMax, kMax, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transfer_percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

UniqueFd listening_socket(int& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 4) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return UniqueFd();
    port = ntohs(a.sin_port);
    return fd;
}

// One scripted session: the server accepts one control connection and runs the script on it.
class FakeServer {
  public:
    using Script = std::function<void(FakeServer&)>;

    explicit FakeServer(Script script) {
        listener_ = listening_socket(port_);
        thread_ = std::thread([this, script] {
            control_ = UniqueFd(::accept(listener_.get(), nullptr, nullptr));
            if (control_.valid()) script(*this);
        });
    }
    // The client goes first (declared after the server): its close ends the script.
    ~FakeServer() {
        ::shutdown(listener_.get(), SHUT_RDWR); // ends the wait when nobody came
        thread_.join();
    }

    int port() const { return port_; }

    void send(const std::string& text) {
        std::string line = text + "\r\n";
        platform::write_all(control_.get(), line.data(), line.size());
    }
    // The next command line, without CR LF; nothing when the client has gone.
    std::optional<std::string> next() {
        std::string line;
        char c;
        while (::recv(control_.get(), &c, 1, 0) == 1) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::lock_guard lock(mutex_);
                seen_.push_back(line);
                return line;
            }
            line += c;
        }
        return std::nullopt;
    }
    // Reads commands until `verb` comes (answering the others with `other`).
    bool expect(const std::string& verb, const std::string& other = "200 OK") {
        while (std::optional<std::string> line = next()) {
            if (line->rfind(verb, 0) == 0) return true;
            send(other);
        }
        return false;
    }
    // Greets, takes USER and PASS, TYPE I and FEAT (no features).
    void log_in() {
        send("220 ready");
        if (expect("USER")) send("331 password");
        if (expect("PASS")) send("230 in");
        if (expect("TYPE")) send("200 binary");
        if (expect("FEAT")) send("500 no");
    }
    // Answers EPSV with a fresh data port and takes the client's connection on it once the
    // transfer command `verb` came (answered with 150).
    UniqueFd passive_transfer(const std::string& verb) {
        int port = 0;
        UniqueFd data_listener = listening_socket(port);
        if (!expect("EPSV")) return UniqueFd();
        send("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        UniqueFd data(::accept(data_listener.get(), nullptr, nullptr));
        if (!expect(verb)) return UniqueFd();
        send("150 here it comes");
        return data;
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    UniqueFd listener_, control_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

const FtpTimeouts kShort{2000ms, 500ms, 500ms};

FtpLogin login_to(const FakeServer& server) {
    return FtpLogin{"127.0.0.1", server.port(), "user", "secret", true};
}

TEST(FtpClient, SilentServerTimesOut) {
    FakeServer server([](FakeServer& s) { s.next(); }); // accepts, never greets
    FtpClient client(kShort);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connect(login_to(server)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_FALSE(client.connected());
}

TEST(FtpClient, MultiLineGreetingAnd421) {
    FakeServer server([](FakeServer& s) {
        s.send("220-Welcome");
        s.send("220-to the");
        s.send("220 server");
        if (s.expect("USER")) s.send("230-no password needed");
        s.send("230 in");
        if (s.expect("TYPE")) s.send("200 binary");
        if (s.expect("FEAT")) {
            s.send("211-Features:");
            s.send(" MDTM");
            s.send(" MLST type*;size*;modify*;");
            s.send(" UTF8");
            s.send("211 End");
        }
        if (s.expect("OPTS")) s.send("200 always on");
        if (s.expect("PWD")) s.send("257 \"/a \"\"quoted\"\" dir\" is current");
        if (s.expect("MKD")) s.send("421 going down");
        s.next();
    });
    FtpClient client(kShort);
    ASSERT_TRUE(client.connect(login_to(server)));
    EXPECT_TRUE(client.has_feature("MLST"));
    EXPECT_TRUE(client.has_feature("UTF8"));
    EXPECT_EQ(client.current_dir(), "/a \"quoted\" dir");
    // The server says it is closing: the session ends.
    EXPECT_FALSE(client.make_dir("x"));
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.current_dir());
}

TEST(FtpClient, LineBreaksInArgumentsAreNeverSent) {
    std::atomic<bool> came{false};
    {
        // A user name with a line break fails before connecting.
        FakeServer nobody([&](FakeServer&) { came = true; });
        FtpClient client(kShort);
        FtpLogin bad = login_to(nobody);
        bad.user = "user\r\nDELE x";
        EXPECT_FALSE(client.connect(bad));
        bad.user = "user";
        bad.password = std::string("pass\0word", 9);
        EXPECT_FALSE(client.connect(bad));
    }
    EXPECT_FALSE(came);

    FakeServer server([](FakeServer& s) {
        s.log_in();
        while (std::optional<std::string> line = s.next()) s.send("250 fine");
    });
    FtpClient client(kShort);
    ASSERT_TRUE(client.connect(login_to(server)));
    EXPECT_FALSE(client.make_dir("a\r\nDELE important"));
    EXPECT_FALSE(client.remove_dir("a\nb"));
    EXPECT_FALSE(client.delete_file("a\rb"));
    EXPECT_FALSE(client.change_dir("a\nRMD b"));
    EXPECT_FALSE(client.rename("good", "bad\nname")); // not even RNFR goes
    EXPECT_FALSE(client.file_size("a\nb"));
    EXPECT_FALSE(client.modified_time("a\nb"));
    EXPECT_FALSE(client.list("a\nb"));
    FtpDownload download{[](std::optional<uint64_t>) { return true; },
                         [](const char*, size_t) { return true; }, nullptr};
    EXPECT_EQ(client.retrieve("a\r\nb", download).end, FtpTransferEnd::Failed);
    EXPECT_TRUE(client.delete_file("plain")); // the session is still in step
    client.close();
    for (const std::string& line : server.seen()) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        EXPECT_TRUE(line.rfind("RNFR", 0) == std::string::npos) << line;
    }
}

// The server sends `sent` of a file it says is `size` bytes, then ends the data connection
// cleanly or with a reset, and confirms with 226 in every case.
FtpTransferResult download_from(size_t size, size_t sent, bool reset, bool local_fails = false) {
    FakeServer server([=](FakeServer& s) {
        s.log_in();
        if (s.expect("SIZE")) s.send("213 " + std::to_string(size));
        UniqueFd data = s.passive_transfer("RETR");
        std::string bytes(sent, 'x');
        platform::write_all(data.get(), bytes.data(), bytes.size());
        if (reset) {
            linger l{1, 0};
            setsockopt(data.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        data = UniqueFd();
        s.send("226 done");
        s.next();
    });
    FtpClient client(kShort);
    if (!client.connect(login_to(server))) return {};
    std::string received;
    std::vector<uint64_t> progress;
    FtpDownload download{[](std::optional<uint64_t>) { return true; },
                         [&](const char* p, size_t n) {
                             received.append(p, n);
                             return !local_fails;
                         },
                         [&](uint64_t done) {
                             progress.push_back(done);
                             return true;
                         }};
    FtpTransferResult r = client.retrieve("file", download);
    if (local_fails) return r;
    EXPECT_EQ(received.size(), r.bytes);
    if (r.end == FtpTransferEnd::Complete) {
        // One event per 512-byte block, the last one short.
        EXPECT_EQ(progress.size(), (sent + 511) / 512);
        if (!progress.empty()) {
            EXPECT_EQ(progress.back(), sent);
        }
    }
    return r;
}

TEST(FtpClient, TransfersThatBreakAreFailures) {
    FtpTransferResult whole = download_from(1300, 1300, false);
    EXPECT_EQ(whole.end, FtpTransferEnd::Complete);
    EXPECT_EQ(whole.bytes, 1300u);
    EXPECT_EQ(whole.size, 1300u);

    // A short file confirmed by the server: complete, but the sizes tell the caller.
    FtpTransferResult short_one = download_from(2000, 1000, false);
    EXPECT_EQ(short_one.bytes, 1000u);
    EXPECT_EQ(short_one.size, 2000u);

    // A reset data connection is a failed read, whatever the server says after it.
    EXPECT_EQ(download_from(200000, 100000, true).end, FtpTransferEnd::Failed);

    // A local write that fails fails the transfer.
    FtpTransferResult unwritten = download_from(1300, 1300, false, true);
    EXPECT_EQ(unwritten.end, FtpTransferEnd::Failed);
    EXPECT_EQ(unwritten.bytes, 0u);
}

TEST(FtpClient, DataThatStopsComingTimesOut) {
    FakeServer server([](FakeServer& s) {
        s.log_in();
        if (s.expect("SIZE")) s.send("550 no size");
        UniqueFd data = s.passive_transfer("RETR");
        platform::write_all(data.get(), "abc", 3);
        s.next(); // holds the data connection open until the client gives up
    });
    FtpClient client(kShort);
    ASSERT_TRUE(client.connect(login_to(server)));
    FtpDownload download{[](std::optional<uint64_t> size) { return !size; },
                         [](const char*, size_t) { return true; }, nullptr};
    auto start = std::chrono::steady_clock::now();
    FtpTransferResult r = client.retrieve("file", download);
    EXPECT_EQ(r.end, FtpTransferEnd::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
    // No answer to the broken transfer came in time: the session is closed, not out of step.
    EXPECT_FALSE(client.connected());
}

TEST(FtpClient, UploadWhoseSourceFailsIsAFailure) {
    FakeServer server([](FakeServer& s) {
        s.log_in();
        UniqueFd data = s.passive_transfer("STOR");
        char buffer[4096];
        while (::recv(data.get(), buffer, sizeof buffer, 0) > 0) {
        }
        s.send("226 stored");
        s.next();
    });
    FtpClient client(kShort);
    ASSERT_TRUE(client.connect(login_to(server)));
    int calls = 0;
    FtpUpload upload{[&](char* buffer, size_t size) -> long {
                         if (++calls > 3) return -1; // a read error after 3000 bytes
                         size_t n = std::min<size_t>(size, 1000);
                         std::fill(buffer, buffer + n, 'u');
                         return static_cast<long>(n);
                     },
                     nullptr};
    FtpTransferResult r = client.store("file", upload);
    EXPECT_EQ(r.end, FtpTransferEnd::Failed);
    EXPECT_EQ(r.bytes, 5 * kFtpBlockSize); // the whole blocks before the error
}

} // namespace
} // namespace kelpo::net
