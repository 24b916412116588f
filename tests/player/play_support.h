// Plays a movie made by SwfWriter and collects what it traces.
#pragma once

#include <string>
#include <vector>

#include "player/player.h"
#include "swf_writer.h"

namespace kelpo::player::testing {

struct Played {
    std::vector<std::string> traces;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> fscommands;
};

inline Played play(const Bytes& swf, int frames = 1, double time_limit = 15) {
    Played run;
    Player player;
    player.action_time_limit_seconds = time_limit;
    player.on_trace = [&](std::string_view line) { run.traces.emplace_back(line); };
    player.on_error = [&](std::string_view line) { run.errors.emplace_back(line); };
    player.on_fscommand = [&](std::string_view c, std::string_view a) {
        run.fscommands.emplace_back(std::string(c), std::string(a));
    };
    player.load(read_movie(swf.data(), swf.size()));
    for (int i = 1; i < frames; ++i) player.tick();
    return run;
}

// A one-frame movie of the given version running these actions.
inline std::vector<std::string> run_actions(const Actions& actions, int version = 6) {
    SwfWriter movie(version);
    movie.do_action(actions).show_frame();
    return play(movie.finish()).traces;
}

} // namespace kelpo::player::testing
