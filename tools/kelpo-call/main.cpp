// kelpo-call [--timeout SECONDS] IDENTITY FUNCTION [ARG...]: calls the global script function
// FUNCTION with the string arguments in the running projector instance named IDENTITY, and
// prints the text it answered (standard output) and the number it returned (standard error,
// "result: N").
#include "platform/call_block.h"
#include "platform/local_call.h"
#include "platform/private_temp_dir.h"
#include "platform/shared_memory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kelpo::platform;

constexpr size_t reply_size = 65536;
constexpr int exit_answered = 0, exit_no_instance = 1, exit_usage = 2, exit_protocol_error = 3;

int usage() {
    std::fputs("usage: kelpo-call [--timeout SECONDS] IDENTITY FUNCTION [ARG...]\n", stderr);
    return exit_usage;
}

// A new reply mapping under a name nobody else uses.
std::optional<SharedMapping> make_reply_mapping(std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string guid = random_guid();
        guid.erase(
            std::remove_if(guid.begin(), guid.end(), [](char c) { return c == '{' || c == '}'; }),
            guid.end());
        name = "kelpo-call-" + guid;
        if (auto mapping = SharedMapping::create(name, reply_size)) return mapping;
    }
    return std::nullopt;
}

bool parse_seconds(std::string_view text, int& seconds) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() && seconds > 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int seconds = 30;
    if (!args.empty() && args.front() == "--timeout") {
        if (args.size() < 2 || !parse_seconds(args[1], seconds)) return usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) return usage();
    if (std::find(args.begin() + 2, args.end(), "") != args.end()) {
        // The request's argument list ends at the first empty string.
        std::fputs("kelpo-call: an argument cannot be empty\n", stderr);
        return exit_usage;
    }
    std::string identity = args.front();
    args.erase(args.begin());

    std::string mapping_name;
    std::optional<SharedMapping> reply;
    try {
        reply = make_reply_mapping(mapping_name);
    } catch (const std::exception& failure) { // no random source
        std::fprintf(stderr, "kelpo-call: %s\n", failure.what());
        return exit_no_instance;
    }
    if (!reply) {
        std::fprintf(stderr, "kelpo-call: cannot create the reply mapping: %s\n",
                     std::strerror(errno));
        return exit_no_instance;
    }
    std::vector<uint8_t> block =
        build_call_block({mapping_name, args[0], {args.begin() + 1, args.end()}});
    std::optional<int64_t> result = local_call(identity, block, std::chrono::seconds(seconds));
    if (!result) {
        std::fprintf(stderr, "kelpo-call: no instance answered for \"%s\"\n", identity.c_str());
        return exit_no_instance;
    }
    auto bytes = reply->bytes();
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    std::string text(bytes.begin(), end);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "result: %lld\n", static_cast<long long>(*result));
    return *result == -1 ? exit_protocol_error : exit_answered;
}
