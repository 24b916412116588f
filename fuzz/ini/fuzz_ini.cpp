// Arbitrary bytes as an INI file: read it with every query, edit it, and check that what was
// written reads back and that everything else of the file is kept. Any crash, sanitizer report
// or broken invariant (a trap) is a finding. The file lives in /dev/shm when there is one, so
// that the atomic replace of every edit costs no disk flush.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/case_fold.h"
#include "platform/ini_file.h"
#include "platform/temp_files.h"

namespace {

using kelpo::platform::IniFile;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string work_file() {
    std::string folder =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : kelpo::platform::temp_folder();
    return folder + "/fuzz_ini." + std::to_string(getpid()) + ".ini";
}

// A parse keeps every line: writing the document out and parsing it again changes nothing.
void check_round_trip(std::string_view content) {
    std::string once = kelpo::platform::IniDocument(content).text();
    require(kelpo::platform::IniDocument(once).text() == once);
}

void query_everything(IniFile& ini) {
    for (const std::string& section : ini.section_names()) {
        for (const auto& [key, value] : ini.section_entries(section)) {
            require(ini.read_string(section, key) == value);
            ini.read_int(section, key, 0);
        }
    }
}

// An edit must leave the other sections as they read before it.
void edit_and_check(IniFile& ini) {
    auto names = ini.section_names();
    std::string first = names.empty() ? "Fuzz" : names.front();
    if (ini.write_string(first, "FuzzKey", " value "))
        require(ini.read_string(first, "fuzzkey") == " value ");
    auto keys = ini.key_names(first);
    if (!keys.empty() && ini.delete_key(first, keys.front()))
        require(!ini.read_string(first, keys.front()));
    if (names.size() > 1) {
        auto before = ini.section_entries(names.front());
        if (ini.write_section(names[1], {"a=1", "b = 2"}))
            require(ini.read_string(names[1], "B") == "2");
        if (!kelpo::platform::equal_folded(names[0], names[1]))
            require(ini.section_entries(names.front()) == before);
    }
    // Deleting a section removes every occurrence of it and nothing else.
    names = ini.section_names();
    if (names.size() > 1 && !kelpo::platform::equal_folded(names.front(), names.back())) {
        auto before = ini.section_entries(names.front());
        if (ini.delete_section(names.back())) {
            require(ini.section_entries(names.front()) == before);
            require(ini.section_names().size() == names.size() - 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view content(reinterpret_cast<const char*>(data), size);
    check_round_trip(content);
    static const std::string path = work_file();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(size));
    IniFile ini(path);
    query_everything(ini);
    edit_and_check(ini);
    unlink(path.c_str());
    return 0;
}
