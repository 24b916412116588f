// Input: the pointer's way to buttons and to clips that act as buttons, mouse and key events
// for clip events and listeners.
#include <algorithm>

#include "player/hit_test.h"
#include "player/player.h"
#include "player/render/records.h"

namespace kelpo::player {
namespace {

// What a transition means to a clip that acts as a button: its clip event and handler.
struct ClipTransition {
    // Compared exactly with the condition passed to pointer_transition, so an entry fires for one
    // transition only.
    uint16_t condition;
    // Tested with & against each ClipAction's events; any overlap queues that action.
    uint32_t event;
    const char* handler;
};
// Each condition appears once, so at most one entry matches. IdleToOverDown and OverDownToIdle, a
// held pointer entering or leaving a menu-tracked clip, reuse the DragOver and DragOut events.
constexpr ClipTransition clip_transitions[] = {
    {button_condition::IdleToOverUp, clip_event::RollOver, "onRollOver"},
    {button_condition::OverUpToIdle, clip_event::RollOut, "onRollOut"},
    {button_condition::OverUpToOverDown, clip_event::Press, "onPress"},
    {button_condition::OverDownToOverUp, clip_event::Release, "onRelease"},
    {button_condition::OverDownToOutDown, clip_event::DragOut, "onDragOut"},
    {button_condition::OutDownToOverDown, clip_event::DragOver, "onDragOver"},
    {button_condition::OutDownToIdle, clip_event::ReleaseOutside, "onReleaseOutside"},
    {button_condition::IdleToOverDown, clip_event::DragOver, "onDragOver"},
    {button_condition::OverDownToIdle, clip_event::DragOut, "onDragOut"},
};

// A sprite with a script object counts as button-like when it has a handler under any of these
// names.
constexpr const char* pointer_handlers[] = {"onPress",    "onRelease", "onReleaseOutside",
                                            "onRollOver", "onRollOut", "onDragOver",
                                            "onDragOut"};

// Every clip of a tree, children before their parent (the order of enterFrame).
void collect(MovieClip* clip, std::vector<MovieClip*>& out) {
    // Recursing before the push puts descendants ahead of ancestors: for a root with child A
    // holding B, the order is B, A, root.
    for (MovieClip* child : clip->children_in_order()) collect(child, out);
    out.push_back(clip);
}

} // namespace

// ------------------------------------------------------------------------ MovieClip

std::vector<MovieClip*> MovieClip::children_in_order() const {
    // Removed children are dropped; callers take the last entry as topmost.
    std::vector<MovieClip*> out;
    for (const auto& [depth, c] : children_)
        if (!c->removed_) out.push_back(c.get());
    return out;
}

QTransform MovieClip::parent_to_stage() const {
    QTransform t;
    // QTransform maps row vectors (p * T), so the point runs through the nearest parent first,
    // then outward; the clip's own matrix is left out.
    for (const MovieClip* c = parent_; c; c = c->parent_) t = t * render::to_qtransform(c->matrix_);
    return t;
}

bool MovieClip::handles_pointer() const {
    if (!is_sprite()) return false;
    for (const ClipAction& a : clip_actions_)
        if (a.events & clip_event::Pointer) return true;
    // Handlers are looked up only when a script object exists.
    if (!script_object) return false;
    for (const char* name : pointer_handlers)
        if (player_.has_handler(const_cast<MovieClip*>(this), name)) return true;
    return false;
}

bool MovieClip::hit(QPointF point) const {
    if (!visible_) return false;
    const Dictionary& dictionary = *movie_->dictionary;
    QTransform to_stage = parent_to_stage();
    // For a button, the children are swapped for its HitTest state, so the hit area decides rather
    // than what is drawn.
    if (!button_) return hit_test(dictionary, render_item(), to_stage, point);
    RenderItem area = render_item();
    area.children = button_state_items(*button_, button_state::HitTest);
    return hit_test(dictionary, area, to_stage, point);
}

// A button runs its condition actions on its parent; a clip its clip actions. Both call the
// handler scripts set on them (onPress ...).
void MovieClip::pointer_transition(PointerPhase phase, uint16_t condition) {
    // The button is redrawn only when its phase actually changes.
    if (button_ && phase != phase_) {
        phase_ = phase;
        show_button_state();
    }
    phase_ = phase;
    // Condition bits are matched with &, so an action listing several conditions runs on any of
    // them; a button with no parent runs none.
    if (button_ && parent_) {
        for (const ButtonAction& a : button_->actions)
            if (a.conditions & condition) player_.queue_actions(parent_, a.bytes, a.size);
    }
    for (const ClipTransition& t : clip_transitions) {
        if (t.condition != condition) continue;
        for (const ClipAction& a : clip_actions_)
            if (a.events & t.event) player_.queue_actions(this, a.bytes, a.size);
        // Queued after the clip actions, so those run first.
        if (player_.has_handler(this, t.handler)) player_.queue_event(this, t.handler);
    }
}

void MovieClip::fire_key_press(int code) {
    if (button_ && parent_) {
        // A key of 0 marks an action with no key condition and never matches.
        for (const ButtonAction& a : button_->actions)
            if (a.key != 0 && a.key == code) player_.queue_actions(parent_, a.bytes, a.size);
    }
    for (const ClipAction& a : clip_actions_)
        if ((a.events & clip_event::KeyPress) && a.key == code)
            player_.queue_actions(this, a.bytes, a.size);
}

// ------------------------------------------------------------------------ Player

bool Player::pointer_over_button() const {
    // While a press is held, only the pressed clip counts, and only while the pointer is over it.
    if (pressed_on_) return pressed_on_->pointer_phase() == PointerPhase::OverDown;
    return hovered_ != nullptr && !hovered_->removed();
}

void Player::clip_destroyed(MovieClip* clip) {
    if (hovered_ == clip) hovered_ = nullptr;
    if (pressed_on_ == clip) pressed_on_ = nullptr;
}

// Scripts switch a button or clip off with `enabled = false`.
bool Player::enabled(MovieClip* clip) {
    // With no script object or machine, the clip counts as enabled; so does an undefined
    // `enabled`, or a throw or abort while it is read.
    if (!clip->script_object || !machine_) return true;
    actions::Value object =
        actions::Value::from(static_cast<actions::Object*>(clip->script_object));
    try {
        actions::Value value = machine_->get_member(object, "enabled");
        return value.is_undefined() || machine_->to_boolean(value);
    } catch (const actions::ScriptThrow&) {
    } catch (const actions::ActionAbort&) {
    }
    return true;
}

// The topmost button, or clip that acts as one, under the point. A clip that takes the
// pointer takes it for everything inside it.
MovieClip* Player::pointer_target(MovieClip* clip, QPointF point) {
    std::vector<MovieClip*> children = clip->children_in_order();
    // Last child first, so the topmost candidate wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        MovieClip* c = *it;
        // A hidden or disabled clip, or one with clip_depth_ above zero, is skipped along with
        // everything inside it.
        if (!c->visible_ || c->clip_depth_ > 0 || !enabled(c)) continue;
        // A button-like clip is tested whole and never searched inside; on a miss the search goes
        // on with lower siblings. Other sprites are searched recursively.
        if (c->is_button() || c->handles_pointer()) {
            if (c->hit(point)) return c;
        } else if (c->is_sprite()) {
            if (MovieClip* inner = pointer_target(c, point)) return inner;
        }
    }
    return nullptr;
}

// Brings the pointer phases up to date with where the pointer is now.
void Player::update_pointer() {
    // Removed clips are dropped without any roll-out.
    if (hovered_ && hovered_->removed()) hovered_ = nullptr;
    if (pressed_on_ && pressed_on_->removed()) pressed_on_ = nullptr;
    // Pointer coordinates are scaled by 20 before testing: (10, 5) tests (200, 100).
    QPointF point(mouse_x_ * 20, mouse_y_ * 20);
    MovieClip* over = nullptr;
    // The first target found, starting from the last level, ends the search.
    for (auto it = levels_.rbegin(); it != levels_.rend() && !over; ++it)
        over = pointer_target(it->second.get(), point);
    // While a press is held, no other clip rolls over; the pressed clip switches only when the
    // pointer crosses its edge.
    if (pressed_on_) { // a pressed push button follows the pointer alone
        PointerPhase phase = pressed_on_->pointer_phase();
        if (over == pressed_on_ && phase == PointerPhase::OutDown)
            pressed_on_->pointer_transition(PointerPhase::OverDown,
                                            button_condition::OutDownToOverDown);
        else if (over != pressed_on_ && phase == PointerPhase::OverDown)
            pressed_on_->pointer_transition(PointerPhase::OutDown,
                                            button_condition::OverDownToOutDown);
        return;
    }
    if (over == hovered_) return;
    if (hovered_) {
        // A clip left while held down (menu-tracked) gets DragOut; otherwise it gets a plain
        // roll-out.
        if (hovered_->pointer_phase() == PointerPhase::OverDown)
            hovered_->pointer_transition(PointerPhase::Idle, button_condition::OverDownToIdle);
        else
            hovered_->pointer_transition(PointerPhase::Idle, button_condition::OverUpToIdle);
        hovered_ = nullptr;
    }
    if (!over) return;
    // With the button up, any target rolls over. While it is down, only a track_as_menu target is
    // taken, entering OverDown with DragOver; others stay unhovered.
    if (!mouse_down_) {
        hovered_ = over;
        over->pointer_transition(PointerPhase::OverUp, button_condition::IdleToOverUp);
    } else if (over->track_as_menu()) { // menus take a pointer pressed elsewhere
        hovered_ = over;
        over->pointer_transition(PointerPhase::OverDown, button_condition::IdleToOverDown);
    }
}

// Clip events and script handlers of every clip, for events that do not depend on where
// the pointer is (mouse and key events).
void Player::clip_events(uint32_t event, const char* handler) {
    std::vector<MovieClip*> clips;
    // All clips are gathered before anything is queued, so the queue follows children-first order.
    for (auto& [number, level] : levels_) collect(level.get(), clips);
    for (MovieClip* clip : clips) {
        if (!clip->is_sprite()) continue;
        for (const ClipAction& a : clip->clip_actions_)
            if (a.events & event) queue_actions(clip, a.bytes, a.size);
        // A null handler, as key events pass, queues clip actions only.
        if (handler && has_handler(clip, handler)) queue_event(clip, handler);
    }
}

void Player::pointer_move(double x, double y) {
    set_mouse(x, y);
    pointer_known_ = true;
    // Mouse state is kept even with no movie; events are queued only with a root, and run after
    // the pointer transitions.
    if (!root()) return;
    clip_events(clip_event::MouseMove, "onMouseMove");
    queue_broadcast("Mouse", "onMouseMove");
    update_pointer();
    run_queue();
}

void Player::pointer_down(double x, double y) {
    set_mouse(x, y);
    pointer_known_ = true;
    // Set before update_pointer, so a newly reached target is hovered only if it tracks as a menu.
    mouse_down_ = true;
    if (!root()) return;
    clip_events(clip_event::MouseDown, "onMouseDown");
    queue_broadcast("Mouse", "onMouseDown");
    update_pointer();
    // A hovered clip already in OverDown, a menu entered while held, gets no second press.
    if (hovered_ && hovered_->pointer_phase() == PointerPhase::OverUp) {
        hovered_->pointer_transition(PointerPhase::OverDown, button_condition::OverUpToOverDown);
        // Menu-tracked clips are not recorded as pressed, so the release goes to whichever is
        // under the pointer.
        if (!hovered_->track_as_menu()) pressed_on_ = hovered_;
    }
    run_queue();
}

void Player::pointer_up(double x, double y) {
    set_mouse(x, y);
    pointer_known_ = true;
    if (!root()) {
        // Released even with no movie, so a later press starts fresh.
        mouse_down_ = false;
        return;
    }
    clip_events(clip_event::MouseUp, "onMouseUp");
    queue_broadcast("Mouse", "onMouseUp");
    update_pointer(); // a held press follows the pointer to where it was let go
    mouse_down_ = false;
    if (MovieClip* pressed = pressed_on_) {
        // Cleared before the transitions, so the second update_pointer sees no held press.
        pressed_on_ = nullptr;
        // Let go over the pressed clip: Release, and it becomes hovered. Let go outside it:
        // ReleaseOutside and Idle.
        if (pressed->pointer_phase() == PointerPhase::OverDown) {
            pressed->pointer_transition(PointerPhase::OverUp, button_condition::OverDownToOverUp);
            hovered_ = pressed;
        } else {
            pressed->pointer_transition(PointerPhase::Idle, button_condition::OutDownToIdle);
            // hovered_ kept the pressed clip while update_pointer returned early; clearing it lets
            // the second pass roll over what is now under the pointer.
            if (hovered_ == pressed) hovered_ = nullptr;
        }
    } else if (hovered_ && hovered_->pointer_phase() == PointerPhase::OverDown) {
        hovered_->pointer_transition(PointerPhase::OverUp, button_condition::OverDownToOverUp);
    }
    // With the button now up, a clip reached during the press rolls over.
    update_pointer();
    run_queue();
}

void Player::key_down(int key, char32_t character) {
    keys_down_.insert(key);
    last_key_code_ = key;
    last_key_ascii_ = int(character);
    if (!root()) return;
    // Clip KeyDown actions run on every sprite; onKeyDown goes only to the Key broadcast.
    clip_events(clip_event::KeyDown, nullptr);
    queue_broadcast("Key", "onKeyDown");
    // A 0 code means no key press; otherwise every clip, children first, queues its matching key
    // actions.
    if (int code = button_key_code(key, character)) {
        std::vector<MovieClip*> clips;
        for (auto& [number, level] : levels_) collect(level.get(), clips);
        for (MovieClip* clip : clips) clip->fire_key_press(code);
    }
    run_queue();
}

void Player::key_up(int key) {
    keys_down_.erase(key);
    if (!root()) return;
    clip_events(clip_event::KeyUp, nullptr);
    queue_broadcast("Key", "onKeyUp");
    run_queue();
}

} // namespace kelpo::player
