// The projector's own system menu (a window manager's menu cannot be extended): the window
// commands, then what the context-menu flags of the settings add (the player's commands,
// Config, Help, About). Shown on a right click when rBtnClk asks for it; each item carries its
// command id as data and reports it through on_command.
#pragma once

#include <QMenu>
#include <cstdint>
#include <functional>

namespace kelpo::projector {

// Copies the items of `from` into `to`: texts, ids, checkable items, separators and nested
// pop-ups, recursively. `chosen` is called with the id of a copied item when it is triggered.
void copy_menu_items(const QMenu& from, QMenu& to, const std::function<void(int)>& chosen);

// Removes the items from position `from` on; those the menu made (items, pop-ups) go.
void remove_menu_items(QMenu& menu, qsizetype from);

// What the window commands' states depend on.
struct FrameMenuState {
    bool maximized = false;
    int32_t border_style = 0;
    int32_t border_icons = 0;
};

class SystemMenu : public QMenu {
  public:
    explicit SystemMenu(QWidget* parent = nullptr);

    // Removes everything after the window commands, then adds what the context-menu flags ask
    // for (the player's menu is copied).
    void extend(int32_t context_flags, const QMenu& player_menu);
    // Enables the window commands for the frame's state.
    void prepare(const FrameMenuState& state);
    // The item with the command id (searched through pop-ups), or null.
    QAction* item(int command) const;
    int base_count() const { return base_; }

    std::function<void(int command)> on_command;

  private:
    QAction* add_item(const char* text, int command);
    int base_ = 0;
};

} // namespace kelpo::projector
