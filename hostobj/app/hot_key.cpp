/*
 * Converts exit hot keys between text and a HotKey. parse_hot_key walks the text one word at a
 * time between '+' signs, trimming and lowering each word. Modifier words OR in their bits, and
 * each key word overwrites both the code and the extended flag. The flag is applied after the
 * loop, so it follows only the last key word. format_hot_key writes the modifiers in a fixed order
 * and asks the caller's key_name function for the key itself.
 */
#include "hostobj/app/hot_key.h"

#include <cctype>
#include <optional>

namespace kelpo::app {

namespace {

// Windows virtual-key codes; the numpad digits and F keys are counted up from their first code.
constexpr int kVkEnd = 0x23, kVkHome = 0x24, kVkInsert = 0x2D, kVkNumpad0 = 0x60, kVkF1 = 0x70;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Surrounding spaces are no part of a word ("ctrl + f1"); "num 0" keeps its inner one.
std::string_view trimmed(std::string_view word) {
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    return word;
}

// 1..max from the digits after `prefix`, or nothing.
std::optional<int> numbered(const std::string& word, std::string_view prefix, int min, int max) {
    // The tail after the prefix must be one or two characters, all digits: "f12" gives 12, while
    // "f", "f123" and, for a max of 12, "f13" give nothing.
    if (word.size() <= prefix.size() || word.size() > prefix.size() + 2 ||
        word.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    int n = 0;
    for (size_t i = prefix.size(); i < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
        n = n * 10 + (word[i] - '0');
    }
    if (n < min || n > max) return std::nullopt;
    return n;
}

} // namespace

HotKey parse_hot_key(std::string_view text) {
    HotKey key;
    bool extended = false;
    size_t start = 0;
    // Using <= lets the loop see the empty word after a trailing '+', or the single empty word of
    // an empty text. An empty word sets the code to 0, so "ctrl+" parses to no key.
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        if (end == std::string_view::npos) end = text.size();
        std::string word = lower(trimmed(text.substr(start, end - start)));
        start = end + 1;
        if (word == "ctrl") {
            key.modifiers |= hot_key_bits::kCtrl;
        } else if (word == "shift") {
            key.modifiers |= hot_key_bits::kShift;
        } else if (word == "alt") {
            key.modifiers |= hot_key_bits::kAlt;
        } else if (word == "ins" || word == "home" || word == "end") {
            key.code = word == "ins" ? kVkInsert : word == "home" ? kVkHome : kVkEnd;
            extended = true;
        } else if (auto digit = numbered(word, "num ", 0, 9)) {
            key.code = kVkNumpad0 + *digit;
            extended = false;
        } else if (auto f = numbered(word, "f", 1, 12)) {
            key.code = kVkF1 + *f - 1;
            extended = false;
        } else {
            // Only the first character counts, so "escape" gives 'E' (0x45) and "f13" gives 'F'.
            key.code = word.empty() ? 0 : std::toupper(static_cast<unsigned char>(word[0]));
            extended = false;
        }
    }
    if (extended) key.modifiers |= hot_key_bits::kExtended;
    return key;
}

std::string format_hot_key(const HotKey& key,
                           const std::function<std::string(int vk, bool extended)>& key_name) {
    // A key with code 0 formats as "None" even when modifier bits are set.
    if (key.code == 0) return "None";
    std::string text;
    for (auto [bit, word] :
         {std::pair{hot_key_bits::kCtrl, "CTRL"}, std::pair{hot_key_bits::kShift, "SHIFT"},
          std::pair{hot_key_bits::kAlt, "ALT"}})
        if (key.modifiers & bit) text += std::string(word) + "+";
    bool extended = (key.modifiers & hot_key_bits::kExtended) != 0;
    // For example, code 0x70 with Ctrl gives "CTRL+" followed by key_name(0x70, false); with no
    // key_name function it is just "CTRL+".
    return text + (key_name ? key_name(key.code, extended) : std::string());
}

} // namespace kelpo::app
