/*
 * Builds the frame's window menu and tray-style copies of other menus, tagging every leaf QAction
 * with its command id as data so that both choosing and lookup go by that id. The constructor lays
 * down the fixed window commands and records how many items it made in base_. extend cuts the menu
 * back to that count with remove_menu_items before adding the optional player, Config, Help and
 * About entries, so repeated calls never pile up items. prepare then sets the window commands'
 * enabled state through item, which also searches nested pop-ups.
 */
#include "projector/system_menu.h"

#include "projector/menu_texts.h"
#include "projector/pack/settings_record.h"

namespace kelpo::projector {

namespace mc = menu_command;
namespace mt = menu_text;
namespace sf = pack::settings_flags;

// Recurses into pop-ups, so the copy keeps the source's nesting depth; each copied leaf captures
// its own id and a copy of `chosen`, so the caller's function object need not outlive this call.
void copy_menu_items(const QMenu& from, QMenu& to, const std::function<void(int)>& chosen) {
    for (const QAction* a : from.actions()) {
        if (a->isSeparator()) {
            to.addSeparator();
        } else if (const QMenu* sub = a->menu()) {
            QMenu* copy = to.addMenu(sub->title());
            copy_menu_items(*sub, *copy, chosen);
        } else {
            QAction* c = to.addAction(a->text());
            c->setData(a->data());
            c->setCheckable(a->isCheckable());
            c->setChecked(a->isChecked());
            c->setEnabled(a->isEnabled());
            int id = a->data().toInt();
            QObject::connect(c, &QAction::triggered, &to, [chosen, id] {
                if (chosen) chosen(id);
            });
        }
    }
}

SystemMenu::SystemMenu(QWidget* parent) : QMenu(parent) {
    add_item(mt::kSysRestore, mc::kRestore);
    add_item(mt::kSysMove, mc::kMove);
    add_item(mt::kSysSize, mc::kSize);
    add_item(mt::kSysMinimize, mc::kMinimize);
    add_item(mt::kSysMaximize, mc::kMaximize);
    addSeparator();
    add_item(mt::kSysClose, mc::kClose);
    // The separator counts too, so base_ is seven here (five commands, a separator and Close), the
    // index from which extend starts removing.
    base_ = int(actions().size());
}

QAction* SystemMenu::add_item(const char* text, int command) {
    QAction* a = addAction(text);
    a->setData(command);
    // on_command is read when the item fires, not when it is added, so a handler set after
    // construction still receives the window commands.
    connect(a, &QAction::triggered, this, [this, command] {
        if (on_command) on_command(command);
    });
    return a;
}

void remove_menu_items(QMenu& menu, qsizetype from) {
    QList<QAction*> items = menu.actions();
    for (qsizetype i = from; i < items.size(); ++i) {
        QAction* a = items[i];
        menu.removeAction(a);
        // Items and pop-ups made by addAction and addMenu are children of the menu.
        if (QMenu* sub = a->menu(); sub && sub->parent() == &menu)
            delete sub;
        else if (a->parent() == &menu)
            delete a;
    }
}

void SystemMenu::extend(int32_t flags, const QMenu& player_menu) {
    remove_menu_items(*this, base_);
    // The extra items are already gone at this point, so a zero flag set or kMenuNoExtend leaves
    // just the window commands.
    if ((flags & sf::kMenuNoExtend) || flags == 0) return;
    addSeparator();
    if (flags & sf::kMenuFlashPlayer) {
        QMenu* copy = addMenu(player_menu.title());
        copy_menu_items(player_menu, *copy, [this](int id) {
            if (on_command) on_command(id);
        });
    }
    if (flags & sf::kMenuConfig) add_item(mt::kConfig, mc::kConfig);
    if (flags & sf::kMenuHelp) add_item(mt::kHelp, mc::kHelp);
    if (flags & sf::kMenuAbout) {
        // With About as the only flag, the separator added above already precedes it, so a second
        // one is skipped.
        if (flags != sf::kMenuAbout) addSeparator();
        add_item(mt::kAbout, mc::kAbout);
    }
}

void SystemMenu::prepare(const FrameMenuState& s) {
    // Each command's state comes from a single bit test on the frame state; Move and Close are
    // never touched here.
    item(mc::kRestore)->setEnabled(s.maximized);
    item(mc::kSize)->setEnabled((s.border_style & 0x100) != 0);
    item(mc::kMaximize)->setEnabled((s.border_icons & 0x1) && !(s.border_style & 0x1));
    item(mc::kMinimize)->setEnabled((s.border_icons & 0x10) != 0);
}

namespace {
// Depth first, so a match inside an earlier pop-up wins over a later top-level item with the same
// id; separators are skipped because their data is not an id.
QAction* find_item(const QMenu& menu, int command) {
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = a->menu()) {
            if (QAction* found = find_item(*sub, command)) return found;
        } else if (!a->isSeparator() && a->data().toInt() == command) {
            return a;
        }
    }
    return nullptr;
}
} // namespace

QAction* SystemMenu::item(int command) const {
    return find_item(*this, command);
}

} // namespace kelpo::projector
