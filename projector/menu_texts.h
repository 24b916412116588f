// The texts and command ids of the projector's menus: the player's menu, the commands the
// settings add to the system menu and the tray icon's menu. Kept in one place.
#pragma once

namespace kelpo::projector {

namespace menu_text {
inline constexpr const char* kPlayerMenu = "Macromedia Flash Player";
inline constexpr const char* kZoomIn = "Zoom In";
inline constexpr const char* kZoomOut = "Zoom Out";
inline constexpr const char* kFullSize = "100%";
inline constexpr const char* kShowAll = "Show All";
inline constexpr const char* kLow = "Low";
inline constexpr const char* kMedium = "Medium";
inline constexpr const char* kHigh = "High";
inline constexpr const char* kPlay = "Play";
inline constexpr const char* kLoop = "Loop";
inline constexpr const char* kRewind = "Rewind";
inline constexpr const char* kForward = "Forward";
inline constexpr const char* kBack = "Back";
inline constexpr const char* kPlayerAbout = "About Macromedia Flash Player...";
inline constexpr const char* kConfig = "Config...";
inline constexpr const char* kHelp = "Help";
inline constexpr const char* kAbout = "About...";
inline constexpr const char* kClose = "&Close";
// The tray menu's first item, followed by the caption.
inline constexpr const char* kTrayShow = "Show ";
inline constexpr const char* kTrayRestore = "Restore ";
inline constexpr const char* kTrayHide = "Hide ";
// The window commands every system menu starts with.
inline constexpr const char* kSysRestore = "&Restore";
inline constexpr const char* kSysMove = "&Move";
inline constexpr const char* kSysSize = "&Size";
inline constexpr const char* kSysMinimize = "Mi&nimize";
inline constexpr const char* kSysMaximize = "Ma&ximize";
inline constexpr const char* kSysClose = "&Close";
} // namespace menu_text

namespace menu_command {
inline constexpr int kConfig = 32777, kHelp = 32778, kAbout = 32780, kTrayToggle = 32784,
                     kTrayClose = 8;
// The window commands (SC_*).
inline constexpr int kSize = 0xF000, kMove = 0xF010, kMinimize = 0xF020, kMaximize = 0xF030,
                     kClose = 0xF060, kRestore = 0xF120;
} // namespace menu_command

} // namespace kelpo::projector
