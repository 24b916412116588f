// Virtual-key codes to and from Qt keys.
#pragma once

#include <Qt>

namespace kelpo::projector::win {

// The virtual-key code of a Qt key (keypad digits and operators give the VK_NUMPAD* codes);
// 0 for a key that has none.
int vk_from_qt_key(int qt_key, Qt::KeyboardModifiers modifiers = {});

// The Qt key of a virtual-key code, with Qt::KeypadModifier in `keypad` for the numeric pad;
// Qt::Key_unknown for a code that names no key.
int qt_key_from_vk(int vk, bool* keypad = nullptr);

} // namespace kelpo::projector::win
