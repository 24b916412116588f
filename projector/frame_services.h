// What the application's host classes ask of the main frame (app_services.h): the live
// settings and their re-application to the window, the window's icon, the player window's
// cursor, capture, focus and drag region, messages, the additional files, carried scripts and
// key names. The frame's own rules (frame_style, frame_placement, input_filter, system_menu)
// do the work; this only connects them to the scripts' requests.
#pragma once

#include "hostobj/app/app_services.h"
#include "projector/main_frame.h"
#include "projector/pack/settings_record.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelpo::projector {

struct FrameServiceParts {
    std::function<MainFrame*()> frame; // null before the frame exists and after it goes
    pack::SettingsRecord* settings = nullptr;
    std::filesystem::path temp_dir;
    std::function<void(bool shown)> tray_icon; // adds or removes the tray icon
    std::function<bool()> closing;             // a close or the session's end is pending
    std::function<void(const std::string&)> run_script;
    std::function<std::optional<std::string>(const std::string&)> additional_file;
    std::function<std::string()> additional_files_dir;
};

// Fills in the frame's part of the services.
void add_frame_services(app::AppServices& services, FrameServiceParts parts);

// Re-applies one changed part of the settings to the frame.
void apply_settings_change(MainFrame& frame, const pack::SettingsRecord& settings,
                           app::SettingsChange change, const FrameServiceParts& parts);

// The keyboard's name of a virtual key: Qt's name of the key, "Num " and the key's name on
// the numeric pad; empty for a code that names no key.
std::string virtual_key_name(int vk);

} // namespace kelpo::projector
