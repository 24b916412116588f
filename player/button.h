// Buttons (DefineButton, DefineButton2): the characters each state shows, the actions the
// pointer's transitions and key presses start, and the state machine the pointer drives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "player/render_list.h"

namespace kelpo::player {

// The state flags of a button record.
namespace button_state {
enum : uint8_t { Up = 0x01, Over = 0x02, Down = 0x04, HitTest = 0x08 };
}

// Pointer transitions as DefineButton2's condition word numbers them (low bit first).
namespace button_condition {
enum : uint16_t {
    IdleToOverUp = 0x001,
    OverUpToIdle = 0x002,
    OverUpToOverDown = 0x004,
    OverDownToOverUp = 0x008,
    OverDownToOutDown = 0x010,
    OutDownToOverDown = 0x020,
    OutDownToIdle = 0x040,
    IdleToOverDown = 0x080,
    OverDownToIdle = 0x100,
};
}

struct ButtonRecord {
    uint8_t states = 0;
    uint16_t character = 0;
    int depth = 0;
    Matrix matrix;
    ColorTransform color;
    uint8_t blend_mode = 0;
};

// Actions for a set of transitions, or for a key (its key-press code, 0 = none). The bytes
// point into the definition's body.
struct ButtonAction {
    uint16_t conditions = 0;
    uint8_t key = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

struct ButtonDefinition {
    std::vector<ButtonRecord> records;
    std::vector<ButtonAction> actions;
    bool track_as_menu = false;
};

bool is_button_tag(uint16_t tag_code);

// Reads a DefineButton or DefineButton2 body; nothing when it is not one. A record list or
// action list cut short keeps what was whole.
std::optional<ButtonDefinition> read_button(const Definition& definition);

// The items a state shows (by depth, lowest first).
std::vector<RenderItem> button_state_items(const ButtonDefinition& button, uint8_t state);

// Where the pointer stands with respect to a button (or a clip that handles the pointer).
enum class PointerPhase : uint8_t { Idle, OverUp, OverDown, OutDown };

// The state a phase shows: OutDown looks like Over, as the pointer left while pressed.
uint8_t shown_state(PointerPhase phase);

// The key-press code of DefineButton2 for a Windows virtual key and the character it typed;
// 0 when the key has none.
int button_key_code(int virtual_key, char32_t character);

} // namespace kelpo::player
