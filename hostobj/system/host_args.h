// Reading host-method arguments. Host methods never raise: they check the count and tags of
// their arguments and report a mismatch through their result.
#pragma once

#include <optional>
#include <string>

#include "platform/script_path.h"
#include "runtime/string_rec.h"
#include "runtime/value.h"

namespace kelpo {

// The host text (lossless UTF-8) of a string argument; nothing for other tags.
inline std::optional<std::string> text_arg(const Value* value) {
    if (value->tag != TAG_STRING) return std::nullopt;
    return string_to_std(value);
}

// A path argument as a POSIX path (`\` taken as a separator, a drive letter mapped); nothing
// for other tags and for a path too long for the system, which is refused rather than cut.
inline std::optional<std::string> path_arg(const Value* value) {
    if (value->tag != TAG_STRING) return std::nullopt;
    std::string path = platform::native_path(string_to_std(value));
    if (!platform::path_fits(path)) return std::nullopt;
    return path;
}

} // namespace kelpo
