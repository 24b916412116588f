// The named constants scripts and project descriptions use for the words of the settings
// record (window shape, border style and icons, scale and size modes, positions, mouse, key
// and context-menu flags).
#pragma once

#include <cstdint>

namespace kelpo::pack {

struct SettingsConstant {
    const char* name;
    int64_t value;
};

inline constexpr SettingsConstant kSettingsConstants[] = {
    {"$WSRECTANGLE", 0},
    {"$WSTRANSPARENT", 1},
    {"$BSNONE", 1},
    {"$BSSINGLE", 16},
    {"$BSRESIZABLE", 256},
    {"$BSSMALLCAPTION", 4096},
    {"$BSHIDETASKBUTTON", 65536},
    {"$BIMAXIMIZE", 1},
    {"$BIMINIMIZE", 16},
    {"$BISYSTEMMENU", 256},
    {"$BIHELP", 4096},
    {"$SMSHOWALL", 1},
    {"$SMNOBORDER", 2},
    {"$SMNORMAL", 16},
    {"$SMSTRETCHFIT", 256},
    {"$SSDEFAULT", 0},
    {"$SSFULLSCREEN", 1},
    {"$SSMAXIMIZED", 2},
    {"$SSCUSTOMIZED", 3},
    {"$SSPERCENT", 4},
    {"$ASTOPLEFT", 0},
    {"$ASTOPCENTER", 1},
    {"$ASTOPRIGHT", 2},
    {"$ASCENTERLEFT", 3},
    {"$ASSCREENCENTER", 4},
    {"$ASCENTERRIGHT", 5},
    {"$ASBOTTOMLEFT", 6},
    {"$ASBOTTOMCENTER", 7},
    {"$ASBOTTOMRIGHT", 8},
    {"$LBSEND", 0},
    {"$LBDRAG", 1},
    {"$LBIGNORE", 2},
    {"$RBSEND", 0},
    {"$RBCONTEXTMENU", 1},
    {"$RBIGNORE", 2},
    {"$KPSEND", 1},
    {"$KPIGNORE", 16},
    {"$KPDISABLEWINDOWKEYS", 256},
    {"$EKESC", 1},
    {"$EKHOTKEY", 16},
    {"$CMCONFIGURE", 1},
    {"$CMFLASHPLAY", 16},
    {"$CMABOUT", 256},
    {"$CMHELP", 4096},
};

} // namespace kelpo::pack
