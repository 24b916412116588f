// The FTP listing and reply parsers on lines as servers send them, and on broken ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hostobj/net/ftp_listing.h"
#include "hostobj/net/ftp_reply.h"

namespace kelpo::net {
namespace {

const FtpTime kNow{2024, 3, 10, 12, 0, 0, 0};

struct ListCase {
    const char* line;
    bool parses;
    const char* name = "";
    bool directory = false;
    std::optional<uint64_t> size = std::nullopt;
    std::optional<FtpTime> modified = std::nullopt;
};

void check(const ListCase& c, const std::optional<FtpEntry>& entry) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(entry.has_value(), c.parses);
    if (!entry) return;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->directory, c.directory);
    EXPECT_EQ(entry->size, c.size);
    if (c.modified) {
        EXPECT_EQ(entry->modified, c.modified);
    }
}

TEST(FtpListing, UnixAndDosLines) {
    const ListCase cases[] = {
        // Unix: recent entries show a time, older ones a year.
        {"-rw-r--r--    1 1000     1000         5000 Mar 09 07:19 a.txt", true, "a.txt", false,
         5000, FtpTime{2024, 3, 9, 7, 19}},
        {"drwxr-xr-x    2 ftp      ftp          4096 Jan  1  2020 pub", true, "pub", true, 4096,
         FtpTime{2020, 1, 1}},
        // A time later in the year than now belongs to last year.
        {"-rw-r--r-- 1 owner group 10 Dec 31 23:59 old.txt\r", true, "old.txt", false, 10,
         FtpTime{2023, 12, 31, 23, 59}},
        // Names with spaces, leading blanks of the name kept after the one separator.
        {"-rw-r--r-- 1 u g 7 Feb 2 2019 two words.txt", true, "two words.txt", false, 7},
        {"-rw-r--r-- 1 u g 7 Feb 2 2019  lead", true, " lead", false, 7},
        // No group column; a size beyond 4 GiB.
        {"-rw-r--r-- 1 owner 6442450944 Aug 15 2022 big.iso", true, "big.iso", false,
         6442450944ull},
        // A link: the name without its target.
        {"lrwxrwxrwx 1 u g 11 May 5 2021 link -> target/file", true, "link", false, 11},
        // An ACL mark after the mode.
        {"-rw-r--r--+ 1 u g 3 Jun 6 2021 acl", true, "acl", false, 3},
        {"drwxr-xr-x 2 u g 4096 Mar 1 10:00 .", false},
        {"drwxr-xr-x 2 u g 4096 Mar 1 10:00 ..", false},
        {"total 1234", false},
        {"", false},
        {"-rw-r--r-- 1 u g 7 Feb 2 2019", false},                      // no name
        {"-rw-r--r-- 1 u g 7 Feb 2 2019 ", false},                     // empty name
        {"-rw-r--r-- 1 u g seven Feb 2 2019 x", false},                // size not a number
        {"-rw-r--r-- 1 u g 7 Foo 2 2019 x", false},                    // no month
        {"-rw-r--r-- 1 u g 7 Feb 32 2019 x", false},                   // day out of range
        {"-rw-r--r-- 1 u g 7 Feb 2 25:00 x", false},                   // hour out of range
        {"-rw-r--r-- 1 u g 99999999999999999999 Feb 2 2019 x", false}, // size too large
        {"?rw-r--r-- 1 u g 7 Feb 2 2019 x", false},                    // unknown type letter
        {"-rw-r-- 1 u g 7 Feb 2 2019 x", false},                       // short mode
        // DOS (IIS) form.
        {"03-07-24  12:30PM       <DIR>          folder one", true, "folder one", true,
         std::nullopt, FtpTime{2024, 3, 7, 12, 30}},
        {"03-07-24  12:05AM              1234567 file.bin", true, "file.bin", false, 1234567,
         FtpTime{2024, 3, 7, 0, 5}},
        {"11/30/1999  23:15                  12 y2k.txt", true, "y2k.txt", false, 12,
         FtpTime{1999, 11, 30, 23, 15}},
        {"01-02-85  01:00PM                  1 old", true, "old", false, 1,
         FtpTime{1985, 1, 2, 13, 0}},
        {"13-07-24  12:30PM  <DIR>  bad-month", false},
        {"03-07-24  13:30PM  <DIR>  bad-hour", false},
        {"03-07-24  12:30XM  <DIR>  bad-half", false},
        {"03-07-24  12:30PM  <DIR>", false},
        {"03-07-24  12:30PM  -5 negative", false},
        {"0", false},
    };
    for (const ListCase& c : cases) check(c, parse_list_line(c.line, kNow));
}

TEST(FtpListing, MlsdLines) {
    const ListCase cases[] = {
        {"type=file;size=5000;modify=20240309071958; a.txt", true, "a.txt", false, 5000,
         FtpTime{2024, 3, 9, 7, 19, 58}},
        {"Type=DIR;Modify=20200101000000.123;perm=flcdmpe; sub dir", true, "sub dir", true,
         std::nullopt, FtpTime{2020, 1, 1, 0, 0, 0, 123}},
        {"type=OS.unix=slink:/etc;size=4; link", true, "link", false, 4},
        {"size=7;type=file; semi;colon name", true, "semi;colon name", false, 7},
        {"type=file;size=6442450944; big", true, "big", false, 6442450944ull},
        {"type=cdir;modify=20200101000000; /home/user", false},
        {"type=pdir; ..", false},
        {"type=file; .", false},
        {"type=file;size=12", false},   // no name
        {"type=file;size=12; ", false}, // empty name
        {"type=file;size=12 missing-semicolon", false},
        {"type=file;garbage; x", false}, // a fact without '='
        {"=file; x", false},             // a fact without a name
        {"no facts at all", false},
        {"", false},
    };
    for (const ListCase& c : cases) check(c, parse_mlsd_line(c.line));
    // A fact whose value does not parse leaves that field unknown, not the entry wrong.
    std::optional<FtpEntry> odd = parse_mlsd_line("type=file;size=12x;modify=2020; odd");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->size);
    EXPECT_FALSE(odd->modified);
}

TEST(FtpListing, Times) {
    EXPECT_EQ(parse_ftp_time("20240229235960"), (FtpTime{2024, 2, 29, 23, 59, 60, 0}));
    EXPECT_EQ(parse_ftp_time("20240229235959.5"), (FtpTime{2024, 2, 29, 23, 59, 59, 500}));
    EXPECT_EQ(parse_ftp_time("20240229235959.123456"), (FtpTime{2024, 2, 29, 23, 59, 59, 123}));
    for (const char* bad : {"", "2024", "20241329000000", "20240100000000", "20240101240000",
                            "20240101006000", "20240101000061", "20240101000000.",
                            "20240101000000x", "191000101000000", "2024O101000000"})
        EXPECT_FALSE(parse_ftp_time(bad)) << bad;
}

TEST(FtpReply, SingleAndMultiLine) {
    FtpReplyParser parser;
    EXPECT_EQ(parser.feed("220 Welcome"), FtpReplyParser::Status::Done);
    FtpReply r = parser.take();
    EXPECT_EQ(r.code, 220);
    EXPECT_EQ(r.kind(), 2);
    EXPECT_EQ(r.text(), "Welcome");

    // Lines in between may start with other codes, or with the same code and a hyphen.
    for (const char* line : {"211-Features:", " MLST type*;size*;", "200 not the end",
                             "211-still not", "211x nor this"})
        EXPECT_EQ(parser.feed(line), FtpReplyParser::Status::NeedMore) << line;
    EXPECT_EQ(parser.feed("211 End"), FtpReplyParser::Status::Done);
    r = parser.take();
    EXPECT_EQ(r.code, 211);
    EXPECT_EQ(r.lines.size(), 6u);
    EXPECT_EQ(r.lines[1], " MLST type*;size*;");

    // A last line of the bare code ends the reply too; a code alone is a reply.
    EXPECT_EQ(parser.feed("230-Hello"), FtpReplyParser::Status::NeedMore);
    EXPECT_EQ(parser.feed("230"), FtpReplyParser::Status::Done);
    EXPECT_EQ(parser.take().text(), "Hello");
    EXPECT_EQ(parser.feed("200"), FtpReplyParser::Status::Done);
    EXPECT_EQ(parser.take().text(), "");
}

TEST(FtpReply, Malformed) {
    for (const char* line : {"", "hello", "22 short", "2200 four digits", "099 too low",
                             "600 too high", "2x0 letters", "220_under"}) {
        FtpReplyParser parser;
        EXPECT_EQ(parser.feed(line), FtpReplyParser::Status::Malformed) << line;
    }
    // An endless reply is cut off once it is too large.
    FtpReplyParser parser;
    EXPECT_EQ(parser.feed("211-start"), FtpReplyParser::Status::NeedMore);
    std::string filler(1000, 'x');
    FtpReplyParser::Status status = FtpReplyParser::Status::NeedMore;
    for (int i = 0; i < 2000 && status == FtpReplyParser::Status::NeedMore; ++i)
        status = parser.feed(filler);
    EXPECT_EQ(status, FtpReplyParser::Status::Malformed);
}

} // namespace
} // namespace kelpo::net
