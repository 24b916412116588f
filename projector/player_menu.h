// The player's own menu: zoom, quality, play, loop, rewind, forward and back, with their
// command ids, what each does to the player and the state the items show when it opens.
#pragma once

#include "player/player_control.h"

#include <QMenu>
#include <string>

namespace kelpo::projector {

namespace player_command {
inline constexpr int kZoomIn = 20042, kZoomOut = 20030, kFullSize = 20046, kShowAll = 20034,
                     kLow = 20035, kMedium = 20036, kHigh = 20037, kPlay = 20039, kLoop = 20043,
                     kRewind = 20025, kForward = 20040, kBack = 20041, kAbout = 20044;
// The ids the frame hands to the player window.
constexpr bool is_player_command(int id) {
    return id == 20025 || id == 20030 || (id >= 20034 && id <= 20037) ||
           (id >= 20039 && id <= 20044) || id == 20046;
}
} // namespace player_command

// The state the menu shows, worked out from the player.
struct PlayerMenuState {
    bool zoom_out_enabled = false;
    bool show_all_checked = false;
    bool full_size_checked = false;
    std::string quality; // the item checked: "Low", "Medium" or "High"
    bool play_checked = false;
    bool loop_checked = false;
};

// The player commands on one control. The zoom counter is shared by every frame.
class PlayerCommands {
  public:
    explicit PlayerCommands(player::PlayerControl& control) : control_(control) {}

    // Carries out a command; false for an id that is not a player command (and for About,
    // which is left to default handling).
    bool execute(int command);
    PlayerMenuState state() const;

    // The quality text, which distinguishes Medium from High.
    const std::string& quality() const { return quality_; }
    static int zoom_counter() { return zoom_counter_; }
    static void reset_zoom_counter() { zoom_counter_ = 0; }

  private:
    void set_quality(const std::string& text);

    player::PlayerControl& control_;
    std::string quality_ = "High";
    static inline int zoom_counter_ = 0;
};

// Shows the state on the items of `menu` (and its pop-ups) that carry player command ids.
void apply_player_state(QMenu& menu, const PlayerMenuState& state);

// The menu "Macromedia Flash Player": its items carry their command ids as data; prepare()
// brings their state up to date before the menu shows.
class PlayerMenu : public QMenu {
  public:
    PlayerMenu(PlayerCommands& commands, QWidget* parent = nullptr);
    void prepare();

  private:
    PlayerCommands& commands_;
};

} // namespace kelpo::projector
