// Script text is UTF-8 from SWF 6 on and single bytes before; string methods count
// characters in the movie's encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelpo::player::actions {

std::vector<uint32_t> decode_text(const std::string& text, int version);
std::string encode_text(const std::vector<uint32_t>& chars, int version);
std::string encode_char(uint32_t c, int version);
size_t text_length(const std::string& text, int version);

} // namespace kelpo::player::actions
