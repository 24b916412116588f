// A failing registry call gives the script null or false and leaves the system's text for the
// error in the engine's message, where the next error report finds it.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "compiler/engine.h"
#include "hostobj/system/system_classes.h"

namespace {

namespace fs = std::filesystem;

class RegistryMessageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process's store is opened at its first use, from this variable.
        folder_ = fs::temp_directory_path() / ("kelpo-regmsg-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        setenv("KELPO_REGISTRY", (folder_ / "registry.sqlite3").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    // Runs the script and gives the message it left behind.
    std::string message_after(const std::string& script) {
        kelpo::ClassRegistry classes;
        kelpo::register_system_classes(classes);
        auto engine = kelpo::Engine::create({}, &classes);
        EXPECT_EQ(engine->run_text(script), kelpo::RunStatus::Ok) << engine->interp()->message;
        return engine->interp()->message;
    }

    static inline fs::path folder_;
};

TEST_F(RegistryMessageTest, FailuresLeaveTheWindowsText) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"if (new RegKey('HKCU\\\\No Such Key') != null) throw 'opened';",
         "The system cannot find the file specified."},
        {"var k = RegKey.create('HKCU\\\\Software\\\\ReadOnly');"
         "var r = k.open('', 0x20019); var v = new RegValue(); v.data = 'x';"
         "if (r.write(v)) throw 'written';",
         "Access is denied."},
        {"RegKey.create('HKCU\\\\Parent\\\\Child');"
         "if (RegKey.deleteKey('HKCU\\\\Parent')) throw 'deleted';",
         "Access is denied."},
        {"var k = RegKey.create('HKCU\\\\Gone'); RegKey.deleteKey('HKCU\\\\Gone');"
         "if (k.getValues().length != 0) throw 'values';",
         "Illegal operation attempted on a registry key that has been marked for deletion."},
        // Refused before any registry call: the message stays as it was (empty).
        {"if (RegKey('Software') != null) throw 'opened';", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(message_after(c.script), c.message) << c.script;
}

} // namespace
