// The exit hot key's text form, as the packager's descriptions and Interaction.hotKey use it.
#include "projector/pack/hot_key.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

constexpr int16_t kShift = 1, kCtrl = 2, kAlt = 4, kExtended = 8;

TEST(HotKeyTest, ParsesTheTextForm) {
    struct Case {
        const char* text;
        int16_t code, modifiers;
    };
    const Case cases[] = {
        {"ctrl+alt+f12", 0x7B, kCtrl | kAlt},
        {"SHIFT+Home", 0x24, kShift | kExtended},
        {"end+a", 'A', 0}, // the last key wins, and with it the extended flag
        {"alt+num 7", 0x67, kAlt},
        {"f13", 'F', 0}, // no such function key: a letter key
        {"ctrl + x", 'X', kCtrl},
        {"ctrl+", 0, kCtrl},
        {"None", 0, 0},
    };
    for (const Case& c : cases) {
        HotKey key = parse_hot_key(c.text);
        EXPECT_EQ(key.code, c.code) << c.text;
        EXPECT_EQ(key.modifiers, c.modifiers) << c.text;
    }
}

// Modifiers in their order, then the namer's name of the key, else the form's own.
TEST(HotKeyTest, FormatsModifiersThenTheKeysName) {
    KeyNamer namer = [](int vk, bool extended) {
        return vk == 0x24 ? std::string(extended ? "Home (ext)" : "Home") : std::string();
    };
    EXPECT_EQ(format_hot_key({0x7B, kAlt | kShift | kCtrl}, namer), "CTRL+SHIFT+ALT+F12");
    EXPECT_EQ(format_hot_key({0x24, kExtended}, namer), "Home (ext)");
    EXPECT_EQ(format_hot_key({0x2A, kCtrl}), "CTRL+0x2A");
    EXPECT_EQ(format_hot_key({0, kCtrl}, namer), "None");
}

} // namespace
} // namespace kelpo::pack
