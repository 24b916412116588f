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

// Takes each function from code generation to the image: the generator fills the list with
// one function, the passes rewrite it, it gets its offsets, goes into the listing and the
// image, and its records are freed.
class Assembly {
  public:
    Assembly(Diagnostics& diagnostics, uint32_t flags, const ImageOptions& options,
             ListingWriter* listing)
        : generator_(list_, diagnostics), writer_(options, diagnostics), listing_(listing),
          passes_(flags | CF_OPTIMIZE_PASSES) {}

    void function(const FunctionNode& fn) {
        generator_.generate_function(fn);
        write_out();
    }
    void main(const std::vector<Node*>& statements) {
        if (statements.empty()) return;
        generator_.generate_main(statements);
        write_out();
    }
    std::vector<uint8_t> finish() { return writer_.finish(); }

  private:
    void write_out() {
        optimize(list_, passes_);
        assign_offsets(list_, writer_.code_size());
        if (listing_) listing_->add(list_);
        writer_.add(list_);
        list_.clear();
    }

    InstructionList list_;
    CodeGenerator generator_;
    ImageWriter writer_;
    ListingWriter* listing_;
    uint32_t passes_;
};

// Parses the source and generates each function as soon as the parser hands it over. An error
// of the generator is held back until the whole source has parsed: a syntax error anywhere
// is reported in its place, as when the whole tree is built before any code.
Program parse_and_generate(Parser& parser, Assembly& assembly, Diagnostics& diagnostics) {
    bool failed = false;
    parser.on_function([&](const FunctionNode& fn) {
        if (failed) return;
        try {
            assembly.function(fn);
        } catch (const CompileError&) {
            diagnostics.hold_last_error();
            failed = true;
        }
    });
    return parser.parse_program();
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
        ImageOptions options;
        options.line_table = (flags & CF_LINE_TABLE) != 0;
        options.source_name = source.name();
        std::optional<ListingWriter> listing;
        std::vector<std::string> lines;
        std::optional<Program> program;
        if (listing_path) {
            // The listing shows source lines, which are read again once parsing is over: the
            // whole tree is built first.
            program = parser.parse_program();
            if (source.failed()) diagnostics.error(source.line(), source.error());
            if (flags & CF_REWIND_FOR_LISTING) lines = source_lines(source);
            listing.emplace(lines.empty() ? nullptr : &lines);
        }
        Assembly assembly(diagnostics, flags, options, listing ? &*listing : nullptr);
        if (program) {
            for (const FunctionNode* fn : program->functions) assembly.function(*fn);
        } else {
            program = parse_and_generate(parser, assembly, diagnostics);
            if (source.failed()) diagnostics.error(source.line(), source.error());
            diagnostics.raise_held();
        }
        assembly.main(program->statements);

        if (listing) {
            std::string text = listing->finish();
            file_errors += write_file(listing_path, "listing", text.data(), text.size());
        }
        image = assembly.finish();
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
