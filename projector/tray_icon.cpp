/*
 * Manages the tray icon and its menu on top of QSystemTrayIcon. TrayIcon owns the menu for its
 * whole life, but the QSystemTrayIcon only between add and remove; shown_ tells whether icon_
 * exists, and update, show_balloon and remove do nothing until add succeeds. The menu is rebuilt
 * by fill_tray_menu each time it is about to show, so its first item follows the frame's current
 * state and caption. Picked items come back through choose, which handles the toggle itself and
 * hands every other id to frame_.command. Activations go to activated, which either forwards them
 * to on_event or toggles the frame on a double click.
 */
#include "projector/tray_icon.h"

#include "projector/menu_texts.h"
#include "projector/pack/serial_reader.h"
#include "projector/pack/settings_record.h"
#include "projector/system_menu.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

namespace kelpo::projector {

namespace mc = menu_command;
namespace mt = menu_text;
namespace sf = pack::settings_flags;

namespace {
// A tip longer than the tray takes is cut.
constexpr qsizetype kTipMax = 127;
// So are a balloon's text and title (bytes).
constexpr size_t kBalloonTextMax = 255, kBalloonTitleMax = 63;
// A balloon without a timeout of its own shows this long.
constexpr int kBalloonDefaultMs = 10000;

QString cut_bytes(const QString& text, size_t limit) {
    // The text goes through a UTF-8 std::string so pack::cut_utf8 can apply the byte limit, then
    // comes back as a QString.
    return QString::fromStdString(pack::cut_utf8(text.toStdString(), limit));
}

// None, and any value outside the listed cases, falls through to NoIcon.
QSystemTrayIcon::MessageIcon message_icon(BalloonIcon icon) {
    switch (icon) {
    case BalloonIcon::Info: return QSystemTrayIcon::Information;
    case BalloonIcon::Warning: return QSystemTrayIcon::Warning;
    case BalloonIcon::Error: return QSystemTrayIcon::Critical;
    case BalloonIcon::None: break;
    }
    return QSystemTrayIcon::NoIcon;
}

QAction* add_command(QMenu& menu, const QString& text, int command,
                     const std::function<void(int)>& chosen) {
    QAction* a = menu.addAction(text);
    a->setData(command);
    // The menu is the connection's context, so the connection ends when the menu is destroyed.
    QObject::connect(a, &QAction::triggered, &menu, [chosen, command] {
        if (chosen) chosen(command);
    });
    return a;
}

// The caption follows a fixed prefix chosen by state; Visible falls out of the switch and gets the
// hide prefix.
QString first_item_text(FrameShown shown, const QString& caption) {
    switch (shown) {
    case FrameShown::Hidden: return mt::kTrayShow + caption;
    case FrameShown::Minimized: return mt::kTrayRestore + caption;
    case FrameShown::Visible: break;
    }
    return mt::kTrayHide + caption;
}

FrameShown shown_state(const QWidget& frame) {
    // Hidden is tested first, so a window that is hidden and minimized at once counts as Hidden.
    if (!frame.isVisible()) return FrameShown::Hidden;
    return frame.isMinimized() ? FrameShown::Minimized : FrameShown::Visible;
}
} // namespace

std::optional<TrayEvent> tray_event_for(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: return TrayEvent::LClicked;
    case QSystemTrayIcon::Context: return TrayEvent::RClicked;
    case QSystemTrayIcon::DoubleClick: return TrayEvent::LDblClicked;
    default: return std::nullopt;
    }
}

void fill_tray_menu(QMenu& menu, FrameShown shown, const QString& caption, int32_t flags,
                    const QMenu& player_menu, const std::function<void(int)>& chosen) {
    // Removing from position 0 clears the whole menu, copied pop-ups included, so each call
    // rebuilds from scratch.
    remove_menu_items(menu, 0);
    QAction* first = add_command(menu, first_item_text(shown, caption), mc::kTrayToggle, chosen);
    menu.setDefaultAction(first);
    menu.addSeparator();
    bool player = (flags & sf::kMenuFlashPlayer) != 0;
    if (player) copy_menu_items(player_menu, *menu.addMenu(player_menu.title()), chosen);
    if (flags & sf::kMenuConfig) add_command(menu, mt::kConfig, mc::kConfig, chosen);
    if (flags & sf::kMenuHelp) add_command(menu, mt::kHelp, mc::kHelp, chosen);
    if (flags & sf::kMenuAbout) {
        // With the player pop-up present, About and Close each get a separator before them.
        // Example: flags with only kMenuAbout give the toggle item, a separator, About and Close.
        if (player) menu.addSeparator();
        add_command(menu, mt::kAbout, mc::kAbout, chosen);
    }
    if (player) menu.addSeparator();
    add_command(menu, mt::kClose, mc::kTrayClose, chosen);
}

QIcon tray_icon_for(int32_t behaviour) {
    QStyle* style = QApplication::style();
    // Falls back to built-in style icons, and to a null QIcon when there is no style; add refuses
    // a null icon.
    if (behaviour & sf::kTrayAppIcon) {
        QIcon app = QApplication::windowIcon();
        if (!app.isNull()) return app;
        return style ? style->standardIcon(QStyle::SP_ComputerIcon) : QIcon();
    }
    return style ? style->standardIcon(QStyle::SP_MediaPlay) : QIcon();
}

// A hidden frame is shown, a minimized one restored, and a visible one minimized and then hidden.
void toggle_frame(QWidget& frame) {
    switch (shown_state(frame)) {
    case FrameShown::Hidden: frame.show(); break;
    case FrameShown::Minimized: frame.showNormal(); break;
    case FrameShown::Visible:
        frame.showMinimized();
        frame.hide();
        break;
    }
}

TrayIcon::TrayIcon(Frame frame) : frame_(std::move(frame)), menu_(std::make_unique<QMenu>()) {
    // A missing context_flags callback means no optional items. A missing player menu is replaced
    // by an empty local one, which only has to last through this call because copy_menu_items
    // copies and keeps nothing from it.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
        int32_t flags = frame_.context_flags ? frame_.context_flags() : 0;
        QMenu empty;
        fill_tray_menu(*menu_, shown_state(*frame_.window), frame_.window->windowTitle(), flags,
                       frame_.player_menu ? *frame_.player_menu : empty,
                       [this](int id) { choose(id); });
    });
}

TrayIcon::~TrayIcon() {
    remove();
}

bool TrayIcon::add(const QIcon& icon, const QString& tip) {
    // A second add while shown returns false and leaves the existing icon untouched.
    if (shown_ || icon.isNull() || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    // left counts UTF-16 units, so kTipMax bounds characters, not bytes as the balloon limits do.
    icon_->setToolTip(tip.left(kTipMax));
    icon_->setContextMenu(default_handler_ ? menu_.get() : nullptr);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, menu_.get(),
                     [this](QSystemTrayIcon::ActivationReason r) { activated(int(r)); });
    icon_->show();
    // An icon that is not visible after show is dropped, so shown_ and icon_ stay in step.
    shown_ = icon_->isVisible();
    if (!shown_) icon_.reset();
    return shown_;
}

void TrayIcon::update(const QIcon& icon, const QString& tip) {
    if (!shown_) return;
    // A null icon keeps the current one; only the tip changes.
    if (!icon.isNull()) icon_->setIcon(icon);
    icon_->setToolTip(tip.left(kTipMax));
}

void TrayIcon::remove() {
    if (!shown_) return;
    icon_->hide();
    icon_.reset();
    shown_ = false;
}

bool TrayIcon::show_balloon(const QString& text, const QString& title, int timeout_ms,
                            BalloonIcon icon) {
    if (!shown_) return false;
    icon_->showMessage(cut_bytes(title, kBalloonTitleMax), cut_bytes(text, kBalloonTextMax),
                       message_icon(icon), timeout_ms > 0 ? timeout_ms : kBalloonDefaultMs);
    return true;
}

void TrayIcon::set_use_default_handler(bool use) {
    default_handler_ = use;
    // Applies at once to a shown icon; before add, the flag is stored and add applies it when it
    // creates the icon.
    if (icon_) icon_->setContextMenu(use ? menu_.get() : nullptr);
}

void TrayIcon::activated(int reason) {
    auto r = QSystemTrayIcon::ActivationReason(reason);
    // With the default handler off, activations are only reported; reasons that tray_event_for
    // maps to nothing are dropped.
    if (!default_handler_) {
        if (auto event = tray_event_for(r); event && on_event) on_event(*event);
        return;
    }
    // A right click needs no handling here, because the context menu was attached in add or
    // set_use_default_handler.
    if (r == QSystemTrayIcon::DoubleClick && frame_.window) toggle_frame(*frame_.window);
}

void TrayIcon::choose(int command) {
    // The toggle never reaches frame_.command; without a window it is ignored.
    if (command == mc::kTrayToggle) {
        if (frame_.window) toggle_frame(*frame_.window);
    } else if (frame_.command) {
        frame_.command(command);
    }
}

} // namespace kelpo::projector
