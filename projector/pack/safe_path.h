// File names that come from a payload are untrusted: they are used only as plain relative names
// that stay inside the directory they are joined to.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelpo::pack {

// A relative path made of the components of `name` (separated by '/' or '\'), or nothing when
// the name is empty, absolute, holds a NUL, or has an empty, "." or ".." component.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name);

// True when `name` is one such component: non-empty, no separator, no NUL, not "." or "..".
bool is_plain_component(std::string_view name);

// Quotes a name for a message, with control characters shown as escapes.
std::string quoted_name(std::string_view name);

} // namespace kelpo::pack
