// kelpo-pack: makes a projector from a project description, and shows or unpacks what a
// projector carries.
#include "projector/pack/pack_error.h"
#include "tools/kelpo-pack/description_error.h"
#include "tools/kelpo-pack/dumper.h"
#include "tools/kelpo-pack/extractor.h"
#include "tools/kelpo-pack/packager.h"
#include "tools/kelpo-pack/project.h"

#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kelpo;

constexpr char kUsage[] =
    "usage: kelpo-pack [--base FILE] [-o OUTPUT] PROJECT.ini   make a projector (the base\n"
    "                                                          defaults to kelpo-projector\n"
    "                                                          beside kelpo-pack)\n"
    "       kelpo-pack --dump PROJECTOR                        show what it carries\n"
    "       kelpo-pack --extract DIR PROJECTOR                 unpack its files into DIR\n";

// Each set field marks what the command line gave; parse_arguments checks afterwards which
// combination selects a mode.
struct Options {
    std::optional<fs::path> base;
    std::optional<fs::path> output;
    std::optional<fs::path> dump;
    std::optional<fs::path> extract_dir;
    std::optional<fs::path> input;
};

// Nothing after printing a message when the command line is wrong.
std::optional<Options> parse_arguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument as the option's value by advancing i, so the loop skips it.
        auto value = [&]() -> std::optional<fs::path> {
            if (i + 1 >= argc) {
                std::cerr << "kelpo-pack: " << arg << " needs a value\n" << kUsage;
                return std::nullopt;
            }
            return fs::path(argv[++i]);
        };
        // Options that take a value only pick their target here and share one value read below;
        // help, unknown options and the input leave the loop iteration themselves.
        std::optional<fs::path>* target = nullptr;
        if (arg == "--base")
            target = &o.base;
        else if (arg == "-o" || arg == "--output")
            target = &o.output;
        else if (arg == "--dump")
            target = &o.dump;
        else if (arg == "--extract")
            target = &o.extract_dir;
        else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "kelpo-pack: unknown option " << arg << "\n" << kUsage;
            return std::nullopt;
        } else if (!o.input) {
            o.input = fs::path(arg);
            continue;
        } else {
            std::cerr << "kelpo-pack: more than one input given\n" << kUsage;
            return std::nullopt;
        }
        auto v = value();
        if (!v) return std::nullopt;
        *target = *v;
    }
    // Exactly one mode must be chosen: dump, extract, or make, which means an input without
    // extract. Extract also needs the input as its projector, and dump takes no input.
    if ((o.dump ? 1 : 0) + (o.extract_dir ? 1 : 0) + (o.input && !o.extract_dir ? 1 : 0) != 1 ||
        (o.extract_dir && !o.input)) {
        std::cerr << kUsage;
        return std::nullopt;
    }
    return o;
}

// kelpo-projector in the packager's own folder, when it is there.
std::optional<fs::path> default_base() {
    std::error_code error;
    // The packager's own path is read through the Linux /proc link; any error means there is no
    // default.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    fs::path base = self.parent_path() / "kelpo-projector";
    if (!fs::is_regular_file(base, error)) return std::nullopt;
    return base;
}

int make_projector(const Options& o) {
    packager::Project project = packager::load_project(*o.input);
    // The command line overrides [project], and the folder of the packager is used only when
    // neither gives a base.
    std::optional<fs::path> base = o.base ? o.base : project.base;
    if (!base) base = default_base();
    std::optional<fs::path> output = o.output ? o.output : project.output;
    if (!base) {
        std::cerr
            << "kelpo-pack: no base executable given (--base FILE, or base = in [project]) and no "
               "kelpo-projector beside kelpo-pack\n";
        return 2;
    }
    if (!output) {
        std::cerr << "kelpo-pack: no output given (-o FILE, or output = in [project])\n";
        return 2;
    }
    packager::build_projector(project, *base, *output, [](const std::string& text) {
        std::cerr << "kelpo-pack: " << text << "\n";
    });
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    auto options = parse_arguments(argc, argv);
    // Exit code 2 covers both command line errors and failures.
    if (!options) return 2;
    try {
        if (options->dump) return packager::dump_projector(*options->dump, std::cout);
        if (options->extract_dir) {
            return packager::extract_projector(*options->input, *options->extract_dir, std::cout,
                                               std::cerr);
        }
        return make_projector(*options);
    } catch (const packager::DescriptionError& e) {
        std::cerr << e.what() << "\n";
    } catch (const pack::PackError& e) {
        std::cerr << "kelpo-pack: " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "kelpo-pack: " << e.what() << "\n";
    }
    return 2;
}
