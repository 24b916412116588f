// fake_screen_saver COMMAND [ARG...]: owns org.freedesktop.ScreenSaver on the session bus, runs
// the command, and answers its Inhibit calls with cookies (7, 8, ...) and its UnInhibit calls.
// Exits with the command's status, or 1 when a hold was left on or an unknown cookie was let
// go. Run it under dbus-run-session.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <cstdio>
#include <set>

namespace {

// Answers the ScreenSaver interface at one object path and keeps in held the cookies that have
// been handed out and not yet released.
class ScreenSaver : public QDBusVirtualObject {
  public:
    std::set<uint32_t> held;
    bool unknown_cookie = false;
    // Cookies start at 7 and rise by one with each Inhibit.
    uint32_t next = 7;

    QString introspect(const QString&) const override {
        return R"(<interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface>)";
    }

    // Messages on other interfaces, or with other argument counts, return false. Each handled call
    // prints one line to stdout and sends a reply.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() != "org.freedesktop.ScreenSaver") return false;
        if (m.member() == "Inhibit" && m.arguments().size() == 2) {
            std::printf("Inhibit %s: %u\n", qPrintable(m.arguments()[0].toString()), next);
            held.insert(next);
            bus.send(m.createReply(QVariant::fromValue(next++)));
            return true;
        }
        if (m.member() == "UnInhibit" && m.arguments().size() == 1) {
            uint32_t cookie = m.arguments()[0].toUInt();
            std::printf("UnInhibit %u\n", cookie);
            // Releasing a cookie that is not held, including a second release of the same cookie,
            // sets unknown_cookie.
            if (held.erase(cookie) == 0) unknown_cookie = true;
            bus.send(m.createReply());
            return true;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Status 2 means the fake itself could not start: no command was given, registration on the
    // bus failed, or the command did not start.
    if (argc < 2) return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenSaver saver;
    if (!bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver) ||
        !bus.registerService("org.freedesktop.ScreenSaver")) {
        std::fprintf(stderr, "fake_screen_saver: no session bus\n");
        return 2;
    }
    QProcess command;
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args;
    for (int i = 2; i < argc; ++i) args << argv[i];
    int status = 1;
    QObject::connect(&command, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus how) {
        // A crash or a kill counts as status 1.
        status = how == QProcess::NormalExit ? code : 1;
        app.quit();
    });
    command.start(argv[1], args);
    if (!command.waitForStarted()) return 2;
    app.exec();
    std::fflush(stdout);
    // Leftover holds or a bad release turn even a successful command into status 1.
    if (!saver.held.empty() || saver.unknown_cookie) {
        std::fprintf(stderr, "fake_screen_saver: %zu holds left on\n", saver.held.size());
        return 1;
    }
    return status;
}
