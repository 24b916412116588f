// kelpo: the command-line script tool.
#include <cstdio>
#include <cstring>

#include "selftest.h"

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: kelpo selftest\n"
               "  selftest   create an engine, exercise values and the collector, report\n",
               out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "selftest")) return kelpo::tool::run_selftest();
    std::fprintf(stderr, "kelpo: unknown command \"%s\"\n", argv[1]);
    usage(stderr);
    return 2;
}
