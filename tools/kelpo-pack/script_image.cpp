/*
 * Checks whether bytes start with the "KP1b" signature, allowing one leading line that begins with
 * '#'.
 */
#include "tools/kelpo-pack/script_image.h"

#include <cstring>

namespace kelpo::packager {

bool is_script_image(std::span<const uint8_t> bytes) {
    size_t at = 0;
    if (!bytes.empty() && bytes[0] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        // Steps past the newline; for "#!x\nKP1b" this leaves at = 4. Without a newline, at ends
        // past the end and the check fails.
        ++at;
    }
    return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, "KP1b", 4) == 0;
}

} // namespace kelpo::packager
