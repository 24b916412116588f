#include "compiler/compile.h"

#include <cstring>
#include <exception>
#include <new>

#include "compiler/assembler.h"
#include "compiler/codegen.h"
#include "compiler/diagnostics.h"
#include "compiler/image_writer.h"
#include "compiler/instruction_list.h"
#include "compiler/listing.h"
#include "compiler/parser.h"
#include "compiler/script_stream.h"
#include "runtime/interp.h"

namespace kelpo {

namespace {

std::vector<std::string> source_lines(ScriptStream& source) {
    std::vector<std::string> lines(1);
    if (!source.rewind()) return {};
    for (int c; (c = source.read()) != 0;) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back().push_back(static_cast<char>(c));
    }
    return lines;
}

// Writes `bytes` to a new file; on failure returns the diagnostic line.
std::string write_file(const char* path, const char* what, const void* bytes, size_t length) {
    std::string error;
    std::optional<ScriptStream> out = ScriptStream::open_write(path, &error);
    if (out) {
        out->write(bytes, length);
        if (out->close()) return std::string();
        error = out->error();
    }
    return std::string("error: can't write the ") + what + " file: " + error + "\r\n";
}

// The diagnostics into the context: `message` when they fit with their NUL, else
// `long_diagnostics` (and in `message` the whole lines that fit).
void publish(Interp* interp, const std::string& text) {
    interp->long_diagnostics.clear();
    size_t fit = text.size();
    if (text.size() + 1 >= sizeof interp->message) {
        interp->long_diagnostics = text;
        fit = text.rfind("\r\n", sizeof interp->message - 3);
        fit = fit == std::string::npos ? 0 : fit + 2;
    }
    std::memcpy(interp->message, text.data(), fit);
    interp->message[fit] = '\0';
}

} // namespace

std::optional<std::vector<uint8_t>> compile(Interp* interp, ScriptStream& source, uint32_t flags,
                                            const char* listing_path, const char* image_path) {
    interp->long_diagnostics.clear();
    interp->long_diagnostics.shrink_to_fit();
    Diagnostics diagnostics;
    std::string file_errors;
    std::optional<std::vector<uint8_t>> image;
    try {
        Parser parser(source, diagnostics, FrontEndOptions::from_flags(flags));
        Program program = parser.parse_program();
        if (source.failed()) diagnostics.error(source.line(), source.error());

        InstructionList list;
        CodeGenerator generator(list, diagnostics);
        generator.generate(program);
        optimize(list, flags | CF_OPTIMIZE_PASSES);
        assign_offsets(list);

        if (listing_path) {
            std::vector<std::string> lines;
            if (flags & CF_REWIND_FOR_LISTING) lines = source_lines(source);
            std::string text = listing_text(list, lines.empty() ? nullptr : &lines);
            file_errors += write_file(listing_path, "listing", text.data(), text.size());
        }
        ImageOptions options;
        options.line_table = (flags & CF_LINE_TABLE) != 0;
        options.source_name = source.name();
        image = write_image(list, options, diagnostics);
        if (image_path && file_errors.empty())
            file_errors += write_file(image_path, "image", image->data(), image->size());
    } catch (const CompileError&) {
        image.reset();
    } catch (const std::bad_alloc&) {
        image.reset();
        file_errors += "error: line " + std::to_string(source.line()) + ": out of memory\r\n";
    } catch (const std::exception& e) {
        // Nothing may escape: the driver also runs inside native hooks of a running script.
        image.reset();
        file_errors += "error: line " + std::to_string(source.line()) +
                       ": internal compiler error: " + e.what() + "\r\n";
    }
    if (!file_errors.empty()) image.reset();
    publish(interp, diagnostics.text() + file_errors);
    source.close();
    return image;
}

std::optional<std::vector<uint8_t>> compile_string(Interp* interp, std::string_view text,
                                                   uint32_t flags) {
    ScriptStream source = ScriptStream::from_string(text);
    return compile(interp, source, flags);
}

std::optional<std::vector<uint8_t>> compile_file(Interp* interp, const std::string& path,
                                                 uint32_t flags) {
    std::optional<ScriptStream> source = ScriptStream::open_read(interp, path);
    if (!source) return std::nullopt;
    return compile(interp, *source, flags);
}

} // namespace kelpo
