// Compiling source text and running the image in a context with the runtime's built-ins.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "compiler/compile.h"
#include "compiler/script_stream.h"
#include "runtime/builtins/registry.h"
#include "runtime/convert.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/string_rec.h"
#include "test_context.h"

namespace kelpo::test {

// A directory of its own for files a test writes, removed with it.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelpo-codegen-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CompileFixture : public ::testing::Test {
  protected:
    explicit CompileFixture(int stack_slots = kDefaultStackSlots) {
        register_runtime_builtins(registry);
        ctx = std::make_unique<TestContext>(&registry, stack_slots);
    }
    Interp* interp() { return *ctx; }

    // Compiles and runs; true when both succeed. The messages are in interp()->message.
    bool run(std::string_view source, uint32_t flags = 0) {
        std::optional<std::vector<uint8_t>> bytes = compile_string(interp(), source, flags);
        if (!bytes) return false;
        std::unique_ptr<Image> image = image_from_memory(bytes->data(), bytes->size());
        EXPECT_TRUE(image) << source;
        return image && run_image(interp(), image.get());
    }

    std::string text(const Value& v) {
        Value s;
        to_string(interp(), &v, &s);
        return string_to_std(&s);
    }
    // The script's result as text; "<failed: message>" when it did not compile or run.
    std::string eval(std::string_view source) {
        if (!run(source)) return std::string("<failed: ") + interp()->message + ">";
        return text(interp()->result);
    }

    // The optimised instructions of a source, from its listing: "PUSHTRUE; RET".
    std::string listing(std::string_view source) {
        TempDir dir;
        std::string path = dir.file("out.lst");
        ScriptStream stream = ScriptStream::from_string(source);
        if (!compile(interp(), stream, 0, path.c_str(), nullptr))
            return std::string("<failed: ") + interp()->message + ">";
        std::istringstream in(read_file(path));
        std::string line, out;
        std::getline(in, line); // the header
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == ';') continue;
            std::string text = line.substr(13);
            text.erase(0, text.find_first_not_of(' '));
            out += (out.empty() ? "" : "; ") + text;
        }
        return out;
    }

    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

} // namespace kelpo::test
