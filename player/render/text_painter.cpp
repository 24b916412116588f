/*
 * Paints SWF text of two kinds. For static text (DefineText/2), for_each_glyph tracks the font,
 * colour, pen position and height set by each text record and yields every glyph with its
 * placement; painting and mask outlines both use that walk. Edit-text fields are reread from the
 * definition on each paint, and their text has its line endings normalised and, for HTML fields,
 * its markup removed. The text is then drawn either with the embedded font's glyph outlines or
 * with a matching system font through QPainter::drawText.
 */
#include "player/render/text_painter.h"

#include <QFont>
#include <QGuiApplication>
#include <QRegularExpression>

#include "player/bit_reader.h"
#include "player/render/path_fill.h"
#include "player/render/records.h"

namespace kelpo::player::render {

namespace {

enum : uint16_t { define_text = 11, define_text2 = 33, define_edit_text = 37 };

struct Glyph {
    const QPainterPath* outline;
    QTransform placement; // glyph units → text twips
    Rgba color;
};

// Walks the text records of a DefineText/2 and hands every glyph to `visit`.
template <typename Visit>
void for_each_glyph(const Definition& definition, const Dictionary& dictionary, RenderCache& cache,
                    Visit visit) {
    BitReader in(definition.body.data(), definition.body.size());
    // The character id and the bounds are read only to skip them.
    in.u16();
    read_rect(in);
    QTransform text_matrix = to_qtransform(read_matrix(in));
    // These are the bit widths of each glyph entry's index and advance.
    int glyph_bits = in.u8(), advance_bits = in.u8();
    const Font* font = nullptr;
    Rgba color;
    double x = 0, y = 0, height = 0;
    while (!in.overrun()) {
        // A zero flags byte ends the records. The flag bits say which of font, colour and offsets
        // follow, in the order they are read below.
        uint8_t flags = in.u8();
        if (flags == 0) break;
        // The font id comes first, but its height only after the colour and offsets, hence the
        // second test of 0x08.
        if (flags & 0x08) font = cache.font(dictionary, in.u16());
        // DefineText2 colours carry alpha; DefineText colours are RGB.
        if (flags & 0x04)
            color = definition.tag_code == define_text2 ? read_rgba(in) : read_rgb(in);
        // Offsets replace the pen position rather than adding to it.
        if (flags & 0x01) x = in.s16();
        if (flags & 0x02) y = in.s16();
        if (flags & 0x08) height = in.u16();
        int count = in.u8();
        // The loop also stops when the bits run out, so a truncated record ends early.
        for (int i = 0; i < count && !in.overrun(); ++i) {
            uint32_t index = in.ubits(glyph_bits);
            int32_t advance = in.sbits(advance_bits);
            // Glyphs with no font or an out-of-range index are not drawn, but their advance still
            // moves the pen.
            if (font && index < font->glyphs.size()) {
                // Glyph units become twips by the height over the font's em; e.g. a 240-twip
                // height with an em of 1024 scales by 0.234375.
                double scale = height / font->em;
                // The scale applies first, then the move to the pen position, then the text's own
                // matrix.
                QTransform placement = QTransform::fromScale(scale, scale) *
                                       QTransform::fromTranslate(x, y) * text_matrix;
                visit(Glyph{&font->glyphs[index], placement, color});
            }
            x += advance;
        }
        // Each text record ends on a byte boundary.
        in.align();
    }
}

// Version 6 and later are decoded as UTF-8, earlier ones as Latin-1.
QString decode(const std::string& text, int swf_version) {
    return swf_version >= 6 ? QString::fromStdString(text) : QString::fromLatin1(text);
}

// The plain text of a field's HTML: line breaks kept, tags dropped, entities decoded.
QString html_to_plain(QString html) {
    static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>|</p>|</li>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Breaks become newlines before the tags are stripped, since stripping would remove them.
    html.replace(breaks, QStringLiteral("\n"));
    html.remove(tags);
    // Only one trailing newline, such as one from a closing paragraph, is dropped.
    if (html.endsWith(QLatin1Char('\n'))) html.chop(1);
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    html.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // &amp; is decoded last so that an escaped entity such as &amp;lt; becomes the text &lt; and
    // not <.
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

struct EditText {
    QRectF bounds; // twips
    bool word_wrap = false, multiline = false, password = false, border = false, html = false;
    bool use_outlines = false;
    uint16_t font_id = 0;
    bool has_font = false;
    double height = 240; // twips
    Rgba color;
    int align = 0;
    double left_margin = 0, right_margin = 0, indent = 0;
};

EditText read_edit_text(const Definition& definition) {
    BitReader in(definition.body.data(), definition.body.size());
    EditText field;
    in.u16();
    field.bounds = read_rect(in);
    uint8_t flags1 = in.u8(), flags2 = in.u8();
    // Fields are read in file order, and optional ones that are not kept are still consumed so
    // that later fields line up.
    field.word_wrap = flags1 & 0x40;
    field.multiline = flags1 & 0x20;
    field.password = flags1 & 0x10;
    field.has_font = flags1 & 0x01;
    field.border = flags2 & 0x08;
    field.html = flags2 & 0x02;
    field.use_outlines = flags2 & 0x01;
    if (field.has_font) field.font_id = in.u16();
    if (flags2 & 0x80) in.cstring(); // font class
    // The height follows the font class, so it is read apart from the id.
    if (field.has_font) field.height = in.u16();
    if (flags1 & 0x04) field.color = read_rgba(in);
    if (flags1 & 0x02) in.u16(); // maximum length
    if (flags2 & 0x20) {
        field.align = in.u8();
        field.left_margin = in.u16();
        field.right_margin = in.u16();
        field.indent = in.u16();
        in.s16(); // leading
    }
    return field;
}

// SWF's device font names and the families that stand for them here.
QString device_family(const QString& name) {
    // An unnamed font also maps to serif; any other name is used as a family as given.
    if (name == QLatin1String("_serif") || name.isEmpty()) return QStringLiteral("Serif");
    if (name == QLatin1String("_sans")) return QStringLiteral("Sans Serif");
    if (name == QLatin1String("_typewriter")) return QStringLiteral("Monospace");
    return name;
}

// The field's text in the glyphs of its embedded font, line by line from the top left of
// `area` (twips), each line placed by the field's alignment.
void paint_outlined_text(QPainter& painter, const EditText& field, const Font& font,
                         const QString& content, const QRectF& area, const QColor& color) {
    // Metrics scale from font units to twips by the field height over the em.
    double scale = field.height / font.em;
    // Without an ascent, 0.8 of the height is used; without ascent and descent, the line height is
    // 1.15 times the height. E.g. 240 twips gives 192 and 276.
    double ascent = font.ascent > 0 ? font.ascent * scale : field.height * 0.8;
    double line_height =
        font.ascent + font.descent > 0 ? (font.ascent + font.descent) * scale : field.height * 1.15;
    QTransform world = painter.worldTransform();
    double baseline = area.top() + ascent;
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        // The whole line is measured first, so its width is known before it is aligned.
        std::vector<std::pair<int, double>> placed; // glyph and pen position
        double pen = 0;
        for (QChar ch : line) {
            // A negative glyph index is skipped when drawing below, but it still takes its place
            // in the line.
            int glyph = font.glyph_of(ch.unicode());
            placed.emplace_back(glyph, pen);
            pen += font.advance_of(glyph) * scale;
        }
        // Align 1 is right, 2 is centre and anything else is left. E.g. a 3000-twip line in an
        // area from 0 to 4000 starts at 1000 right-aligned and at 500 centred.
        double start = field.align == 1   ? area.right() - pen
                       : field.align == 2 ? area.center().x() - pen / 2
                                          : area.left();
        for (const auto& [glyph, x] : placed) {
            if (glyph < 0) continue;
            // Each glyph's transform is built fresh on the saved world transform, so placements do
            // not build up.
            painter.setWorldTransform(QTransform::fromScale(scale, scale) *
                                      QTransform::fromTranslate(start + x, baseline) * world);
            fill_path(painter, font.glyphs[size_t(glyph)], color);
        }
        baseline += line_height;
    }
    painter.setWorldTransform(world);
}

} // namespace

bool is_static_text_tag(uint16_t tag_code) {
    return tag_code == define_text || tag_code == define_text2;
}
bool is_edit_text_tag(uint16_t tag_code) {
    return tag_code == define_edit_text;
}

void paint_static_text(QPainter& painter, const Definition& definition,
                       const Dictionary& dictionary, RenderCache& cache, const ColorXform& cx) {
    // The world transform is replaced for each glyph and put back afterwards.
    QTransform world = painter.worldTransform();
    for_each_glyph(definition, dictionary, cache, [&](const Glyph& glyph) {
        painter.setWorldTransform(glyph.placement * world);
        fill_path(painter, *glyph.outline, cx.apply(glyph.color));
    });
    painter.setWorldTransform(world);
}

QPainterPath static_text_outline(const Definition& definition, const Dictionary& dictionary,
                                 RenderCache& cache) {
    QPainterPath outline;
    // The winding rule makes overlapping glyphs add up rather than cancel out.
    outline.setFillRule(Qt::WindingFill);
    for_each_glyph(definition, dictionary, cache, [&](const Glyph& glyph) {
        outline.addPath(glyph.placement.map(*glyph.outline));
    });
    return outline;
}

void paint_edit_text(QPainter& painter, const Definition& definition, const std::string& text,
                     const Dictionary& dictionary, RenderCache& cache, const ColorXform& cx) {
    // The field is parsed again on every paint.
    EditText field = read_edit_text(definition);
    painter.save();
    QTransform twips_world = painter.worldTransform();
    // Lay out in pixels of the field's own space, as the field's metrics are given.
    painter.setWorldTransform(QTransform::fromScale(20, 20) * painter.worldTransform());
    QRectF box(field.bounds.topLeft() / 20, field.bounds.size() / 20);
    if (field.border) {
        // A one-pixel line just inside the bounds, so that it covers whole pixels.
        painter.setPen(QPen(cx.apply(Rgba{0, 0, 0, 255}), 1));
        painter.setBrush(cx.apply(Rgba{255, 255, 255, 255}));
        // The half-pixel inset centres the one-pixel pen on the pixel row just inside each edge.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    QString content = decode(text, dictionary.swf_version);
    // CRLF is replaced before lone CR, so a CRLF becomes one newline and not two.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (field.html) content = html_to_plain(content);
    // Password masking happens after HTML stripping, so there is one asterisk per visible
    // character and none for tags.
    if (field.password) content.fill(QLatin1Char('*'));
    // A single-line field shows its line breaks as spaces.
    if (!field.multiline) content.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Fields keep a two-pixel gutter inside their bounds.
    QRectF area = box.adjusted(2 + (field.left_margin + field.indent) / 20, 2,
                               -2 - field.right_margin / 20, -2);
    // Both ways of drawing are clipped to the field's bounds.
    painter.setClipRect(box, Qt::IntersectClip);
    const Font* embedded = field.has_font ? cache.font(dictionary, field.font_id) : nullptr;
    if (content.isEmpty()) {
        // nothing to write
    } else if (field.use_outlines && embedded && !embedded->glyphs.empty()) {
        // Outlined text works in twips, so the twips transform is restored and the area is scaled
        // back up by 20.
        painter.setWorldTransform(twips_world);
        paint_outlined_text(painter, field, *embedded, content,
                            QRectF(area.topLeft() * 20, area.size() * 20), cx.apply(field.color));
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Device fonts come from the font database, which only a GUI application has.
        QFont font;
        font.setFamily(device_family(embedded ? embedded->name : QString()));
        if (embedded) {
            font.setBold(embedded->bold);
            font.setItalic(embedded->italic);
        }
        // Converts the height in twips to whole pixels, rounded and at least 1; e.g. 240 twips
        // gives 12 pixels.
        font.setPixelSize(std::max(1, int(field.height / 20 + 0.5)));
        painter.setFont(font);
        painter.setPen(cx.apply(field.color));
        // AlignTop lays the lines out from the top of the area, as the outlined path does.
        int flags = Qt::AlignTop;
        flags |= field.align == 1   ? Qt::AlignRight
                 : field.align == 2 ? Qt::AlignHCenter
                                    : Qt::AlignLeft;
        if (field.word_wrap) flags |= Qt::TextWordWrap;
        painter.drawText(area, flags, content);
    }
    // Undoes the transform, pen, brush, font and clip changes made above.
    painter.restore();
}

} // namespace kelpo::player::render
