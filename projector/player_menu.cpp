#include "projector/player_menu.h"

namespace kelpo::projector {

using namespace player_command;
using player::Quality;
using player::ScaleMode;

bool PlayerCommands::execute(int command) {
    switch (command) {
    case kZoomIn: control_.Zoom(++zoom_counter_); return true;
    case kZoomOut: control_.Zoom(--zoom_counter_); return true;
    case kFullSize: control_.scale_mode = ScaleMode::NoScale; return true;
    case kShowAll: control_.scale_mode = ScaleMode::ShowAll; return true;
    case kLow: set_quality("Low"); return true;
    case kMedium: set_quality("Medium"); return true;
    case kHigh: set_quality("High"); return true;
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
    default: return false;
    }
}

void PlayerCommands::set_quality(const std::string& text) {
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
    s.play_checked = control_.Playing() && !control_.Movie().empty();
    s.loop_checked = control_.loop;
    return s;
}

PlayerMenu::PlayerMenu(PlayerCommands& commands, QWidget* parent)
    : QMenu("Macromedia Flash Player", parent), commands_(commands) {
    struct Item {
        int id;
        const char* text;
        bool checkable;
    };
    const Item items[] = {
        {kZoomIn, "Zoom In", false},
        {kZoomOut, "Zoom Out", false},
        {kFullSize, "100%", true},
        {kShowAll, "Show All", true},
        {0, nullptr, false},
        {kLow, "Low", true},
        {kMedium, "Medium", true},
        {kHigh, "High", true},
        {0, nullptr, false},
        {kPlay, "Play", true},
        {kLoop, "Loop", true},
        {0, nullptr, false},
        {kRewind, "Rewind", false},
        {kForward, "Forward", false},
        {kBack, "Back", false},
        {0, nullptr, false},
        {kAbout, "About Macromedia Flash Player...", false},
    };
    for (const Item& i : items) {
        if (!i.text) {
            addSeparator();
            continue;
        }
        QAction* a = addAction(i.text);
        a->setData(i.id);
        a->setCheckable(i.checkable);
        connect(a, &QAction::triggered, this, [this, id = i.id] { commands_.execute(id); });
    }
    connect(this, &QMenu::aboutToShow, this, &PlayerMenu::prepare);
}

QAction* PlayerMenu::item(int command) const {
    for (QAction* a : actions())
        if (a->data().toInt() == command) return a;
    return nullptr;
}

void PlayerMenu::prepare() {
    PlayerMenuState s = commands_.state();
    item(kZoomOut)->setEnabled(s.zoom_out_enabled);
    item(kShowAll)->setChecked(s.show_all_checked);
    item(kFullSize)->setChecked(s.full_size_checked);
    item(kLow)->setChecked(s.quality == "Low");
    item(kMedium)->setChecked(s.quality == "Medium");
    item(kHigh)->setChecked(s.quality == "High");
    item(kPlay)->setChecked(s.play_checked);
    item(kLoop)->setChecked(s.loop_checked);
}

} // namespace kelpo::projector
