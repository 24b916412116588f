// The compile driver: diagnostics into the context, flags, files and limits.
#include "compile_fixture.h"

namespace kelpo {
namespace {

using test::read_file;
using test::TempDir;

struct Driver : test::CompileFixture {
    // Gives the diagnostics text of one compilation whatever its outcome, so a test can compare
    // errors and warnings without checking the returned image.
    std::string messages(std::string_view source, uint32_t flags = 0) {
        compile_string(interp(), source, flags);
        return interp()->message;
    }
};

TEST_F(Driver, ErrorsAndWarningsAreLinesWithZeroBasedNumbers) {
    EXPECT_FALSE(compile_string(interp(), "x = ;", 0));
    EXPECT_EQ(std::string(interp()->message),
              "error: line 0: syntax error: invalid expression\r\n");

    EXPECT_EQ(messages("x = 1;\n\nbreak;"), "error: line 2: invalid break\r\n");
    EXPECT_EQ(messages("x = 1;\nL: { continue; }"), "error: line 1: invalid continue\r\n");
    EXPECT_EQ(messages("for (;;) { continue nowhere; }"), "error: line 0: invalid continue\r\n");
    // Neither a literal nor the result of a call can be assigned to or incremented.
    EXPECT_EQ(messages("1 = 2;"), "error: line 0: invalid assignment target\r\n");
    EXPECT_EQ(messages("f()++;"), "error: line 0: invalid assignment target\r\n");

    // Warnings alone let the compilation succeed.
    EXPECT_TRUE(compile_string(interp(), "x = 1\ny = 2", CF_WARN_SEMICOLON));
    // Each missing semicolon is warned on its own line, in source order.
    EXPECT_EQ(std::string(interp()->message),
              "warning: line 0: missing ;\r\nwarning: line 1: missing ;\r\n");
    // Without CF_WARN_SEMICOLON the same source compiles silently, and the message of the previous
    // compilation is not kept.
    EXPECT_TRUE(compile_string(interp(), "x = 1\ny = 2", 0));
    EXPECT_STREQ(interp()->message, "");
}

TEST_F(Driver, LongDiagnosticsGoToTheirOwnText) {
    std::string source;
    // Sixty statements without semicolons give sixty warnings, more than the fixed-size message
    // can hold.
    for (int i = 0; i < 60; ++i) source += "x = 1\n";
    ASSERT_TRUE(compile_string(interp(), source, CF_WARN_SEMICOLON));
    const std::string& all = interp()->long_diagnostics;
    EXPECT_EQ(all.size(), 60 * std::string("warning: line 10: missing ;\r\n").size() - 10);
    EXPECT_EQ(all.substr(all.size() - 29), "warning: line 59: missing ;\r\n");
    // The message holds the whole lines that fit.
    std::string message = interp()->message;
    // The message is strictly shorter than kMessageSize, is a prefix of the full text and ends
    // with CR LF, so no line is cut in half.
    EXPECT_LT(message.size(), kMessageSize);
    EXPECT_EQ(all.compare(0, message.size(), message), 0);
    EXPECT_EQ(message.substr(message.size() - 2), "\r\n");

    // The next compilation releases them.
    ASSERT_TRUE(compile_string(interp(), "1;", 0));
    EXPECT_TRUE(interp()->long_diagnostics.empty());
}

TEST_F(Driver, CompilingLeavesTheResultAndTheStackAlone) {
    // Neither a failing nor a succeeding compilation replaces the last run's result or moves the
    // saved stack pointer.
    ASSERT_TRUE(run("41 + 1"));
    Value* sp = interp()->saved_sp;
    EXPECT_FALSE(compile_string(interp(), "x = ;", 0));
    EXPECT_TRUE(compile_string(interp(), "y = 2;", 0));
    EXPECT_EQ(text(interp()->result), "42");
    EXPECT_EQ(interp()->saved_sp, sp);
}

TEST_F(Driver, WritesTheImageAndTheListingFiles) {
    TempDir dir;
    std::string image_path = dir.file("out.kpc"), listing_path = dir.file("out.lst");
    ScriptStream source = ScriptStream::from_string("return true;");
    // CF_REWIND_FOR_LISTING with both paths writes the image file and the listing in one call.
    auto image =
        compile(interp(), source, CF_REWIND_FOR_LISTING, listing_path.c_str(), image_path.c_str());
    ASSERT_TRUE(image);
    std::string written = read_file(image_path);
    // The image file holds exactly the bytes that compile returns.
    EXPECT_EQ(written, std::string(image->begin(), image->end()));
    std::string listing = read_file(listing_path);
    // The 15-character header is the first line; source lines appear as comments prefixed with
    // their zero-based number, next to the instructions generated for them.
    EXPECT_EQ(listing.substr(0, 15), "; -*- asm -*-\r\n");
    EXPECT_NE(listing.find(";0: return true;\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("PUSHTRUE\r\n"), std::string::npos);
}

TEST_F(Driver, FileWriteErrorsFailTheCompilation) {
    TempDir dir;
    // A path below directories that do not exist cannot be opened; rfind with position 0 checks
    // that the message starts with the given text.
    std::string missing = dir.file("no/such/dir/out.kpc");
    ScriptStream a = ScriptStream::from_string("1;");
    EXPECT_FALSE(compile(interp(), a, 0, nullptr, missing.c_str()));
    EXPECT_EQ(std::string(interp()->message).rfind("error: can't write the image file: ", 0), 0u)
        << interp()->message;

    ScriptStream b = ScriptStream::from_string("1;");
    EXPECT_FALSE(compile(interp(), b, 0, missing.c_str(), nullptr));
    EXPECT_EQ(std::string(interp()->message).rfind("error: can't write the listing file: ", 0), 0u);

    // Where /dev/full exists the image file opens but writing to it fails, which must fail the
    // compilation too; elsewhere this part is skipped.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        ScriptStream c = ScriptStream::from_string("1;");
        EXPECT_FALSE(compile(interp(), c, 0, nullptr, "/dev/full"));
        EXPECT_NE(std::string(interp()->message).find("can't write the image file"),
                  std::string::npos);
    }
}

TEST_F(Driver, CompilesFiles) {
    TempDir dir;
    std::string path = dir.file("s.kps");
    {
        std::ofstream out(path, std::ios::binary);
        // The first line starts with #! and must be accepted; the script's value is f(5) = 15.
        out << "#!/usr/bin/kelpo\nfunction f(x) { return x * 3; }\nf(5)\n";
    }
    auto bytes = compile_file(interp(), path, 0);
    ASSERT_TRUE(bytes) << interp()->message;
    auto image = image_from_memory(bytes->data(), bytes->size());
    ASSERT_TRUE(image && run_image(interp(), image.get()));
    EXPECT_EQ(text(interp()->result), "15");

    // Clearing the message first shows that the text below comes from this call; this message has
    // no error prefix and ends with a plain LF.
    interp()->message[0] = '\0';
    EXPECT_FALSE(compile_file(interp(), dir.file("missing.kps"), 0));
    EXPECT_EQ(std::string(interp()->message),
              "can't open the script file: " + dir.file("missing.kps") + "\n");
}

TEST_F(Driver, DeepNestingWithinTheParserBoundCompilesAndRuns) {
    std::string source = "r = 0; ";
    // 300 nested blocks here and 900 nested parentheses below stay within the parser's bound; the
    // sum adds 1 once per level, giving 900.
    for (int i = 0; i < 300; ++i) source += "if (1) { ";
    source += "r = 7; ";
    for (int i = 0; i < 300; ++i) source += "} ";
    source += "r";
    EXPECT_EQ(eval(source), "7");

    std::string sum = "r = ";
    for (int i = 0; i < 900; ++i) sum += "(1 + ";
    sum += "0";
    for (int i = 0; i < 900; ++i) sum += ")";
    sum += ";";
    EXPECT_EQ(eval(sum + " r"), "900");
}

TEST_F(Driver, NoCapOnTheInstructionsOfTheWholeProgram) {
    // 8,000 functions of some 140 instructions each: more than a million in all.
    std::string source;
    // Each repeated pair leaves b unchanged, since (2b - a + a) / 2 = b. f0(1): b = 1, not above
    // 3, so 2, returned as length 2 + 2 = 4; f7999(2): b = 8001, decremented to 8000, giving 8002;
    // f1234(-1234): b = 0, incremented to 1, giving 3.
    for (int i = 0; i < 8000; ++i) {
        std::string n = std::to_string(i);
        source += "function f" + n + "(a) { var b = a + " + n + "; if (b > 3) b--; else b++;";
        for (int k = 0; k < 12; ++k) source += " b = b * 2 - a; b = (b + a) / 2;";
        source += " return [b, a].length + b; }\n";
    }
    source += "f0(1) + ',' + f7999(2) + ',' + f1234(-1234);";
    EXPECT_EQ(eval(source), "4,8002,3");
}

TEST_F(Driver, GeneratorErrorsComeAfterWhatTheWholeSourceParsesTo) {
    // Functions are generated while the rest of the source is still being parsed; a syntax
    // error further on is still the one reported, and warnings keep their places.
    EXPECT_EQ(messages("function f() { break; }\nx = ;"),
              "error: line 1: syntax error: invalid expression\r\n");
    EXPECT_EQ(messages("function f() { break; }\nfunction g() { continue; }"),
              "error: line 0: invalid break\r\n");
    EXPECT_EQ(messages("function f() { break; }\nx = 1\ny = 2", CF_WARN_SEMICOLON),
              "warning: line 1: missing ;\r\nwarning: line 2: missing ;\r\n"
              "error: line 0: invalid break\r\n");
    // Nothing of the failed compilation stays behind for the next one.
    EXPECT_EQ(eval("function f(a) { return a * 2; } f(21)"), "42");
}

TEST_F(Driver, AListingLeavesTheImageAsItIs) {
    // With a listing the whole tree is built before any code; without one, functions are
    // generated as they are parsed. Both give the same image (random bits of the type
    // words aside), down to a final label of the top-level code.
    const std::string source = "function f(a) { while (a) { if (a > 2) break; a--; } return a; }\n"
                               "g = function (x) { return x || f(x); };\n"
                               "function h() { function k() {} return /a+/g; }\n"
                               "g(3) && f(2);";
    TempDir dir;
    std::string listing_path = dir.file("out.lst");
    // The same source is compiled with and without a listing, both with CF_LINE_TABLE, and the
    // images are compared byte by byte.
    std::optional<std::vector<uint8_t>> plain = compile_string(interp(), source, CF_LINE_TABLE);
    ScriptStream stream = ScriptStream::from_string(source);
    std::optional<std::vector<uint8_t>> listed =
        compile(interp(), stream, CF_LINE_TABLE | CF_REWIND_FOR_LISTING, listing_path.c_str());
    ASSERT_TRUE(plain && listed) << interp()->message;
    ASSERT_EQ(plain->size(), listed->size());
    // Bytes 5 to 7 of each of the first four 12-byte entries are zeroed in both images before the
    // comparison; entry 2, for instance, covers offsets 29 to 31.
    for (size_t entry = 0; entry < 4; ++entry)
        for (size_t i = 5; i < 8; ++i) (*plain)[entry * 12 + i] = (*listed)[entry * 12 + i] = 0;
    EXPECT_EQ(*plain, *listed);
    // The listing names the nested function h.
    EXPECT_NE(read_file(listing_path).find(".function h"), std::string::npos);
}

TEST_F(Driver, RunawayRepeatedCodeEndsInAnError) {
    // Each break runs every enclosing finally statement, each of which breaks again; each
    // compound assignment generates its index twice, and the index is one again: the code
    // would double with every level.
    std::string finally_copies = "while (1) { ";
    // Forty nested try blocks inside one loop, each finally breaking again.
    for (int i = 0; i < 40; ++i) finally_copies += "try { ";
    finally_copies += "break; ";
    for (int i = 0; i < 40; ++i) finally_copies += "} finally { x(); break; } ";
    finally_copies += "}";
    std::string targets = "a[0]";
    // Each pass wraps the target in another subscript whose index is a compound assignment: after
    // two passes it is a[a[a[0] += 1] += 1].
    for (int i = 0; i < 40; ++i) targets = "a[" + targets + " += 1]";
    targets = "function f(a) { " + targets + " += 1; }";
    for (const std::string& source : {finally_copies, targets}) {
        EXPECT_FALSE(compile_string(interp(), source, 0));
        EXPECT_EQ(std::string(interp()->message),
                  "error: line 0: function too large: finally statements and compound "
                  "assignments repeat too much code\r\n");
    }
    // Repeated code within the bound compiles.
    EXPECT_EQ(eval("a = [1, 1]; a[a[0]] += 2; a[a[0]]++; a.join()"), "1,4");
}

TEST_F(Driver, LimitsOfTheInstructionOperands) {
    std::string params;
    // 126 parameters are more than a function may have, and a 301-character identifier is too
    // long.
    for (int i = 0; i < 126; ++i) params += (i ? ", p" : "p") + std::to_string(i);
    EXPECT_EQ(messages("function f(" + params + ") {}"), "error: line 0: too many parameters\r\n");
    EXPECT_EQ(messages("x" + std::string(300, 'y') + " = 1;"),
              "error: line 0: identifier too long\r\n");

    // Calls and array literals with more values than one SLIDE can take.
    std::string args;
    // 300 values, 0 to 299, are more than one SLIDE takes, yet the call still passes all of them:
    // arguments.length is 300 and the largest is 299.
    for (int i = 0; i < 300; ++i) args += (i ? ", " : "") + std::to_string(i);
    EXPECT_EQ(eval("function f() { return arguments.length; } f(" + args + ")"), "300");
    EXPECT_EQ(eval("Math.max(" + args + ")"), "299");
}

} // namespace
} // namespace kelpo
