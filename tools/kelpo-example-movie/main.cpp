// kelpo-example-movie OUTPUT.swf: writes the example projector's movie. A 400×300 stage on a
// dark blue background with three shapes; a bar slides across it. Frame 1 traces and runs the
// carried script "Greet", frame 12 queues "Tick" twice, frame 24 evaluates a line of script,
// and after three seconds (frame 36 at 12 frames a second) the movie asks the projector to quit.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the movie's byte stream. Whole bytes go out little-endian; bit fields fill each byte from
// its most significant bit. used_ counts the bits already taken in the last byte. Each byte write
// first resets used_, so a partly filled byte keeps zero padding.
class Bits {
  public:
    Bytes bytes;
    void align() { used_ = 0; }
    // Aligning first keeps a byte value from merging into a partly filled bit byte.
    void u8(unsigned v) { align(), bytes.push_back(uint8_t(v)); }
    void u16(unsigned v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void str(const std::string& s) {
        for (char c : s) u8(uint8_t(c));
        u8(0);
    }
    // A byte is appended only when used_ is 0. Writing 5 in three bits sets the top three bits of
    // that byte, giving 0xA0.
    void ubits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used_ == 0) bytes.push_back(0);
            if (v >> i & 1) bytes.back() |= uint8_t(0x80 >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // Masking to n bits stores a negative value in two's complement: -1 in four bits becomes
    // 0b1111.
    void sbits(int32_t v, int n) { ubits(uint32_t(v) & ((1u << n) - 1), n); }
    // Gives the smallest signed width, never below 2, that holds every value. For 4800: at 13 bits
    // the limit is 4096, which is too small, so the loop stops at 14 bits with a limit of 8192.
    static int width(std::initializer_list<int32_t> values) {
        int bits = 2;
        for (int32_t v : values)
            while (v < -(1 << (bits - 1)) || v >= (1 << (bits - 1))) ++bits;
        return bits;
    }
    // Writes a 5-bit width, then four signed fields of that width, aligned on both sides. For the
    // 8000×6000-twip stage the width is 14, so 5 + 56 = 61 bits fill eight bytes.
    void rect(int x0, int x1, int y0, int y1) {
        align();
        int n = width({x0, x1, y0, y1});
        ubits(uint32_t(n), 5), sbits(x0, n), sbits(x1, n), sbits(y0, n), sbits(y1, n);
        align();
    }
    // The two zero bits mean no scale and no rotation. The translation follows as a width-prefixed
    // pair.
    void translate(int x, int y) {
        align();
        ubits(0, 1), ubits(0, 1);
        int n = width({x, y});
        ubits(uint32_t(n), 5), sbits(x, n), sbits(y, n);
        align();
    }

  private:
    int used_ = 0;
};

// Collects the tags in order and counts the shown frames. finish must come last, because the
// header needs the frame count and the total length.
class Movie {
  public:
    void tag(unsigned code, const Bytes& body) {
        Bits b;
        // The short form packs the code and the length into one 16-bit word. A length of 0x3F
        // means a 32-bit length follows, so bodies of 63 bytes or more take the long form.
        if (body.size() < 0x3F) {
            b.u16(code << 6 | unsigned(body.size()));
        } else {
            b.u16(code << 6 | 0x3F);
            b.u32(uint32_t(body.size()));
        }
        tags_.insert(tags_.end(), b.bytes.begin(), b.bytes.end());
        tags_.insert(tags_.end(), body.begin(), body.end());
    }
    void show_frame() {
        tag(1, {});
        ++frames_;
    }
    // A solid rectangle of `w`×`h` twips at the origin.
    void rectangle(unsigned id, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        // Writes a DefineShape (tag 2): the id, the bounds, one fill style and no line styles.
        // Then come the shape records: a style change that selects fill 1 and moves to the origin,
        // four straight edges, and the end record.
        Bits s;
        s.u16(id);
        s.rect(0, w, 0, h);
        s.u8(1), s.u8(0x00), s.u8(r), s.u8(g), s.u8(b); // one solid fill
        s.u8(0);                                        // no line styles
        s.ubits(1, 4), s.ubits(0, 4);                   // fill and line index bits
        s.ubits(0, 1), s.ubits(0b00101, 5);             // style change: fill1, move to
        int n = Bits::width({0});
        s.ubits(uint32_t(n), 5), s.sbits(0, n), s.sbits(0, n);
        s.ubits(1, 1); // fill style 1 inside (the edges run clockwise)
        auto line = [&](int dx, int dy) {
            int bits = Bits::width({dx, dy});
            // The marker 0b11 starts a straight edge, followed by the field width minus 2 in four
            // bits. A diagonal edge stores both deltas. Otherwise a flag picks vertical (1) or
            // horizontal (0) and one delta follows. For a width of 4800 the horizontal edges use
            // 14 bits.
            s.ubits(0b11, 2), s.ubits(uint32_t(bits - 2), 4);
            if (dx != 0 && dy != 0) {
                s.ubits(1, 1), s.sbits(dx, bits), s.sbits(dy, bits);
            } else {
                s.ubits(0, 1), s.ubits(dx == 0 ? 1 : 0, 1), s.sbits(dx ? dx : dy, bits);
            }
        };
        // The edges go w right, h down, w left and h up, which closes the outline back at the
        // origin.
        line(w, 0), line(0, h), line(-w, 0), line(0, -h);
        s.ubits(0, 6); // end of shape
        tag(2, s.bytes);
    }
    void place(unsigned id, unsigned depth, int x, int y) {
        Bits b;
        // PlaceObject2 (tag 26) with flags 0x02 (character) and 0x04 (matrix) puts a new character
        // at a depth. move instead uses 0x01 to shift whatever is already at that depth.
        b.u8(0x02 | 0x04), b.u16(depth), b.u16(id);
        b.translate(x, y);
        tag(26, b.bytes);
    }
    void move(unsigned depth, int x, int y) {
        Bits b;
        b.u8(0x01 | 0x04), b.u16(depth);
        b.translate(x, y);
        tag(26, b.bytes);
    }
    // getURL("FSCommand:command", args) and trace lines, as one DoAction.
    void actions(const std::vector<std::pair<std::string, std::string>>& fscommands,
                 const std::string& trace = {}) {
        // A trace is an ActionPush (0x96) of one type-0 string, then ActionTrace (0x26). Each
        // FSCommand becomes an ActionGetURL (0x83) with URL and target strings. A zero byte ends
        // the DoAction (tag 12).
        Bits a;
        if (!trace.empty()) {
            Bits push;
            push.u8(0), push.str(trace);
            a.u8(0x96), a.u16(unsigned(push.bytes.size()));
            a.bytes.insert(a.bytes.end(), push.bytes.begin(), push.bytes.end());
            a.u8(0x26);
        }
        for (const auto& [command, args] : fscommands) {
            Bits url;
            url.str("FSCommand:" + command), url.str(args);
            a.u8(0x83), a.u16(unsigned(url.bytes.size()));
            a.bytes.insert(a.bytes.end(), url.bytes.begin(), url.bytes.end());
        }
        a.u8(0);
        tag(12, a.bytes);
    }
    Bytes finish(int width_twips, int height_twips, unsigned rate) const {
        Bits body;
        body.rect(0, width_twips, 0, height_twips);
        // The frame rate is 8.8 fixed point, so 12 is written as 0x0C00. The frame count follows.
        body.u16(rate << 8), body.u16(unsigned(frames_));
        body.bytes.insert(body.bytes.end(), tags_.begin(), tags_.end());
        body.u16(0); // End
        Bytes out = {'F', 'W', 'S', 6};
        // The length covers the 8-byte header ("FWS", version 6 and four length bytes) plus the
        // body.
        uint32_t length = uint32_t(body.bytes.size() + 8);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
        out.insert(out.end(), body.bytes.begin(), body.bytes.end());
        return out;
    }

  private:
    Bytes tags_;
    int frames_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kelpo-example-movie OUTPUT.swf\n", stderr);
        return 2;
    }
    constexpr int kWidth = 400 * 20, kHeight = 300 * 20, kFrames = 36;
    Movie m;
    // SetBackgroundColor (tag 9) takes the three colour bytes.
    m.tag(9, {0x1E, 0x3A, 0x5F}); // background #1E3A5F
    // Sizes are in twips, twenty to the pixel, so the first shape is 240×120 pixels, or 4800×2400
    // twips.
    m.rectangle(1, 240 * 20, 120 * 20, 0xF2, 0xC1, 0x4E);
    m.rectangle(2, 120 * 20, 60 * 20, 0xE0, 0x4F, 0x3F);
    m.rectangle(3, 60 * 20, 20 * 20, 0xFF, 0xFF, 0xFF);
    m.place(1, 1, 80 * 20, 60 * 20);
    m.place(2, 2, 140 * 20, 90 * 20);
    m.place(3, 3, 0, 250 * 20);
    m.actions({{"Kelpo_Run", "Greet"}}, "movie: frame 1");
    m.show_frame();
    for (int frame = 2; frame <= kFrames; ++frame) {
        // x grows by (frame - 1) × 6800 / 35 with integer division. Frame 2 gives 194 and frame 36
        // gives 6800 twips, or 340 pixels. There the 60-pixel bar's right edge meets the 400-pixel
        // stage edge.
        m.move(3, (frame - 1) * (340 * 20) / (kFrames - 1), 250 * 20);
        if (frame == 12) m.actions({{"Kelpo_AsynRun", "Tick"}, {"Kelpo_AsynRun", "Tick"}});
        if (frame == 24)
            m.actions({{"Kelpo_Eval", "trace(\"eval: \" + (6 * 7) + \", runs so far \" + runs)"}});
        if (frame == kFrames) m.actions({{"quit", ""}}, "movie: last frame, quitting");
        m.show_frame();
    }
    Bytes bytes = m.finish(kWidth, kHeight, 12);
    std::FILE* f = std::fopen(argv[1], "wb");
    // A failed open, a short write or a failed close all report on the output path and exit with
    // 1.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
