// Builds small SWF movies for the player's tests: tags, frames and action bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace kelpo::player::testing {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}
inline void put_string(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// Bit fields, most significant bit first, as MATRIX and RECT records hold them.
class BitWriter {
  public:
    BitWriter& put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) {
                bytes_.push_back(acc_);
                acc_ = 0;
                used_ = 0;
            }
        }
        return *this;
    }
    Bytes bytes() const {
        Bytes out = bytes_;
        if (used_) out.push_back(uint8_t(acc_ << (8 - used_)));
        return out;
    }

  private:
    Bytes bytes_;
    uint8_t acc_ = 0;
    int used_ = 0;
};

// Action bytes: the stack actions with their operands.
class Actions {
  public:
    Actions& op(uint8_t code) {
        bytes.push_back(code);
        return *this;
    }
    Actions& action(uint8_t code, const Bytes& body) {
        bytes.push_back(code);
        put16(bytes, uint16_t(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    Actions& push(const std::string& s) {
        Bytes body{0};
        put_string(body, s);
        return action(0x96, body);
    }
    Actions& push(double n) {
        Bytes body{6};
        uint64_t bits;
        std::memcpy(&bits, &n, sizeof bits);
        put32(body, uint32_t(bits >> 32));
        put32(body, uint32_t(bits));
        return action(0x96, body);
    }
    Actions& push_int(int32_t n) {
        Bytes body{7};
        put32(body, uint32_t(n));
        return action(0x96, body);
    }
    Actions& push_undefined() { return action(0x96, Bytes{3}); }
    Actions& trace() { return op(0x26); }
    Actions& trace(const std::string& s) { return push(s).trace(); }
    Actions& set_variable(const std::string& name) { // value on the stack
        return push(name).op(0x4D).op(0x1D);
    }
    Actions& get_variable(const std::string& name) { return push(name).op(0x1C); }
    Actions& get_url(const std::string& url, const std::string& target) {
        Bytes body;
        put_string(body, url);
        put_string(body, target);
        return action(0x83, body);
    }
    Actions& jump(int16_t offset) {
        Bytes body;
        put16(body, uint16_t(offset));
        return action(0x99, body);
    }
    Actions& if_true(int16_t offset) {
        Bytes body;
        put16(body, uint16_t(offset));
        return action(0x9D, body);
    }
    // DefineFunction: the body's bytes follow the action.
    Actions& function(const std::string& name, const std::vector<std::string>& params,
                      const Actions& body) {
        Bytes head;
        put_string(head, name);
        put16(head, uint16_t(params.size()));
        for (const auto& p : params) put_string(head, p);
        put16(head, uint16_t(body.bytes.size()));
        action(0x9B, head);
        bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
        return *this;
    }
    Bytes end() const {
        Bytes b = bytes;
        b.push_back(0);
        return b;
    }
    Bytes bytes;
};

// A movie: header fields and a body of tags.
class SwfWriter {
  public:
    explicit SwfWriter(int version = 6) : version_(version) {}
    SwfWriter& tag(uint16_t code, const Bytes& data) {
        if (data.size() < 0x3F) {
            put16(body_, uint16_t(code << 6 | data.size()));
        } else {
            put16(body_, uint16_t(code << 6 | 0x3F));
            put32(body_, uint32_t(data.size()));
        }
        body_.insert(body_.end(), data.begin(), data.end());
        return *this;
    }
    SwfWriter& show_frame() {
        ++frames_;
        return tag(1, {});
    }
    SwfWriter& background(uint8_t r, uint8_t g, uint8_t b) { return tag(9, {r, g, b}); }
    SwfWriter& do_action(const Actions& a) { return tag(12, a.end()); }
    SwfWriter& label(const std::string& name) {
        Bytes b;
        put_string(b, name);
        return tag(43, b);
    }
    // PlaceObject2 of a new character with a name and a translation (in twips).
    SwfWriter& place(uint16_t id, uint16_t depth, const std::string& name = {}, int tx = 0,
                     int ty = 0) {
        return tag(26, place_record(id, depth, name, tx, ty));
    }
    SwfWriter& remove(uint16_t depth) {
        Bytes b;
        put16(b, depth);
        return tag(28, b);
    }
    // A sprite made of the tags another writer collected.
    SwfWriter& sprite(uint16_t id, const SwfWriter& inner) {
        Bytes b;
        put16(b, id);
        put16(b, uint16_t(inner.frames_));
        b.insert(b.end(), inner.body_.begin(), inner.body_.end());
        put16(b, 0);
        return tag(39, b);
    }
    // A shape with an empty outline, enough to be a character.
    SwfWriter& shape(uint16_t id) {
        Bytes b;
        put16(b, id);
        b.insert(b.end(), {0x00, 0x00, 0x00}); // empty RECT, no fill or line styles
        b.push_back(0x00);                     // style bit counts
        b.push_back(0x00);                     // end of shape
        return tag(2, b);
    }
    // DefineShape: one rectangle (twips) filled with a colour.
    SwfWriter& rect_shape(uint16_t id, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g,
                          uint8_t b) {
        Bytes body;
        put16(body, id);
        BitWriter bounds;
        bounds.put(16, 5);
        for (int v : {x0, x1, y0, y1}) bounds.put(uint32_t(v) & 0xFFFF, 16);
        Bytes rect = bounds.bytes();
        body.insert(body.end(), rect.begin(), rect.end());
        body.insert(body.end(), {1, 0x00, r, g, b, 0}); // one solid fill, no line styles
        BitWriter records;
        records.put(1, 4).put(0, 4);         // fill bits 1, line bits 0
        records.put(0b000101, 6).put(16, 5); // style change: fill1 and move to
        records.put(uint32_t(x0) & 0xFFFF, 16).put(uint32_t(y0) & 0xFFFF, 16).put(1, 1);
        auto edge = [&](int dx, int dy) { // a general straight edge, 16-bit deltas
            records.put(0b11, 2).put(14, 4).put(1, 1);
            records.put(uint32_t(dx) & 0xFFFF, 16).put(uint32_t(dy) & 0xFFFF, 16);
        };
        edge(x1 - x0, 0);
        edge(0, y1 - y0);
        edge(x0 - x1, 0);
        edge(0, y0 - y1);
        records.put(0, 6); // end of shape
        Bytes shape = records.bytes();
        body.insert(body.end(), shape.begin(), shape.end());
        return tag(2, body);
    }

    // A button record: the states it shows in (1 up, 2 over, 4 down, 8 hit test), the
    // character and its depth and translation.
    struct ButtonPart {
        uint8_t states;
        uint16_t character;
        uint16_t depth;
        int tx = 0, ty = 0;
    };
    static Bytes button_records(const std::vector<ButtonPart>& parts, bool with_colour) {
        Bytes b;
        for (const ButtonPart& part : parts) {
            b.push_back(part.states);
            put16(b, part.character);
            put16(b, part.depth);
            Bytes matrix = translation(part.tx, part.ty);
            b.insert(b.end(), matrix.begin(), matrix.end());
            if (with_colour) b.push_back(0); // CXFORMWITHALPHA without terms
        }
        b.push_back(0);
        return b;
    }
    // DefineButton: its parts and the actions it runs on release.
    SwfWriter& button(uint16_t id, const std::vector<ButtonPart>& parts, const Actions& release) {
        Bytes b;
        put16(b, id);
        Bytes records = button_records(parts, false);
        b.insert(b.end(), records.begin(), records.end());
        Bytes code = release.end();
        b.insert(b.end(), code.begin(), code.end());
        return tag(7, b);
    }
    // A condition of DefineButton2: its transition bits (IdleToOverUp = 1 ... OverDownToIdle
    // = 0x100), a key-press code, and its actions.
    struct ButtonCondition {
        uint16_t transitions;
        uint8_t key;
        Actions actions;
    };
    SwfWriter& button2(uint16_t id, const std::vector<ButtonPart>& parts,
                       const std::vector<ButtonCondition>& conditions, bool menu = false) {
        Bytes b;
        put16(b, id);
        b.push_back(menu ? 1 : 0);
        Bytes records = button_records(parts, true);
        put16(b, uint16_t(conditions.empty() ? 0 : 2 + records.size()));
        b.insert(b.end(), records.begin(), records.end());
        for (size_t i = 0; i < conditions.size(); ++i) {
            Bytes code = conditions[i].actions.end();
            bool last = i + 1 == conditions.size();
            put16(b, uint16_t(last ? 0 : 4 + code.size()));
            put16(b, uint16_t(conditions[i].transitions | conditions[i].key << 9));
            b.insert(b.end(), code.begin(), code.end());
        }
        return tag(34, b);
    }
    // PlaceObject2 of a new character with clip actions (SWF 6 event flags).
    SwfWriter& place_with_events(uint16_t id, uint16_t depth, const std::string& name,
                                 const std::vector<std::pair<uint32_t, Actions>>& events) {
        Bytes b = place_record(id, depth, name, 0, 0);
        b[0] |= 0x80;
        append_clip_actions(b, events);
        return tag(26, b);
    }
    // PlaceObject2's clip actions (SWF 6 layout), after the placement's other fields.
    static void append_clip_actions(Bytes& b,
                                    const std::vector<std::pair<uint32_t, Actions>>& events) {
        put16(b, 0);
        uint32_t all = 0;
        for (const auto& [flags, code] : events) all |= flags;
        put32(b, all);
        for (const auto& [flags, code] : events) {
            Bytes bytes = code.end();
            put32(b, flags);
            put32(b, uint32_t(bytes.size()));
            b.insert(b.end(), bytes.begin(), bytes.end());
        }
        put32(b, 0);
    }
    // MATRIX: no scale, no rotation, 16-bit translation (twips).
    static Bytes translation(int tx, int ty) {
        BitWriter m;
        m.put(0, 1).put(0, 1).put(16, 5);
        m.put(uint32_t(tx) & 0xFFFF, 16).put(uint32_t(ty) & 0xFFFF, 16);
        return m.bytes();
    }
    SwfWriter& init_action(uint16_t sprite_id, const Actions& a) {
        Bytes b;
        put16(b, sprite_id);
        Bytes code = a.end();
        b.insert(b.end(), code.begin(), code.end());
        return tag(59, b);
    }

    static Bytes place_record(uint16_t id, uint16_t depth, const std::string& name, int tx,
                              int ty) {
        Bytes b;
        b.push_back(uint8_t(0x02 | 0x04 | (name.empty() ? 0 : 0x20)));
        put16(b, depth);
        put16(b, id);
        Bytes matrix = translation(tx, ty);
        b.insert(b.end(), matrix.begin(), matrix.end());
        if (!name.empty()) put_string(b, name);
        return b;
    }

    Bytes finish(bool compressed = false, uint16_t frame_rate_8_8 = 12 << 8) const {
        Bytes movie;
        // RECT 0..11000 x 0..8000 twips with 15-bit fields
        BitWriter rect;
        rect.put(15, 5).put(0, 15).put(11000, 15).put(0, 15).put(8000, 15);
        Bytes body = rect.bytes();
        put16(body, frame_rate_8_8);
        put16(body, uint16_t(frames_));
        body.insert(body.end(), body_.begin(), body_.end());
        put16(body, 0);
        movie = {uint8_t(compressed ? 'C' : 'F'), 'W', 'S', uint8_t(version_)};
        put32(movie, uint32_t(body.size() + 8));
        if (!compressed) {
            movie.insert(movie.end(), body.begin(), body.end());
            return movie;
        }
        uLongf size = compressBound(uLong(body.size()));
        Bytes packed(size);
        compress(packed.data(), &size, body.data(), uLong(body.size()));
        packed.resize(size);
        movie.insert(movie.end(), packed.begin(), packed.end());
        return movie;
    }

  private:
    int version_;
    int frames_ = 0;
    Bytes body_;
};

} // namespace kelpo::player::testing
