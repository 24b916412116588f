// The settings record: the packed settings of a projector (resource VANTOR/ST) and the
// per-user "Settings"/"Options" profile value. Its serialised form is the items below in this
// order, one byte stream without padding or length prefix. Names are the script property
// names where one exists.
#pragma once

#include "projector/pack/log_font.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packager_block.h"
#include "projector/pack/serial_reader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kelpo::pack {

// Flag bits of the settings words.
namespace settings_flags {
inline constexpr int32_t kDisableAltTab = 0x1, kDisableCursor = 0x10, kDisableScr = 0x100;
inline constexpr int32_t kMenuConfig = 0x1, kMenuNoExtend = 0x2, kMenuFlashPlayer = 0x10,
                         kMenuAbout = 0x100, kMenuHelp = 0x1000;
inline constexpr int32_t kAutoPlay = 0x1, kTrayAppIcon = 0x2, kStartMinimized = 0x10,
                         kAlwaysOnTop = 0x100, kShowInTray = 0x1000;
inline constexpr int32_t kCustomBackground = 0x1, kAboutAsSplash = 0x10, kMute = 0x100,
                         kUseHelpFile = 0x1000;
inline constexpr int32_t kAboutPlaysMovie = 0x10, kAboutShowsPicture = 0x100,
                         kAboutPictureTransparent = 0x1000;
} // namespace settings_flags

struct SettingsRecord {
    // 1-7: application name, reserved, company name, copyright, reserved, reserved, version.
    std::array<OwnedText, 7> app_texts;
    int32_t window_shape = 0;     // 8  windowShape
    int32_t border_style = 0;     // 9  borderStyle
    int32_t border_icons = 0;     // 10 borderIcons
    int32_t scale_mode = 0;       // 11 scaleMode
    std::string shape_source;     // 12 fixed
    std::string caption;          // 13 caption, fixed
    int32_t window_size = 0;      // 14 windowSize
    int16_t width = 0;            // 15
    int16_t height = 0;           // 16 height, or percent of the desktop
    int32_t pos = 0;              // 17 pos
    int16_t x = 0;                // 18
    int16_t y = 0;                // 19
    int32_t keep_ratio = 0;       // 20 bKeepRatio
    int32_t lbtn_clk = 0;         // 21 lBtnClk
    int32_t rbtn_clk = 0;         // 22 rBtnClk
    int32_t key_press = 0;        // 23 keyPress
    int32_t exit_keys = 0;        // 24 exitKeys
    int32_t interaction = 0;      // 25 bDisableAltTab, bDisableCursor, bDisableScr
    int16_t hot_key_code = 0;     // 26
    int16_t hot_key_mods = 0;     // 27
    int32_t context_menu = 0;     // 28
    int32_t behaviour = 0;        // 29
    PackagerBlock packager_block; // 29a
    int32_t misc = 0;             // 30
    int32_t background = 0;       // 31 COLORREF 0x00BBGGRR
    std::string help_file;        // 32 file: the path it was extracted to
    OwnedText link1_caption;      // 33
    OwnedText link1_target;       // 34
    OwnedText link2_caption;      // 35
    OwnedText link2_target;       // 36
    int32_t link1_color = 0;      // 37
    int32_t link2_color = 0;      // 38
    LogFont link1_font;           // 39
    LogFont link2_font;           // 40
    int32_t about_flags = 0;      // 41
    int32_t reserved42 = 0;       // 42
    std::string about_picture;    // 43 file: the path it was extracted to
    std::string reserved44;       // 44 fixed
    PackagerData packager_data;   // 45

    bool operator==(const SettingsRecord&) const = default;
};

// Reads a record. The embedded files (help file, About picture) are written into `file_dir`
// and their items hold the paths; unsafe names and unwritable files are reported and leave the
// item empty. Throws PackError when the record is truncated or malformed. Bytes after the
// record are ignored.
SettingsRecord read_settings(std::span<const uint8_t> data, const std::filesystem::path& file_dir,
                             const Reporter& reporter);

// Serialises a record; the embedded files are read from the paths the items hold. Throws
// PackError when an embedded file cannot be read.
std::vector<uint8_t> write_settings(const SettingsRecord& record);

} // namespace kelpo::pack
