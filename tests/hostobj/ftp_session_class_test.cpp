// What Inet.openFtp calls: open_ftp_session makes the same session objects as
// `new _InetFtp_(...)`, and null without a host string.
#include <gtest/gtest.h>

#include "compiler/engine.h"
#include "hostobj/net/ftp_session_class.h"
#include "hostobj/net/net_classes.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/temp_roots.h"

namespace kelpo {
namespace {

TEST(FtpSessionClass, OpenFtpMakesSessions) {
    ClassRegistry classes;
    register_net_classes(classes);
    auto engine = Engine::create({}, &classes);
    ASSERT_TRUE(engine);
    Interp* interp = engine->interp();

    Value host, user, password;
    make_string_ansi(interp, &host, "ftp://127.0.0.1");
    make_string_ansi(interp, &user, "user");
    make_string_ansi(interp, &password, "secret");
    Value args[] = {make_int(5), host, make_int(2121), user, password, make_bool(true)};
    TempRoots roots(interp); // the runs below collect
    roots.add(args, 6);
    Value made;
    open_ftp_session(interp, &made, args);
    EXPECT_TRUE(is_instance_of(interp, &made, "_InetFtp_"));

    Value none[] = {make_int(1), make_int(5)};
    open_ftp_session(interp, &made, none);
    EXPECT_EQ(made.tag, TAG_NULL);

    // The constructor gives the same object; a session that is not connected fails calmly.
    EXPECT_EQ(engine->run_text("var f = new _InetFtp_('ftp://127.0.0.1', 1);"
                               "if (f.toString() != '[object Inet.Ftp]') throw 'name';"
                               "if (f.connect() || f.list().files.length) throw 'connected';"
                               "if (new _InetFtp_() !== null) throw 'made';"),
              RunStatus::Ok)
        << interp->message;

    // With the class global replaced, nothing is made (and nothing else is called).
    ASSERT_EQ(engine->run_text("_InetFtp_ = 5;"), RunStatus::Ok);
    open_ftp_session(interp, &made, args);
    EXPECT_EQ(made.tag, TAG_NULL);
}

} // namespace
} // namespace kelpo
