// Feeds untrusted bytes to the movie reader and, when they make a movie, plays a few frames of
// it. The first byte picks the mode: 0 treats the rest as a movie file; anything else wraps the
// rest as the action bytes of a one-frame movie whose version is that byte (so the action
// machine sees code the reader would not have to accept first). Pointer and key input goes in
// between the frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/movie.h"
#include "player/player.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// FWS header, 1×1 stage, 12 fps, one frame holding a DoAction with `code`.
Bytes movie_around(const uint8_t* code, size_t size, uint8_t version) {
    Bytes body = {0x08, 0x00, 0x00, 0x0C, 0x01, 0x00}; // RECT (nbits 1), rate, frame count
    put16(body, (12u << 6) | 0x3F);
    uint32_t length = uint32_t(size);
    for (int i = 0; i < 4; ++i) body.push_back(uint8_t(length >> (8 * i)));
    body.insert(body.end(), code, code + size);
    put16(body, 1 << 6); // ShowFrame
    put16(body, 0);
    Bytes movie = {'F', 'W', 'S', version};
    uint32_t total = uint32_t(body.size() + 8);
    for (int i = 0; i < 4; ++i) movie.push_back(uint8_t(total >> (8 * i)));
    movie.insert(movie.end(), body.begin(), body.end());
    return movie;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Bytes movie_bytes =
        data[0] == 0 ? Bytes(data + 1, data + size) : movie_around(data + 1, size - 1, data[0]);
    std::shared_ptr<kelpo::player::Movie> movie;
    try {
        movie = kelpo::player::read_movie(movie_bytes.data(), movie_bytes.size());
    } catch (const kelpo::player::MovieError&) {
        return 0;
    }
    kelpo::player::Player player;
    player.action_time_limit_seconds = 0.5;
    player.load(movie);
    // Between frames the pointer presses, drags and lets go across the stage and a key is
    // typed, so that buttons and input handlers run too.
    for (int frame = 0; frame < 3 && !player.quit_requested(); ++frame) {
        player.pointer_move(10, 10);
        player.pointer_down(20 * frame, 15);
        player.pointer_move(400, -5);
        player.pointer_up(25, 25);
        player.key_down(13, U'\r');
        player.key_up(13);
        player.tick();
    }
    kelpo::player::Stage stage = player.stage();
    (void)stage;
    return 0;
}
