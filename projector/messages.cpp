/*
 * Reports a message to the user. headless() looks at whether a QApplication exists and at its
 * platform name. From that, show_message either writes one prefixed line to standard error or
 * shows a modal QMessageBox.
 */
#include "projector/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace kelpo::projector {

bool headless() {
    // Without an application object no Qt window can be made, so this case counts as headless.
    if (!qApp) return true;
    QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

void show_message(const std::string& text, MessageIcon icon, const std::string& title) {
    if (headless()) {
        std::fprintf(stderr, "kelpo-projector: %s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    QMessageBox box;
    box.setText(QString::fromStdString(text));
    // An empty title falls back to the program name.
    box.setWindowTitle(QString::fromStdString(title.empty() ? "kelpo-projector" : title));
    box.setIcon(icon == MessageIcon::Error     ? QMessageBox::Critical
                : icon == MessageIcon::Warning ? QMessageBox::Warning
                                               : QMessageBox::NoIcon);
    box.exec();
}

} // namespace kelpo::projector
