/*
 * Readers for the bit-packed rectangle and matrix records and for byte-wise colours, each taking
 * exactly its record from the BitReader.
 */
#include "player/render/records.h"

namespace kelpo::player::render {

QRectF read_rect(BitReader& in) {
    // Records start on a byte boundary, and the closing align leaves the reader on one for
    // whatever follows.
    in.align();
    int bits = int(in.ubits(5));
    double x_min = in.sbits(bits), x_max = in.sbits(bits);
    double y_min = in.sbits(bits), y_max = in.sbits(bits);
    in.align();
    return QRectF(QPointF(x_min, y_min), QPointF(x_max, y_max));
}

Matrix read_matrix(BitReader& in) {
    in.align();
    Matrix m;
    // Scale and rotate terms are optional and absent ones keep Matrix's defaults, while the
    // translation is always present.
    if (in.flag()) {
        int bits = int(in.ubits(5));
        m.a = in.fbits(bits);
        m.d = in.fbits(bits);
    }
    if (in.flag()) {
        int bits = int(in.ubits(5));
        m.b = in.fbits(bits);
        m.c = in.fbits(bits);
    }
    int bits = int(in.ubits(5));
    m.tx = in.sbits(bits);
    m.ty = in.sbits(bits);
    in.align();
    return m;
}

Rgba read_rgb(BitReader& in) {
    Rgba c;
    c.r = in.u8();
    c.g = in.u8();
    c.b = in.u8();
    return c;
}

Rgba read_rgba(BitReader& in) {
    Rgba c = read_rgb(in);
    c.a = in.u8();
    return c;
}

} // namespace kelpo::player::render
