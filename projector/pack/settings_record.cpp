/*
 * Reads and writes the settings record field by field in one fixed order. read_settings and
 * write_settings must list the same items in the same order and widths, since the stream has no
 * tags or lengths to resynchronise on. Embedded files are extracted into file_dir on read and read
 * back from those paths on write. A record read here can be written again only while its extracted
 * files remain.
 */
#include "projector/pack/settings_record.h"

#include "projector/pack/embedded_file.h"
#include "projector/pack/serial_writer.h"

namespace kelpo::pack {

SettingsRecord read_settings(std::span<const uint8_t> data, const std::filesystem::path& file_dir,
                             const Reporter& reporter) {
    SerialReader in(data);
    SettingsRecord r;
    // The seven application texts come first, each keeping its absence.
    for (auto& text : r.app_texts) text = in.owned_text();
    r.window_shape = in.i32();
    r.border_style = in.i32();
    r.border_icons = in.i32();
    r.scale_mode = in.i32();
    // fixed_text cuts to 259 bytes and makes an absent text empty, so these items may not
    // round-trip byte for byte.
    r.shape_source = in.fixed_text();
    r.caption = in.fixed_text();
    r.window_size = in.i32();
    // Width, height, x and y are 16-bit, unlike the 32-bit words around them.
    r.width = in.i16();
    r.height = in.i16();
    r.pos = in.i32();
    r.x = in.i16();
    r.y = in.i16();
    r.keep_ratio = in.i32();
    r.lbtn_clk = in.i32();
    r.rbtn_clk = in.i32();
    r.key_press = in.i32();
    r.exit_keys = in.i32();
    r.interaction = in.i32();
    r.hot_key_code = in.i16();
    r.hot_key_mods = in.i16();
    r.context_menu = in.i32();
    r.behaviour = in.i32();
    // The packager block sits between behaviour and misc.
    r.packager_block = read_packager_block(in);
    r.misc = in.i32();
    r.background = in.i32();
    // A failed extraction is reported and leaves the item empty instead of aborting the read.
    r.help_file = read_embedded_file(in, file_dir, reporter);
    r.link1_caption = in.owned_text();
    r.link1_target = in.owned_text();
    r.link2_caption = in.owned_text();
    r.link2_target = in.owned_text();
    r.link1_color = in.i32();
    r.link2_color = in.i32();
    r.link1_font = read_log_font(in);
    r.link2_font = read_log_font(in);
    r.about_flags = in.i32();
    r.reserved42 = in.i32();
    r.about_picture = read_embedded_file(in, file_dir, reporter);
    r.reserved44 = in.fixed_text();
    // This is the last item, so nothing past it is looked at.
    r.packager_data = read_packager_data(in);
    return r;
}

std::vector<uint8_t> write_settings(const SettingsRecord& r) {
    SerialWriter out;
    // owned_text writes an absent text as count 0, keeping it distinct from an empty one.
    for (const auto& text : r.app_texts) out.owned_text(text);
    out.i32(r.window_shape);
    out.i32(r.border_style);
    out.i32(r.border_icons);
    out.i32(r.scale_mode);
    // The text is cut before writing, so a long caption is shortened in the stream exactly as a
    // reader would see it.
    out.fixed_text(r.shape_source);
    out.fixed_text(r.caption);
    out.i32(r.window_size);
    out.i16(r.width);
    out.i16(r.height);
    out.i32(r.pos);
    out.i16(r.x);
    out.i16(r.y);
    out.i32(r.keep_ratio);
    out.i32(r.lbtn_clk);
    out.i32(r.rbtn_clk);
    out.i32(r.key_press);
    out.i32(r.exit_keys);
    out.i32(r.interaction);
    out.i16(r.hot_key_code);
    out.i16(r.hot_key_mods);
    out.i32(r.context_menu);
    out.i32(r.behaviour);
    write_packager_block(out, r.packager_block);
    out.i32(r.misc);
    out.i32(r.background);
    write_embedded_file(out, r.help_file);
    out.owned_text(r.link1_caption);
    out.owned_text(r.link1_target);
    out.owned_text(r.link2_caption);
    out.owned_text(r.link2_target);
    out.i32(r.link1_color);
    out.i32(r.link2_color);
    write_log_font(out, r.link1_font);
    write_log_font(out, r.link2_font);
    out.i32(r.about_flags);
    out.i32(r.reserved42);
    write_embedded_file(out, r.about_picture);
    out.fixed_text(r.reserved44);
    write_packager_data(out, r.packager_data);
    return out.take();
}

} // namespace kelpo::pack
