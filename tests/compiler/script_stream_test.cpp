/*
 * Tests ScriptStream's sources and sinks: a string source and a file source read byte by byte,
 * with 0 as the end marker, a push-back stack and rewind; a memory writer and a file writer fill a
 * byte buffer through write and a coded format call. Failures in opening, reading, writing or
 * formatting are recorded on the stream and read back through failed() and error(), or appended to
 * the interpreter's message. File tests work in a fresh temporary directory made in SetUp and
 * removed in TearDown.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "compiler/script_stream.h"
#include "runtime/interp.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;

// Reads until read returns 0, so a NUL byte ends the text just as the end of input does; the limit
// stops a stream that never reaches 0 from looping without end.
std::string read_all(ScriptStream& s, size_t limit = 1 << 24) {
    std::string out;
    for (int c = s.read(); c != 0 && out.size() < limit; c = s.read())
        out.push_back(static_cast<char>(c));
    return out;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkdtemp replaces the X characters in place, so the pattern has to be a writable array rather
// than a string literal.
class ScriptStreamFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelpo-stream-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Bytes come back as unsigned values, so 0xFF reads as 255 and cannot be mistaken for the 0 end
// marker; after the end, read keeps returning 0.
TEST(ScriptStream, StringReadsBytesThenZeroForever) {
    ScriptStream s = ScriptStream::from_string("ab\xFF");
    EXPECT_EQ(s.kind(), ScriptStream::Kind::StringRead);
    EXPECT_EQ(s.name(), "string");
    EXPECT_EQ(s.read(), 'a');
    EXPECT_EQ(s.read(), 'b');
    EXPECT_EQ(s.read(), 0xFF);
    EXPECT_EQ(s.read(), 0);
    EXPECT_EQ(s.read(), 0);
    // A NUL ends the input.
    ScriptStream t = ScriptStream::from_string(std::string_view("x\0y", 3));
    EXPECT_EQ(read_all(t), "x");
}

// Pushed bytes come back before the rest of the source, the last pushed first; pushes still work
// after the end, and 1000 of them all come back in order.
TEST(ScriptStream, PushBackIsLastInFirstOut) {
    ScriptStream s = ScriptStream::from_string("z");
    s.push_back('a');
    s.push_back('b');
    s.push_back(0xE9);
    EXPECT_EQ(s.read(), 0xE9);
    EXPECT_EQ(s.read(), 'b');
    EXPECT_EQ(s.read(), 'a');
    EXPECT_EQ(s.read(), 'z');
    EXPECT_EQ(s.read(), 0);
    // Pushed back after the end: read again, then the end again.
    s.push_back('q');
    EXPECT_EQ(s.read(), 'q');
    EXPECT_EQ(s.read(), 0);
    // Any number of them.
    for (int i = 0; i < 1000; ++i) s.push_back('0' + i % 10);
    for (int i = 999; i >= 0; --i) ASSERT_EQ(s.read(), '0' + i % 10);
}

// rewind drops the pushed byte and resets the line count to 0 along with the read position; a
// memory writer has nothing to rewind and returns false.
TEST(ScriptStream, RewindStartsOver) {
    ScriptStream s = ScriptStream::from_string("abc");
    s.read();
    s.push_back('x');
    s.count_line();
    EXPECT_TRUE(s.rewind());
    EXPECT_EQ(s.line(), 0u);
    EXPECT_EQ(read_all(s), "abc");
    ScriptStream w = ScriptStream::memory_writer();
    EXPECT_FALSE(w.rewind());
}

// Worked codes: a writes -42 as "-42", A writes 7 as "7", b writes 3 raw bytes, NUL included, c
// writes one character, i and l write 0x1234 and 0xDEADBEEF as big-endian 2- and 4-byte values, s
// writes the text without a terminator, and x writes a 4-byte length 2 and then "xy".
TEST(ScriptStream, FormattedWrite) {
    ScriptStream s = ScriptStream::memory_writer();
    EXPECT_EQ(s.read(), 0);
    const char raw[] = {'r', '\0', 'w'};
    // Codes other than the listed ones (here '|' and 'z') write nothing and take nothing.
    s.format("a|A|b|c|i|l|s|x|z", -42, 7, 3, raw, 'Q', 0x1234, 0xDEADBEEF, "text", 2, "xy");
    const std::string expected = std::string("-427") + std::string(raw, 3) + "Q\x12\x34" +
                                 "\xDE\xAD\xBE\xEFtext" + std::string("\0\0\0\x02xy", 6);
    EXPECT_EQ(s.buffer(), expected);
    EXPECT_FALSE(s.failed());

    ScriptStream d = ScriptStream::memory_writer();
    // d writes the 8 bytes of the double in host order, while F writes it as text with six
    // decimals, giving "2.250000".
    d.format("dF", 1.5, 2.25);
    double one_and_half = 1.5;
    std::string le(8, '\0');
    std::memcpy(le.data(), &one_and_half, 8); // the host is little-endian
    EXPECT_EQ(d.buffer(), le + "2.250000");
}

// A code with no matching argument marks the stream failed but keeps what earlier codes wrote; an
// integer given for d writes nothing at all.
TEST(ScriptStream, FormatArgumentMismatchIsRecorded) {
    ScriptStream s = ScriptStream::memory_writer();
    s.format("ls", 1); // no text for 's'
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.buffer(), std::string("\0\0\0\x01", 4));
    ScriptStream t = ScriptStream::memory_writer();
    t.format("d", 3); // an integer where a double belongs
    EXPECT_TRUE(t.failed());
    EXPECT_EQ(t.buffer(), "");
}

// The content ends with "\n" and 0xFF, so the last byte read must be 255 and not the end marker;
// after rewind the whole file reads again, and after close read returns 0.
TEST_F(ScriptStreamFile, FileReadThroughTheBuffer) {
    std::string content;
    for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    content += "\n\xFF";
    std::ofstream(dir_ / "src.kps", std::ios::binary) << content;

    std::string error;
    std::optional<ScriptStream> s = ScriptStream::open_read((dir_ / "src.kps").string(), &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->kind(), ScriptStream::Kind::FileRead);
    EXPECT_EQ(s->name(), (dir_ / "src.kps").string());
    EXPECT_EQ(read_all(*s), content);
    EXPECT_EQ(s->read(), 0);
    EXPECT_TRUE(s->rewind());
    EXPECT_EQ(read_all(*s), content);
    EXPECT_TRUE(s->close());
    EXPECT_EQ(s->read(), 0);
}

// The interpreter form appends its message to what is already there; with a very long path the
// text is cut so the message fills its buffer, leaving room only for the terminator.
TEST_F(ScriptStreamFile, OpenFailuresAreReported) {
    std::string missing = (dir_ / "missing.kps").string();
    std::string error;
    EXPECT_FALSE(ScriptStream::open_read(missing, &error));
    EXPECT_EQ(error, missing + ": No such file or directory");
    EXPECT_FALSE(ScriptStream::open_write((dir_ / "no/such/dir").string(), &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos);

    auto interp = std::make_unique<Interp>();
    std::strcpy(interp->message, "before\n");
    EXPECT_FALSE(ScriptStream::open_read(interp.get(), missing));
    EXPECT_EQ(std::string(interp->message),
              "before\ncan't open the script file: " + missing + "\n");

    // Appended within the buffer's capacity, never past it.
    std::string long_path =
        dir_.string() + "/" + std::string(200, 'p') + "/" + std::string(2000, 'q');
    std::memset(interp->message, 0, sizeof interp->message);
    EXPECT_FALSE(ScriptStream::open_read(interp.get(), long_path));
    EXPECT_EQ(std::strlen(interp->message), sizeof interp->message - 1);
    EXPECT_EQ(std::string(interp->message).rfind("can't open the script file: /", 0), 0u);
}

// Small pieces go through the buffer while the 3000-byte pieces go straight to the file; the
// comparison with expected checks that they still land in the order written.
TEST_F(ScriptStreamFile, FileWriteSmallAndLargePieces) {
    std::string path = (dir_ / "out.kpc").string();
    std::string error;
    std::optional<ScriptStream> s = ScriptStream::open_write(path, &error);
    ASSERT_TRUE(s) << error;
    std::string expected;
    std::string big(3000, 'B'); // half the buffer or more goes straight to the file
    for (int i = 0; i < 50; ++i) {
        s->write("small piece ");
        s->format("l", i);
        expected += "small piece ";
        expected += std::string{'\0', '\0', '\0', static_cast<char>(i)};
        if (i % 7 == 0) {
            s->write(big);
            expected += big;
        }
    }
    EXPECT_TRUE(s->close());
    EXPECT_FALSE(s->failed());
    EXPECT_EQ(file_bytes(path), expected);
}

// The write to /dev/full sits in the buffer until close flushes it, so the failure shows up only
// at close, with the OS error text in error().
TEST(ScriptStream, WriteErrorsAreNotLost) {
    std::string error;
    std::optional<ScriptStream> s = ScriptStream::open_write("/dev/full", &error);
    if (!s) GTEST_SKIP() << "no /dev/full: " << error;
    s->write(std::string(100, 'x'));
    EXPECT_FALSE(s->failed()); // still buffered
    EXPECT_FALSE(s->close());
    EXPECT_TRUE(s->failed());
    EXPECT_EQ(s->error(), "write error on /dev/full: No space left on device");
}

// Opening a directory succeeds, but the first read fails: read returns 0 as if at the end, the
// stream is marked failed, and close reports false.
TEST(ScriptStream, ReadErrorsAreNotLost) {
    std::string error;
    std::optional<ScriptStream> s = ScriptStream::open_read("/", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->read(), 0);
    EXPECT_TRUE(s->failed());
    EXPECT_EQ(s->error(), "read error on /: Is a directory");
    EXPECT_FALSE(s->close());
}

// The count starts at 0 and only count_line moves it.
TEST(ScriptStream, LineCounter) {
    ScriptStream s = ScriptStream::from_string("");
    EXPECT_EQ(s.line(), 0u);
    s.count_line();
    s.count_line();
    EXPECT_EQ(s.line(), 2u);
}

} // namespace
} // namespace kelpo
