// kelpo-projector: the projector base executable. Run on its own it reads the resources the
// packager appended to it (through /proc/self/exe), plays the movie and runs its scripts.
#include "projector/projector_app.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace kelpo::projector;
    // The installer switches run their script only: no window, no temporary directory.
    if (auto script = hook_script_for(argc, argv)) return run_hook_script(*script);

    // Without a display the projector runs offscreen rather than failing.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false); // the projector decides when it ends
    ProjectorApp projector;
    if (!projector.start()) return projector.exit_code();
    return projector.run();
}
