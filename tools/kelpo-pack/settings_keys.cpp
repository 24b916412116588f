/*
 * Maps each key name of a description to a function that takes a record and returns a Field, which
 * is a typed pointer into that record. apply_field and format_field then visit that Field with
 * Applier, which parses text into the record, or with Formatter, which prints the stored value
 * back. Each table is a function-local static, built on its first call and shared after that. Some
 * alias keys point into storage that another key also owns: bAutoPlay is one bit of
 * behaviourFlags. So whichever of those two keys is applied later decides that bit.
 * default_settings gives the record that these keys then change.
 */
#include "tools/kelpo-pack/settings_keys.h"

#include "projector/pack/hot_key.h"
#include "tools/kelpo-pack/value_syntax.h"

#include <limits>

namespace kelpo::packager {

namespace fs = std::filesystem;
namespace flags = pack::settings_flags;
using pack::format_hot_key;
using pack::HotKey;
using pack::LogFont;
using pack::PackagerBlock;
using pack::PackagerData;
using pack::parse_hot_key;
using pack::SettingsRecord;

namespace {

using R = SettingsRecord;

// The index is a template parameter, so each instance is a plain function that fits KeySpec's
// function pointer, just as the capture-less lambdas below convert to it.
template <int I> Field app_text(R& r) {
    return &r.app_texts[I];
}

} // namespace

// Every entry needs a capture-less lambda or plain function, because KeySpec stores a raw function
// pointer and a capturing lambda would not convert.
const std::vector<KeySpec<R>>& settings_keys() {
    static const std::vector<KeySpec<R>> keys = {
        {"appName", app_text<0>},
        {"appText1", app_text<1>},
        {"companyName", app_text<2>},
        {"copyright", app_text<3>},
        {"appText4", app_text<4>},
        {"appText5", app_text<5>},
        {"version", app_text<6>},
        {"windowShape", [](R& r) -> Field { return &r.window_shape; }},
        {"borderStyle", [](R& r) -> Field { return WordField{&r.border_style}; }},
        {"borderIcons", [](R& r) -> Field { return WordField{&r.border_icons}; }},
        {"scaleMode", [](R& r) -> Field { return WordField{&r.scale_mode}; }},
        {"shapeSource", [](R& r) -> Field { return &r.shape_source; }},
        {"caption", [](R& r) -> Field { return &r.caption; }},
        {"windowSize", [](R& r) -> Field { return &r.window_size; }},
        {"width", [](R& r) -> Field { return &r.width; }},
        {"height", [](R& r) -> Field { return &r.height; }},
        {"pos", [](R& r) -> Field { return &r.pos; }},
        {"x", [](R& r) -> Field { return &r.x; }},
        {"y", [](R& r) -> Field { return &r.y; }},
        {"bKeepRatio", [](R& r) -> Field { return BoolField{&r.keep_ratio}; }},
        {"lBtnClk", [](R& r) -> Field { return &r.lbtn_clk; }},
        {"rBtnClk", [](R& r) -> Field { return &r.rbtn_clk; }},
        {"keyPress", [](R& r) -> Field { return WordField{&r.key_press}; }},
        {"exitKeys", [](R& r) -> Field { return WordField{&r.exit_keys}; }},
        {"interactionFlags", [](R& r) -> Field { return WordField{&r.interaction}; }},
        {"bDisableAltTab",
         [](R& r) -> Field {
             // Changes only the kDisableAltTab bit of the interaction word that interactionFlags
             // also sets, which is why the entry is marked as an alias.
             return FlagField{&r.interaction, flags::kDisableAltTab};
         },
         true},
        {"bDisableCursor",
         [](R& r) -> Field {
             return FlagField{&r.interaction, flags::kDisableCursor};
         },
         true},
        {"bDisableScr",
         [](R& r) -> Field {
             return FlagField{&r.interaction, flags::kDisableScr};
         },
         true},
        {"hotKey",
         [](R& r) -> Field {
             // Sets both code and modifiers from one text; hotKeyCode and hotKeyModifiers write
             // the same two fields separately.
             return HotKeyField{&r.hot_key_code, &r.hot_key_mods};
         },
         true},
        {"hotKeyCode", [](R& r) -> Field { return &r.hot_key_code; }},
        {"hotKeyModifiers", [](R& r) -> Field { return &r.hot_key_mods; }},
        {"extendContextMenu", [](R& r) -> Field { return WordField{&r.context_menu}; }},
        {"bAllowExtendContextMenu",
         [](R& r) -> Field {
             // Inverted because the stored bit means the menu may not be extended. So "true"
             // clears kMenuNoExtend and "false" sets it: with value true, true != inverted(true)
             // is false, and the mask is cleared.
             return FlagField{&r.context_menu, flags::kMenuNoExtend, true};
         },
         true},
        {"behaviourFlags", [](R& r) -> Field { return WordField{&r.behaviour}; }},
        {"bAutoPlay",
         [](R& r) -> Field {
             return FlagField{&r.behaviour, flags::kAutoPlay};
         },
         true},
        {"bUseAppIconInTray",
         [](R& r) -> Field {
             return FlagField{&r.behaviour, flags::kTrayAppIcon};
         },
         true},
        {"bStartMinimized",
         [](R& r) -> Field {
             return FlagField{&r.behaviour, flags::kStartMinimized};
         },
         true},
        {"bAlwaysOnTop",
         [](R& r) -> Field {
             return FlagField{&r.behaviour, flags::kAlwaysOnTop};
         },
         true},
        {"bShowInSystemTray",
         [](R& r) -> Field {
             return FlagField{&r.behaviour, flags::kShowInTray};
         },
         true},
        {"miscFlags", [](R& r) -> Field { return WordField{&r.misc}; }},
        {"bCustomBackground",
         [](R& r) -> Field {
             return FlagField{&r.misc, flags::kCustomBackground};
         },
         true},
        {"bAboutAsSplash",
         [](R& r) -> Field {
             return FlagField{&r.misc, flags::kAboutAsSplash};
         },
         true},
        {"bMute",
         [](R& r) -> Field {
             return FlagField{&r.misc, flags::kMute};
         },
         true},
        {"bUseHelpFile",
         [](R& r) -> Field {
             return FlagField{&r.misc, flags::kUseHelpFile};
         },
         true},
        {"backgroundColor", [](R& r) -> Field { return ColourField{&r.background}; }},
        {"helpFile", [](R& r) -> Field { return FileField{&r.help_file}; }},
        {"link1Caption", [](R& r) -> Field { return &r.link1_caption; }},
        {"link1Target", [](R& r) -> Field { return &r.link1_target; }},
        {"link2Caption", [](R& r) -> Field { return &r.link2_caption; }},
        {"link2Target", [](R& r) -> Field { return &r.link2_target; }},
        {"link1Color", [](R& r) -> Field { return ColourField{&r.link1_color}; }},
        {"link2Color", [](R& r) -> Field { return ColourField{&r.link2_color}; }},
        {"aboutFlags", [](R& r) -> Field { return WordField{&r.about_flags}; }},
        {"bAboutPlaysMovie",
         [](R& r) -> Field {
             return FlagField{&r.about_flags, flags::kAboutPlaysMovie};
         },
         true},
        {"bAboutShowsPicture",
         [](R& r) -> Field {
             return FlagField{&r.about_flags, flags::kAboutShowsPicture};
         },
         true},
        {"bAboutPictureTransparent",
         [](R& r) -> Field {
             return FlagField{&r.about_flags, flags::kAboutPictureTransparent};
         },
         true},
        {"reserved42", [](R& r) -> Field { return &r.reserved42; }},
        {"aboutPicture", [](R& r) -> Field { return FileField{&r.about_picture}; }},
        {"reserved44", [](R& r) -> Field { return &r.reserved44; }},
    };
    // Returned by reference to the static, so callers may keep the reference for the life of the
    // program.
    return keys;
}

// Keys for the font record; every entry is a direct pointer, so values go through the plain
// integer, byte and text overloads.
const std::vector<KeySpec<LogFont>>& font_keys() {
    using F = LogFont;
    static const std::vector<KeySpec<F>> keys = {
        {"height", [](F& f) -> Field { return &f.height; }},
        {"width", [](F& f) -> Field { return &f.width; }},
        {"escapement", [](F& f) -> Field { return &f.escapement; }},
        {"orientation", [](F& f) -> Field { return &f.orientation; }},
        {"weight", [](F& f) -> Field { return &f.weight; }},
        {"italic", [](F& f) -> Field { return &f.italic; }},
        {"underline", [](F& f) -> Field { return &f.underline; }},
        {"strikeOut", [](F& f) -> Field { return &f.strike_out; }},
        {"charSet", [](F& f) -> Field { return &f.char_set; }},
        {"outPrecision", [](F& f) -> Field { return &f.out_precision; }},
        {"clipPrecision", [](F& f) -> Field { return &f.clip_precision; }},
        {"quality", [](F& f) -> Field { return &f.quality; }},
        {"pitchAndFamily", [](F& f) -> Field { return &f.pitch_and_family; }},
        {"faceName", [](F& f) -> Field { return &f.face_name; }},
    };
    return keys;
}

// The body is written and printed as hexadecimal bytes, and the text as a fixed-size string.
const std::vector<KeySpec<PackagerBlock>>& packager_block_keys() {
    using B = PackagerBlock;
    static const std::vector<KeySpec<B>> keys = {
        {"body", [](B& b) -> Field { return BytesField{&b.body}; }},
        {"text", [](B& b) -> Field { return &b.text; }},
    };
    return keys;
}

// Only timeStamp needs a wrapper type, so that it is parsed and printed as a date and time rather
// than as raw bytes.
const std::vector<KeySpec<PackagerData>>& packager_data_keys() {
    using D = PackagerData;
    static const std::vector<KeySpec<D>> keys = {
        {"value1", [](D& d) -> Field { return &d.value1; }},
        {"text1", [](D& d) -> Field { return &d.text1; }},
        {"value2", [](D& d) -> Field { return &d.value2; }},
        {"timeStamp", [](D& d) -> Field { return TimeField{&d.time_stamp}; }},
        {"value3", [](D& d) -> Field { return &d.value3; }},
        {"text2", [](D& d) -> Field { return &d.text2; }},
        {"short1", [](D& d) -> Field { return &d.short1; }},
        {"short2", [](D& d) -> Field { return &d.short2; }},
    };
    return keys;
}

namespace {

// Accepts values from T's minimum up to the unsigned maximum of the same width. For int32_t that
// is -2147483648 to 4294967295, and for int16_t it is -32768 to 65535. An absent value means the
// text did not parse.
template <typename T> std::string set_integer(T* out, std::optional<int64_t> v) {
    // Words may be written as unsigned bit patterns (0xFFFFFFFF); other values must fit.
    using U = std::make_unsigned_t<T>;
    if (!v) return "expected an integer";
    // The check is done in int64_t, so both limits are exact. For int16_t, 65536 fails and 65535
    // passes.
    if (*v < std::numeric_limits<T>::min() ||
        *v > static_cast<int64_t>(std::numeric_limits<U>::max())) {
        return "out of range";
    }
    *out = static_cast<T>(static_cast<U>(*v));
    return {};
}

// Visitor that writes value into whichever field the Field holds. It returns an empty string on
// success or an error text otherwise, and it leaves the field untouched on every error path.
// base_dir is held by reference, so an Applier must not outlive the path it was built from;
// apply_field uses it only within one call.
struct Applier {
    std::string_view value;
    const fs::path& base_dir;

    // Takes any length, and even an empty value leaves the text set, which Formatter then prints
    // as "" rather than nothing.
    std::string operator()(pack::OwnedText* t) const {
        *t = std::string(value);
        return {};
    }
    std::string operator()(std::string* t) const {
        // cut_fixed_text returns a shorter view when the text does not fit the fixed field, so any
        // difference means the value is too long.
        if (pack::cut_fixed_text(value) != value) {
            return "too long (at most " + std::to_string(pack::kFixedTextBytes - 1) + " bytes)";
        }
        *t = std::string(value);
        return {};
    }
    std::string operator()(int32_t* v) const { return set_integer(v, parse_integer(value)); }
    std::string operator()(int16_t* v) const { return set_integer(v, parse_integer(value)); }
    // No bit-pattern wrap here, unlike set_integer: -1 and 256 are both rejected.
    std::string operator()(uint8_t* v) const {
        auto n = parse_integer(value);
        if (!n || *n < 0 || *n > 255) return "expected an integer from 0 to 255";
        *v = static_cast<uint8_t>(*n);
        return {};
    }
    std::string operator()(WordField f) const { return set_integer(f.word, parse_integer(value)); }
    // Only the masked bits change, and the rest of the word is kept. A bit is set when the parsed
    // boolean differs from inverted and cleared otherwise.
    std::string operator()(FlagField f) const {
        auto b = parse_bool(value);
        if (!b) return "expected true or false";
        if (*b != f.inverted)
            *f.word |= f.mask;
        else
            *f.word &= ~f.mask;
        return {};
    }
    // Stores exactly 1 or 0 in the whole 32-bit word.
    std::string operator()(BoolField f) const {
        auto b = parse_bool(value);
        if (!b) return "expected true or false";
        *f.value = *b ? 1 : 0;
        return {};
    }
    // parse_colour has already turned #RRGGBB into its stored byte order, so only the range check
    // of set_integer remains.
    std::string operator()(ColourField f) const {
        return set_integer(f.value, parse_colour(value));
    }
    // An empty value clears the path instead of failing. Any other value must name an existing
    // regular file under base_dir, and an absolute value replaces base_dir under path division.
    // The error_code overloads report failure through the return value instead of throwing.
    std::string operator()(FileField f) const {
        if (value.empty()) {
            f.path->clear();
            return {};
        }
        fs::path path = base_dir / fs::path(std::string(value));
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return "no such file: " + path.string();
        *f.path = fs::absolute(path, ec).lexically_normal().string();
        return {};
    }
    // There is no error case here: whatever parse_hot_key returns for the text is stored.
    std::string operator()(HotKeyField f) const {
        HotKey key = parse_hot_key(value);
        *f.code = key.code;
        *f.modifiers = key.modifiers;
        return {};
    }
    // Both "now" and explicit times end up in the record's 16-byte encoded form.
    std::string operator()(TimeField f) const {
        auto t = parse_time(value);
        if (!t) return "expected \"now\" or YYYY-MM-DD HH:MM:SS[.mmm]";
        *f.stamp = pack::encode_system_time(*t);
        return {};
    }
    // Replaces the whole byte vector, so a shorter value drops the old tail.
    std::string operator()(BytesField f) const {
        auto bytes = parse_bytes(value);
        if (!bytes) return "expected hexadecimal bytes";
        *f.bytes = std::move(*bytes);
        return {};
    }
};

// Prints each field in a form that Applier accepts back. Words and colours print as unsigned hex,
// so -1 prints 0xFFFFFFFF. Colours print as an integer, not as #RRGGBB. Files print only their
// name, so reading a dump back resolves that name against the new base directory.
struct Formatter {
    // An unset text prints nothing, while a set but empty text prints "".
    std::string operator()(pack::OwnedText* t) const { return t->has_value() ? quote(**t) : ""; }
    std::string operator()(std::string* t) const { return quote(*t); }
    std::string operator()(int32_t* v) const { return std::to_string(*v); }
    std::string operator()(int16_t* v) const { return std::to_string(*v); }
    std::string operator()(uint8_t* v) const { return std::to_string(*v); }
    std::string operator()(WordField f) const { return hex_word(*f.word); }
    // With inverted set, a clear bit reads as "true": (0 != 0) != true.
    std::string operator()(FlagField f) const {
        return ((*f.word & f.mask) != 0) != f.inverted ? "true" : "false";
    }
    std::string operator()(BoolField f) const { return *f.value ? "true" : "false"; }
    std::string operator()(ColourField f) const { return hex_word(*f.value); }
    std::string operator()(FileField f) const {
        return f.path->empty() ? "" : quote(fs::path(*f.path).filename().string());
    }
    std::string operator()(HotKeyField f) const {
        return quote(format_hot_key({*f.code, *f.modifiers}));
    }
    std::string operator()(TimeField f) const {
        return format_time(pack::decode_system_time(*f.stamp));
    }
    std::string operator()(BytesField f) const { return hex_bytes(*f.bytes); }
};

} // namespace

std::string apply_field(const Field& field, std::string_view value, const fs::path& base_dir) {
    return std::visit(Applier{value, base_dir}, field);
}

std::string format_field(const Field& field) {
    return std::visit(Formatter{}, field);
}

// The record every description starts from. Keys that a description leaves out keep these values.
SettingsRecord default_settings() {
    SettingsRecord r;
    r.border_style = 0x10;  // $BSSINGLE
    r.border_icons = 0x111; // $BIMAXIMIZE | $BIMINIMIZE | $BISYSTEMMENU
    r.scale_mode = 0x1;     // $SMSHOWALL
    r.pos = 4;              // $ASSCREENCENTER
    r.key_press = 0x1;      // $KPSEND
    r.context_menu = flags::kMenuConfig | flags::kMenuFlashPlayer | flags::kMenuAbout;
    r.behaviour = flags::kAutoPlay;
    r.link1_color = 0x00FF0000; // blue
    r.link2_color = 0x00FF0000;
    // An empty packager block, so a record without packager keys still holds one.
    r.packager_block = pack::make_packager_block({}, std::string());
    // current_time uses SOURCE_DATE_EPOCH when it is set, so two runs with the same value produce
    // the same stamp.
    r.packager_data.time_stamp = pack::encode_system_time(current_time());
    return r;
}

} // namespace kelpo::packager
