/*
 * Builds the player's pop-up menu and carries out its commands on one PlayerControl. PlayerMenu
 * lays out its items from a table, stores each command id as the action's data and routes a
 * trigger to PlayerCommands::execute. Just before the menu opens, prepare() takes a
 * PlayerMenuState from PlayerCommands::state() and apply_player_state walks the actions, sub-menus
 * included, to set checks and enabled flags by id. The quality text lives in PlayerCommands, while
 * the zoom counter is static and shared by every instance.
 */
#include "projector/player_menu.h"

#include "projector/menu_texts.h"

namespace kelpo::projector {

using namespace player_command;
using player::Quality;
using player::ScaleMode;

bool PlayerCommands::execute(int command) {
    switch (command) {
    // The counter moves before the call, so Zoom gets the new level: from 0, two Zoom Ins pass 1
    // then 2, and a Zoom Out after them passes 1.
    case kZoomIn: control_.Zoom(++zoom_counter_); return true;
    // The menu greys this item only while the counter is exactly 0 (see state()).
    case kZoomOut: control_.Zoom(--zoom_counter_); return true;
    case kFullSize: control_.scale_mode = ScaleMode::NoScale; return true;
    case kShowAll: control_.scale_mode = ScaleMode::ShowAll; return true;
    case kLow: set_quality("Low"); return true;
    case kMedium: set_quality("Medium"); return true;
    case kHigh: set_quality("High"); return true;
    // One item toggles between playing and stopped, so its check mark follows Playing().
    case kPlay:
        if (control_.Playing())
            control_.Stop();
        else
            control_.Play();
        return true;
    case kLoop: control_.loop = !control_.loop; return true;
    case kRewind: control_.Rewind(); return true;
    case kForward: control_.Forward(); return true;
    case kBack: control_.Back(); return true;
    // kAbout lands here too, so it returns false and the caller handles it.
    default: return false;
    }
}

void PlayerCommands::set_quality(const std::string& text) {
    // Choosing the quality already shown changes nothing, so the control is not written again.
    if (quality_ == text) return;
    quality_ = text;
    // The built-in player draws at two qualities: Medium draws as High.
    control_.quality = text == "Low" ? Quality::Low : Quality::High;
}

PlayerMenuState PlayerCommands::state() const {
    PlayerMenuState s;
    s.zoom_out_enabled = zoom_counter_ != 0;
    s.show_all_checked = control_.scale_mode == ScaleMode::ShowAll;
    s.full_size_checked = control_.scale_mode == ScaleMode::NoScale;
    s.quality = quality_;
    // A stopped player or one with no movie (an empty Movie()) leaves Play unchecked.
    s.play_checked = control_.Playing() && !control_.Movie().empty();
    s.loop_checked = control_.loop;
    return s;
}

PlayerMenu::PlayerMenu(PlayerCommands& commands, QWidget* parent)
    : QMenu(menu_text::kPlayerMenu, parent), commands_(commands) {
    struct Item {
        int id;
        const char* text;
        bool checkable;
    };
    // Entries with a null text become separators; their id 0 matches no command.
    const Item items[] = {
        {kZoomIn, menu_text::kZoomIn, false},
        {kZoomOut, menu_text::kZoomOut, false},
        {kFullSize, menu_text::kFullSize, true},
        {kShowAll, menu_text::kShowAll, true},
        {0, nullptr, false},
        {kLow, menu_text::kLow, true},
        {kMedium, menu_text::kMedium, true},
        {kHigh, menu_text::kHigh, true},
        {0, nullptr, false},
        {kPlay, menu_text::kPlay, true},
        {kLoop, menu_text::kLoop, true},
        {0, nullptr, false},
        {kRewind, menu_text::kRewind, false},
        {kForward, menu_text::kForward, false},
        {kBack, menu_text::kBack, false},
        {0, nullptr, false},
        {kAbout, menu_text::kPlayerAbout, false},
    };
    for (const Item& i : items) {
        if (!i.text) {
            addSeparator();
            continue;
        }
        QAction* a = addAction(i.text);
        // The id stored as data is what apply_player_state switches on, here and in any menu that
        // holds these actions.
        a->setData(i.id);
        a->setCheckable(i.checkable);
        // The id is captured by value per action; execute's result is dropped because only player
        // ids are wired here.
        connect(a, &QAction::triggered, this, [this, id = i.id] { commands_.execute(id); });
    }
    // The states are refreshed on each opening rather than after every command.
    connect(this, &QMenu::aboutToShow, this, &PlayerMenu::prepare);
}

void apply_player_state(QMenu& menu, const PlayerMenuState& s) {
    for (QAction* a : menu.actions()) {
        // A sub-menu is walked with the same state, so player items nested in other menus are
        // updated too.
        if (QMenu* sub = a->menu()) {
            apply_player_state(*sub, s);
            continue;
        }
        // Actions with no data read as 0 and fall to default, untouched.
        switch (a->data().toInt()) {
        case kZoomOut: a->setEnabled(s.zoom_out_enabled); break;
        case kShowAll: a->setChecked(s.show_all_checked); break;
        case kFullSize: a->setChecked(s.full_size_checked); break;
        case kLow: a->setChecked(s.quality == "Low"); break;
        case kMedium: a->setChecked(s.quality == "Medium"); break;
        case kHigh: a->setChecked(s.quality == "High"); break;
        case kPlay: a->setChecked(s.play_checked); break;
        case kLoop: a->setChecked(s.loop_checked); break;
        default: break;
        }
    }
}

void PlayerMenu::prepare() {
    apply_player_state(*this, commands_.state());
}

} // namespace kelpo::projector
