// Directory listings as FTP servers send them: LIST lines in the common Unix ("ls -l") and
// DOS (IIS) forms, and MLSD lines (RFC 3659, "fact=value;... name"). Lines that match none of
// the forms, and the listing's own entries ("." and ".."), give nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::net {

// A calendar time as the server gives it (UTC for MDTM and MLSD; the server's clock for LIST,
// taken as UTC since the listing does not say).
struct FtpTime {
    int year = 1970, month = 1, day = 1; // month 1-12
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const FtpTime&) const = default;
};

struct FtpEntry {
    std::string name;
    bool directory = false;
    std::optional<uint64_t> size;
    std::optional<FtpTime> modified;
};

// "YYYYMMDDHHMMSS" with an optional fraction (".sss"), as MDTM replies and MLSD's modify fact
// give it; nothing when a field is out of range.
std::optional<FtpTime> parse_ftp_time(std::string_view text);

// One LIST line in Unix or DOS form. `now` supplies the year of Unix entries that give a time
// of day instead of a year: the latest year that does not put the entry in the future.
std::optional<FtpEntry> parse_list_line(std::string_view line, const FtpTime& now);

// One MLSD line. Entries of type cdir and pdir (the directory itself and its parent) give
// nothing.
std::optional<FtpEntry> parse_mlsd_line(std::string_view line);

} // namespace kelpo::net
