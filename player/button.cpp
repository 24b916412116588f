/*
 * Parses DefineButton and DefineButton2 bodies into state records and action blocks, picks the
 * records a state shows, and maps pointer phases and keys into button terms. read_button skips the
 * id and reads the version 2 header, then calls read_records. After that it takes either the rest
 * of the body as one release action (version 1) or the condition list at the action offset through
 * read_conditions (version 2). Action byte spans point into the definition's body, so that body
 * must outlive the ButtonDefinition. The records are then stably sorted by depth, so records at
 * equal depth keep their file order.
 */
#include "player/button.h"

#include <algorithm>

#include "player/bit_reader.h"
#include "player/movie.h"
#include "player/place_record.h"

namespace kelpo::player {
namespace {

// Skips a FILTERLIST (the filters are not drawn); false when it runs past the body.
bool skip_filters(BitReader& in) {
    // The count is one byte, so a list holds at most 255 filters; the loop also stops as soon as
    // the reader has overrun.
    int count = in.u8();
    for (int i = 0; i < count && !in.overrun(); ++i) {
        // Each case skips the filter's bytes after its one-byte id. An unknown id leaves no way to
        // find the next filter, so the whole list fails.
        switch (in.u8()) {
        case 0: in.skip(23); break; // drop shadow
        case 1: in.skip(9); break;  // blur
        case 2: in.skip(15); break; // glow
        case 3: in.skip(27); break; // bevel
        case 4:                     // gradient glow
        case 7: {                   // gradient bevel
            int colours = in.u8();
            // Variable filters add 5 bytes per colour (or 4 per matrix cell) to a fixed part; e.g.
            // 3 colours skip 3*5+19 = 34 bytes.
            in.skip(size_t(colours) * 5 + 19);
            break;
        }
        case 5: { // convolution
            int columns = in.u8(), rows = in.u8();
            in.skip(size_t(columns) * size_t(rows) * 4 + 13);
            break;
        }
        case 6: in.skip(80); break; // colour matrix
        default: return false;
        }
    }
    // A skip past the end only marks the reader as overrun instead of failing inside the loop, so
    // that case is caught here.
    return !in.overrun();
}

// Records up to the end flag; false when the list is cut short or cannot be read.
bool read_records(BitReader& in, bool version2, std::vector<ButtonRecord>& out) {
    while (true) {
        // The overrun check must come first: u8 also yields 0 past the end, which would otherwise
        // look like a proper end-of-list flag.
        uint8_t flags = in.u8();
        if (in.overrun()) return false;
        if (flags == 0) return true;
        ButtonRecord record;
        // The low four bits are the Up, Over, Down and HitTest flags. Bit 0x10 announces a filter
        // list and 0x20 a blend mode, and both are read only for DefineButton2.
        record.states = flags & 0x0F;
        record.character = in.u16();
        record.depth = in.u16();
        record.matrix = read_matrix(in);
        if (version2) {
            record.color = read_color_transform(in, true);
            if ((flags & 0x10) && !skip_filters(in)) return false;
            if (flags & 0x20) record.blend_mode = in.u8();
        }
        // A record cut short by the end of the body is dropped, and false tells the caller the
        // list was not whole.
        if (in.overrun()) return false;
        out.push_back(record);
    }
}

// Each block holds a 16-bit size to the next block (0 marks the last one) and a word with the
// transition flags in its low 9 bits and the key code in its top 7. A size smaller than the 4-byte
// header or reaching past `end` stops the list and keeps the blocks already read. E.g. size 10
// gives 6 bytes of code, and skipping them lands on the next block.
void read_conditions(BitReader& in, const uint8_t* end, std::vector<ButtonAction>& out) {
    while (!in.overrun() && in.remaining() >= 4) {
        const uint8_t* start = in.here();
        uint16_t size = in.u16();
        uint16_t word = in.u16();
        // The last block has no size of its own, so its code runs to the end of the definition's
        // body.
        size_t length = size == 0 ? size_t(end - in.here()) : size_t(size);
        if (size != 0 && (length < 4 || length > size_t(end - start))) return;
        const uint8_t* bytes = in.here();
        size_t code_size = size == 0 ? length : length - 4;
        out.push_back(ButtonAction{uint16_t(word & 0x1FF), uint8_t(word >> 9), bytes, code_size});
        if (size == 0) return;
        in.skip(code_size);
    }
}

} // namespace

bool is_button_tag(uint16_t tag_code) {
    return tag_code == tag::DefineButton || tag_code == tag::DefineButton2;
}

std::optional<ButtonDefinition> read_button(const Definition& definition) {
    if (!is_button_tag(definition.tag_code)) return std::nullopt;
    bool version2 = definition.tag_code == tag::DefineButton2;
    const uint8_t* data = definition.body.data();
    const uint8_t* end = data + definition.body.size();
    BitReader in(data, definition.body.size());
    ButtonDefinition button;
    // The id is read only to move past it.
    in.u16(); // character id
    size_t action_offset = 0;
    if (version2) {
        button.track_as_menu = in.u8() & 0x01;
        // The offset counts from the offset field itself. E.g. a field at byte 3 holding 40 puts
        // the first condition at byte 43; a zero offset means there are no actions.
        size_t field = in.position();
        uint16_t offset = in.u16();
        if (offset != 0) action_offset = field + offset;
    }
    if (in.overrun()) return std::nullopt;
    // Records are read even if the list is cut short; `whole` only decides whether version 1
    // actions follow them.
    bool whole = read_records(in, version2, button.records);
    if (!version2) {
        // One block of actions, run on release.
        if (whole && in.remaining() > 0)
            button.actions.push_back(
                ButtonAction{button_condition::OverDownToOverUp, 0, in.here(), in.remaining()});
    } else if (action_offset != 0 && action_offset < definition.body.size()) {
        // A separate reader starts at the condition list, so its position does not depend on where
        // the record list stopped.
        BitReader actions(data + action_offset, definition.body.size() - action_offset);
        read_conditions(actions, end, button.actions);
    }
    std::stable_sort(
        button.records.begin(), button.records.end(),
        [](const ButtonRecord& a, const ButtonRecord& b) { return a.depth < b.depth; });
    return button;
}

std::vector<RenderItem> button_state_items(const ButtonDefinition& button, uint8_t state) {
    std::vector<RenderItem> items;
    for (const ButtonRecord& record : button.records) {
        // `state` is tested as a mask, so a record shown in several states matches any of them,
        // and passing several flags selects records in any of those states.
        if (!(record.states & state)) continue;
        RenderItem item;
        item.character_id = record.character;
        item.depth = record.depth;
        item.matrix = record.matrix;
        item.color = record.color;
        item.blend_mode = record.blend_mode;
        items.push_back(std::move(item));
    }
    return items;
}

uint8_t shown_state(PointerPhase phase) {
    switch (phase) {
    case PointerPhase::Idle: return button_state::Up;
    case PointerPhase::OverUp:
    case PointerPhase::OutDown: return button_state::Over;
    case PointerPhase::OverDown: return button_state::Down;
    }
    // This is reached only for a value outside the four phases, and it falls back to Up.
    return button_state::Up;
}

int button_key_code(int virtual_key, char32_t character) {
    struct Special {
        int virtual_key, code;
    };
    static constexpr Special specials[] = {
        {37, 1},  {39, 2},  {36, 3},  {35, 4},  {45, 5},  {46, 6}, {8, 8},
        {13, 13}, {38, 14}, {40, 15}, {33, 16}, {34, 17}, {9, 18}, {27, 19},
    };
    // Listed virtual keys map to their fixed codes first. Otherwise a printable ASCII character
    // (32 to 126) is its own code, and anything else, including non-ASCII characters, gets 0.
    for (const Special& s : specials)
        if (s.virtual_key == virtual_key) return s.code;
    if (character >= 32 && character <= 126) return int(character);
    return 0;
}

} // namespace kelpo::player
