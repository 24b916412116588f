// The projector's messages to the user: a message box, or standard error when there is no
// screen to show one on (the offscreen and minimal platforms).
#pragma once

#include <string>

namespace kelpo::projector {

namespace message_text {
inline constexpr char kInvalidData[] = "Invalid application data";
inline constexpr char kPlayerFailed[] = "Failed to load the Macromedia Flash Player!";
} // namespace message_text

enum class MessageIcon { None, Error, Warning };

// True when windows are not shown on a screen.
bool headless();

void show_message(const std::string& text, MessageIcon icon = MessageIcon::None,
                  const std::string& title = {});

} // namespace kelpo::projector
