/*
 * Implements a clip's display list and timeline playback. A clip with a timeline is a sprite, a
 * button rebuilds its children from its button definition's current state, and any other character
 * just draws; each clip owns its children by depth in children_. Frame tags pass through
 * run_frame_tags, which places and removes children through place and remove_depth and queues
 * actions on the player. Going backward rebuilds the list from frame 1 through
 * set_children_from_frames. Script calls edit the parent's or the clip's own child map directly,
 * and properties read from and write back into the clip's matrix, keeping scale and rotation as
 * the script set them.
 */
#include "player/movie_clip.h"

#include <algorithm>
#include <cmath>

#include "player/actions/object.h"
#include "player/player.h"

namespace kelpo::player {

// nesting_ counts ancestors; make_child and create_empty refuse to create children past
// max_nesting, which bounds the tree's depth.
MovieClip::MovieClip(Player& player, std::shared_ptr<const Movie> movie, const Timeline* timeline,
                     uint16_t character, MovieClip* parent, int depth, int level)
    : player_(player), movie_(std::move(movie)), timeline_(timeline), character_(character),
      parent_(parent), depth_(depth), level_(level), nesting_(parent ? parent->nesting_ + 1 : 0) {
    // The button path runs from the constructor, so a button has its shown children at once.
    // timeline_ is already set here, so sprites skip that path.
    set_character(character);
}

MovieClip::~MovieClip() {
    // Children held in children_ are destroyed with their parent, so the player is told about each
    // of them as well.
    player_.clip_destroyed(this);
}

bool MovieClip::is_button_character(uint16_t character) const {
    const Definition* definition = movie_->dictionary->find(character);
    return definition && is_button_tag(definition->tag_code);
}

void MovieClip::set_character(uint16_t character) {
    character_ = character;
    // Changing character resets the pointer phase to Idle and drops the old definition. If the new
    // button body fails to parse, button_ stays empty and show_button_state removes every child.
    button_.reset();
    phase_ = PointerPhase::Idle;
    if (timeline_) return;
    const Definition* definition = movie_->dictionary->find(character);
    if (!definition || !is_button_tag(definition->tag_code)) return;
    if (auto button = read_button(*definition))
        button_ = std::make_shared<const ButtonDefinition>(std::move(*button));
    show_button_state();
}

// A button's children are the characters its current state shows, placed like a sprite's:
// what the new state shows too stays (a sprite in it plays on), the rest goes.
void MovieClip::show_button_state() {
    std::vector<const ButtonRecord*> shown;
    if (button_) {
        uint8_t state = shown_state(phase_);
        for (const ButtonRecord& r : button_->records)
            if (r.states & state) shown.push_back(&r);
    }
    std::vector<int> gone;
    for (const auto& entry : children_) {
        int depth = entry.first;
        uint16_t character = entry.second->character_;
        // A child stays only if the same character is still shown at the same depth, so a sprite
        // shown in both the old and new state keeps playing.
        bool kept = std::any_of(shown.begin(), shown.end(), [&](const ButtonRecord* r) {
            return r->depth - timeline_depth_offset == depth && r->character == character;
        });
        if (!kept) gone.push_back(depth);
    }
    // Removal comes first, so at_depth below sees only the kept children and places a fresh one
    // wherever the character changed.
    for (int depth : gone) remove_depth(depth);
    for (const ButtonRecord* r : shown) {
        if (at_depth(r->depth - timeline_depth_offset)) continue;
        PlaceRecord record;
        // The record keeps the raw button depth because place subtracts timeline_depth_offset
        // itself.
        record.depth = r->depth;
        record.character = r->character;
        record.matrix = r->matrix;
        record.color = r->color;
        place(record);
    }
}

// Sprites by name; from version 6 on, named buttons too (scripts set their handlers).
Clip* MovieClip::child(std::string_view name) {
    int version = player_.swf_version();
    // Version 7 and later compare names exactly, and earlier versions use names_equal's inexact
    // mode; the first match found wins.
    bool exact = version >= 7;
    for (auto& [depth, c] : children_) {
        bool addressable = c->is_sprite() || (c->is_button() && version >= 6);
        if (addressable && actions::names_equal(c->name_, name, exact)) return c.get();
    }
    return nullptr;
}

std::vector<Clip*> MovieClip::children() {
    std::vector<Clip*> out;
    // Only sprites are listed; buttons and other characters are left out.
    for (auto& [depth, c] : children_)
        if (c->is_sprite()) out.push_back(c.get());
    return out;
}

int MovieClip::total_frames() const {
    // An empty timeline still counts as one frame, and a clip without a timeline has one frame.
    return timeline_ ? std::max(1, timeline_->frame_count()) : 1;
}

std::string MovieClip::current_label() const {
    if (!timeline_ || current_frame_ < 1 || current_frame_ > timeline_->frame_count()) return {};
    return timeline_->frames[current_frame_ - 1].label;
}

// ------------------------------------------------------------------------ frames

void MovieClip::start() {
    current_frame_ = 1;
    run_frame_tags(1, true);
}

void MovieClip::run_frame_tags(int frame, bool with_actions) {
    // Out-of-range frames and clips without a timeline do nothing.
    if (!timeline_ || frame < 1 || frame > timeline_->frame_count()) return;
    const Frame& tags = timeline_->frames[frame - 1];
    // The frame's own actions are queued before those of the clips it places.
    if (with_actions) {
        for (const Tag& t : tags.tags) {
            if (t.code == tag::DoInitAction) player_.run_init_actions_once(this, t);
            if (t.code == tag::DoAction) player_.queue_actions(this, t.data, t.size);
        }
    }
    int version = movie_->header.version;
    for (const Tag& t : tags.tags) {
        switch (t.code) {
        case tag::PlaceObject:
        case tag::PlaceObject2:
        case tag::PlaceObject3:
            if (auto record = read_place(t, version)) place(*record);
            break;
        case tag::RemoveObject:
        case tag::RemoveObject2:
            // Remove tags carry timeline depths; subtracting timeline_depth_offset turns them into
            // keys of children_, just as place does.
            if (auto depth = read_remove(t)) remove_depth(*depth - timeline_depth_offset);
            break;
        case tag::SetBackgroundColor:
            // Only the first three bytes are read, as red, green and blue, and alpha is always
            // opaque.
            if (t.size >= 3) player_.set_background(Rgba{t.data[0], t.data[1], t.data[2], 255});
            break;
        default: break;
        }
    }
}

void MovieClip::advance() {
    if (removed_) return;
    if (is_sprite()) {
        if (playing_ && total_frames() > 1) {
            // At the last frame, a nested sprite always wraps to frame 1 by rebuilding its list,
            // while the root (no parent) wraps only when the player loops and otherwise stays put.
            // A one-frame timeline never moves.
            if (current_frame_ >= total_frames()) {
                if (parent_ || player_.loop) set_children_from_frames(1);
            } else {
                ++current_frame_;
                run_frame_tags(current_frame_, true);
            }
        }
    }
    // Children placed during this frame have shown their first frame already.
    std::vector<MovieClip*> existing;
    // Pointers are copied first, so the loop does not walk children_ itself while the children
    // advance.
    for (auto& [depth, c] : children_) existing.push_back(c.get());
    // The sprites a button's state shows play as well.
    for (MovieClip* c : existing)
        if (!c->removed_ && (c->is_button() || (c->current_frame_ > 0 && c->is_sprite())))
            c->advance();
}

void MovieClip::enter_frame() {
    if (removed_ || (!is_sprite() && !is_button())) return;
    std::vector<MovieClip*> existing;
    for (auto& [depth, c] : children_) existing.push_back(c.get());
    // Children get the enter-frame pass before their parent. Buttons pass it on to the sprites
    // they show but never fire it themselves.
    for (MovieClip* c : existing) c->enter_frame();
    if (is_sprite()) fire(clip_event::EnterFrame, "onEnterFrame");
}

void MovieClip::goto_frame(int frame, bool play) {
    // playing_ is set even when the frame stays the same or the clip has no timeline.
    playing_ = play;
    if (!timeline_) return;
    frame = std::clamp(frame, 1, total_frames());
    if (frame == current_frame_) return;
    // Going forward applies every skipped frame's placements but only the target frame's actions.
    // E.g. going from frame 2 to 5, frames 3 and 4 place and remove without queuing actions, and
    // frame 5 does both.
    if (frame > current_frame_) {
        for (int f = current_frame_ + 1; f <= frame; ++f) {
            current_frame_ = f;
            run_frame_tags(f, f == frame);
        }
    } else {
        set_children_from_frames(frame);
    }
}

bool MovieClip::goto_label(std::string_view label, bool play) {
    if (!timeline_) return false;
    int frame = timeline_->frame_of_label(std::string(label));
    // A missing label leaves both the frame and playing_ untouched.
    if (frame == 0) return false;
    goto_frame(frame, play);
    return true;
}

bool MovieClip::call_frame(std::string_view which) {
    if (!timeline_) return false;
    std::string text(which);
    char* end = nullptr;
    // A string that parses whole as a decimal number is a frame number, clamped to fit an int;
    // anything else is looked up as a label. E.g. "3" is frame 3, while "3a" and an empty string
    // are looked up as labels.
    long number = std::strtol(text.c_str(), &end, 10);
    int frame = !text.empty() && *end == 0 ? int(std::clamp(number, -1L, 1L << 30))
                                           : timeline_->frame_of_label(text);
    if (frame < 1 || frame > timeline_->frame_count()) return false;
    for (const Tag& t : timeline_->frames[frame - 1].tags)
        if (t.code == tag::DoAction) player_.run_actions_now(this, t.data, t.size);
    return true;
}

// Going back: the display list becomes what frames 1..frame build. Objects that are already
// at a depth with the same character keep their state; others are removed or created.
void MovieClip::set_children_from_frames(int frame) {
    // Replays frames 1 to `frame` into the placement each timeline depth would end with. A new
    // placement (not a move) replaces the entry, and a move onto a depth with no entry is ignored,
    // as in place. A move onto an existing entry merges only the fields it carries. E.g. frame 1
    // places character 5 at a depth and frame 2 moves it with a new matrix: the entry keeps
    // character 5 with frame 2's matrix.
    std::map<int, PlaceRecord> wanted; // script depth -> accumulated placement
    int version = movie_->header.version;
    for (int f = 1; f <= frame; ++f) {
        for (const Tag& t : timeline_->frames[f - 1].tags) {
            if (t.code == tag::RemoveObject || t.code == tag::RemoveObject2) {
                if (auto depth = read_remove(t)) wanted.erase(*depth - timeline_depth_offset);
            } else if (t.code == tag::PlaceObject || t.code == tag::PlaceObject2 ||
                       t.code == tag::PlaceObject3) {
                auto record = read_place(t, version);
                if (!record) continue;
                int depth = record->depth - timeline_depth_offset;
                auto found = wanted.find(depth);
                if (found == wanted.end() || !record->move) {
                    if (record->character && !(record->move && found == wanted.end()))
                        wanted[depth] = *record;
                    continue;
                }
                PlaceRecord& w = found->second;
                if (record->character) w.character = record->character;
                if (record->matrix) w.matrix = record->matrix;
                if (record->color) w.color = record->color;
                if (record->ratio) w.ratio = record->ratio;
                if (record->name) w.name = record->name;
                if (record->clip_depth) w.clip_depth = record->clip_depth;
            }
        }
    }
    std::vector<int> gone;
    for (auto& [depth, c] : children_) {
        // Only timeline depths, which lie between -timeline_depth_offset and -1 after the offset,
        // are reconciled. Depths at 0 and above belong to scripts and are left alone.
        if (depth >= 0 || depth < -timeline_depth_offset) continue;
        auto found = wanted.find(depth);
        // Clips that scripts made in the timeline's depths go too.
        if (c->made_by_script_ || found == wanted.end() || found->second.character != c->character_)
            gone.push_back(depth);
    }
    // Children are removed before placing, so a depth whose character changed is empty again by
    // the time it is placed anew.
    for (int depth : gone) remove_depth(depth);
    current_frame_ = frame;
    for (auto& [depth, record] : wanted) {
        MovieClip* existing = at_depth(depth);
        if (existing) {
            // A surviving child takes the replayed matrix, colour and ratio but keeps its name,
            // clip depth and playback state.
            if (record.matrix) existing->set_matrix(*record.matrix);
            if (record.color) existing->color_ = *record.color;
            if (record.ratio) existing->ratio_ = *record.ratio;
        } else {
            // The merged record becomes a fresh placement, because place ignores a move onto an
            // empty depth.
            record.move = false;
            place(record);
        }
    }
    // The frame's actions run as on any arrival at the frame.
    for (const Tag& t : timeline_->frames[frame - 1].tags)
        if (t.code == tag::DoAction) player_.queue_actions(this, t.data, t.size);
}

// ------------------------------------------------------------------------ display list

MovieClip* MovieClip::at_depth(int depth) {
    auto found = children_.find(depth);
    return found == children_.end() ? nullptr : found->second.get();
}

// Null when the display list would grow deeper than max_nesting (a sprite that places
// itself, scripts nesting clips in a loop): deeper trees are neither played nor drawn.
std::unique_ptr<MovieClip> MovieClip::make_child(uint16_t character, int depth) {
    if (nesting_ >= max_nesting) return nullptr;
    // Only characters with a sprite timeline get one; every other child gets a null timeline.
    const Timeline* sprite = movie_->sprite(character);
    auto child =
        std::make_unique<MovieClip>(player_, movie_, sprite, character, this, depth, level_);
    return child;
}

void MovieClip::place(const PlaceRecord& record) {
    int depth = record.depth - timeline_depth_offset;
    MovieClip* existing = at_depth(depth);
    if (record.move && existing) {
        // Replaced in place, keeping its state; a button neither replaces nor is replaced
        // by another kind of character.
        if (record.character && *record.character != existing->character_ &&
            existing->is_button() == is_button_character(*record.character))
            existing->set_character(*record.character);
        if (record.matrix) existing->set_matrix(*record.matrix);
        if (record.color) existing->color_ = *record.color;
        if (record.ratio) existing->ratio_ = *record.ratio;
        if (record.name) existing->name_ = *record.name;
        if (record.clip_depth) existing->clip_depth_ = *record.clip_depth;
        return;
    }
    // A move onto an empty depth places nothing, even with a character.
    if (!record.character || record.move || existing) return;
    auto child = make_child(*record.character, depth);
    if (!child) return;
    if (record.matrix) child->set_matrix(*record.matrix);
    if (record.color) child->color_ = *record.color;
    if (record.ratio) child->ratio_ = *record.ratio;
    // An unnamed sprite is given "instance" plus the player's next number, e.g. instance3; other
    // characters stay unnamed.
    if (record.name)
        child->name_ = *record.name;
    else if (child->is_sprite())
        child->name_ = "instance" + std::to_string(player_.next_instance_number());
    if (record.clip_depth) child->clip_depth_ = *record.clip_depth;
    child->clip_actions_ = record.actions;
    MovieClip* placed = child.get();
    children_[depth] = std::move(child);
    // The order matters. The child is already in children_ when the player prepares it, then its
    // Initialize actions are queued, then its first frame runs, and Load fires last.
    if (placed->is_sprite()) {
        player_.prepare_clip(placed);
        placed->fire_initialize();
        placed->start();
        placed->fire(clip_event::Load, "onLoad");
    }
}

void MovieClip::remove_depth(int depth) {
    auto found = children_.find(depth);
    if (found == children_.end()) return;
    // The child leaves children_ at once, and ownership passes to the player through retire.
    std::unique_ptr<MovieClip> gone = std::move(found->second);
    children_.erase(found);
    bool unloading = false;
    if (gone->is_sprite()) {
        // A sprite with Unload clip actions or an onUnload handler has them queued with the extra
        // flag and is retired as unloading; any other child is retired plainly.
        for (const ClipAction& a : gone->clip_actions_) {
            if (a.events & clip_event::Unload) {
                player_.queue_actions(gone.get(), a.bytes, a.size, true);
                unloading = true;
            }
        }
        if (player_.has_handler(gone.get(), "onUnload")) {
            player_.queue_event(gone.get(), "onUnload", true);
            unloading = true;
        }
    }
    player_.retire(std::move(gone), unloading);
}

Clip* MovieClip::duplicate(std::string_view new_name, int depth) {
    // Only a sprite with a parent can be copied.
    if (!parent_ || !is_sprite()) return nullptr;
    auto copy = parent_->make_child(character_, depth);
    if (!copy) return nullptr;
    copy->name_ = std::string(new_name);
    // The copy takes the matrix, the script-set scale and rotation, the colour and the clip
    // actions, but it starts at frame 1 without Initialize actions.
    copy->matrix_ = matrix_;
    copy->xscale_ = xscale_;
    copy->yscale_ = yscale_;
    copy->rotation_ = rotation_;
    copy->color_ = color_;
    copy->clip_actions_ = clip_actions_;
    // Marked so that rewinding the parent's timeline removes it if it sits in a timeline depth.
    copy->made_by_script_ = true;
    MovieClip* placed = copy.get();
    // Any old occupant of the depth is removed first, so it is retired and unloaded rather than
    // destroyed by the overwrite.
    parent_->remove_depth(depth);
    parent_->children_[depth] = std::move(copy);
    player_.prepare_clip(placed);
    placed->start();
    placed->fire(clip_event::Load, "onLoad");
    return placed;
}

bool MovieClip::remove() {
    // Only clips at depths 0 to 1048575 can be removed by a script; timeline children sit at
    // negative depths after the offset.
    if (!parent_ || depth_ < 0 || depth_ >= 1048576) return false;
    parent_->remove_depth(depth_);
    return true;
}

Clip* MovieClip::attach(std::string_view export_name, std::string_view new_name, int depth) {
    // Export names are stored in lower case, so the lookup is case-insensitive, and only exported
    // sprites can be attached.
    auto found = movie_->exports.find(lower_ascii(std::string(export_name)));
    if (found == movie_->exports.end() || !movie_->sprite(found->second)) return nullptr;
    auto child = make_child(found->second, depth);
    if (!child) return nullptr;
    child->name_ = std::string(new_name);
    child->made_by_script_ = true;
    MovieClip* placed = child.get();
    remove_depth(depth);
    children_[depth] = std::move(child);
    player_.prepare_clip(placed, std::string(export_name));
    placed->start();
    placed->fire(clip_event::Load, "onLoad");
    return placed;
}

Clip* MovieClip::create_empty(std::string_view new_name, int depth) {
    if (nesting_ >= max_nesting) return nullptr;
    // A single shared one-frame timeline with no tags serves every empty clip. Its frame is set to
    // 1 directly, because nothing needs to run there.
    static const Timeline empty{{Frame{}}, 1};
    auto child = std::make_unique<MovieClip>(player_, movie_, &empty, 0, this, depth, level_);
    child->name_ = std::string(new_name);
    child->made_by_script_ = true;
    child->current_frame_ = 1;
    MovieClip* placed = child.get();
    remove_depth(depth);
    children_[depth] = std::move(child);
    return placed;
}

bool MovieClip::swap_depth(int depth) {
    // Swapping to the same depth succeeds with nothing to do, and a clip with no parent fails.
    if (!parent_ || depth == depth_) return parent_ != nullptr;
    auto& siblings = parent_->children_;
    auto self = siblings.find(depth_);
    if (self == siblings.end()) return false;
    std::unique_ptr<MovieClip> moving = std::move(self->second);
    siblings.erase(self);
    auto other = siblings.find(depth);
    // An occupant of the target depth moves to this clip's old depth, so the two trade places; if
    // there is none, the old depth is left empty.
    if (other != siblings.end()) {
        std::unique_ptr<MovieClip> displaced = std::move(other->second);
        siblings.erase(other);
        displaced->depth_ = depth_;
        siblings[depth_] = std::move(displaced);
    }
    moving->depth_ = depth;
    moving->made_by_script_ = true; // the timeline no longer owns it
    siblings[depth] = std::move(moving);
    return true;
}

void MovieClip::fire_initialize() {
    // Only Initialize clip actions are queued here, through the player's own initialize path.
    for (const ClipAction& a : clip_actions_)
        if (a.events & clip_event::Initialize) player_.queue_initialize(this, a.bytes, a.size);
}

void MovieClip::fire(uint32_t event, const char* handler) {
    // The clip actions for the event are queued before the named handler.
    for (const ClipAction& a : clip_actions_)
        if (a.events & event) player_.queue_actions(this, a.bytes, a.size);
    if (handler) player_.queue_event(this, handler);
}

// ------------------------------------------------------------------------ properties

std::string MovieClip::slash_target() const {
    // The root is "/", and every other clip adds "/name" for each ancestor below the root; e.g.
    // clip b inside a on the root gives /a/b.
    if (!parent_) return "/";
    std::string path;
    for (const MovieClip* c = this; c->parent_; c = c->parent_) path = "/" + c->name_ + path;
    return path;
}

double MovieClip::property(ClipProperty which) const {
    const Matrix& m = matrix_;
    switch (which) {
    case ClipProperty::X: return m.tx / 20.0;
    case ClipProperty::Y: return m.ty / 20.0;
    case ClipProperty::XScale:
        // A scale or rotation the script set is returned as set. After set_matrix these are NaN
        // and are derived from the matrix instead; e.g. a = 0.6 and b = 0.8 give an x scale of 100
        // and a rotation of about 53.13 degrees.
        return std::isnan(xscale_) ? std::sqrt(m.a * m.a + m.b * m.b) * 100 : xscale_;
    case ClipProperty::YScale:
        return std::isnan(yscale_) ? std::sqrt(m.c * m.c + m.d * m.d) * 100 : yscale_;
    case ClipProperty::Rotation:
        return std::isnan(rotation_) ? std::atan2(m.b, m.a) * 180 / M_PI : rotation_;
    case ClipProperty::CurrentFrame: return current_frame_;
    case ClipProperty::TotalFrames: return total_frames();
    case ClipProperty::FramesLoaded: return frames_loaded();
    // mult_a 256 reads as 100, so e.g. 128 reads as 50.
    case ClipProperty::Alpha: return color_.mult_a * 100.0 / 256;
    case ClipProperty::Visible: return visible_ ? 1 : 0;
    case ClipProperty::XMouse: return local_mouse().x();
    case ClipProperty::YMouse: return local_mouse().y();
    case ClipProperty::HighQuality: return 1;
    case ClipProperty::FocusRect: return 1;
    case ClipProperty::SoundBufTime: return 5;
    default: return 0;
    }
}

// The pointer in this clip's own space, in pixels.
QPointF MovieClip::local_mouse() const {
    // The mouse position in pixels becomes twips (20 per pixel) to match the matrices, and the
    // result goes back to pixels; a singular transform gives (0, 0).
    QPointF stage(player_.mouse_x() * 20, player_.mouse_y() * 20);
    QTransform to_stage =
        QTransform(matrix_.a, matrix_.b, matrix_.c, matrix_.d, matrix_.tx, matrix_.ty) *
        parent_to_stage();
    bool invertible = false;
    QTransform back = to_stage.inverted(&invertible);
    if (!invertible) return {};
    QPointF local = back.map(stage);
    return {local.x() / 20, local.y() / 20};
}

std::string MovieClip::property_text(ClipProperty which) const {
    switch (which) {
    case ClipProperty::Target: return slash_target();
    case ClipProperty::Name: return name_;
    case ClipProperty::Url: return movie_->url;
    case ClipProperty::Quality: return "HIGH";
    default: return {};
    }
}

void MovieClip::set_matrix(const Matrix& matrix) {
    matrix_ = matrix;
    // A whole new matrix drops the script-set values, so later reads derive them from the matrix.
    xscale_ = yscale_ = rotation_ = std::numeric_limits<double>::quiet_NaN();
}

void MovieClip::set_property(ClipProperty which, double value) {
    // A NaN value is ignored and leaves the property unchanged.
    if (std::isnan(value)) return;
    Matrix& m = matrix_;
    // The current scale and rotation are read first, so setting one of them rebuilds the matrix
    // with the other two kept, and any skew is lost. E.g. rotation 90 with both scales at 100
    // gives a = 0, b = 1, c = -1, d = 0.
    double xscale = property(ClipProperty::XScale) / 100;
    double yscale = property(ClipProperty::YScale) / 100;
    double rotation = property(ClipProperty::Rotation) * M_PI / 180;
    switch (which) {
    case ClipProperty::X: m.tx = value * 20; return;
    case ClipProperty::Y: m.ty = value * 20; return;
    case ClipProperty::XScale:
        xscale_ = value;
        xscale = value / 100;
        break;
    case ClipProperty::YScale:
        yscale_ = value;
        yscale = value / 100;
        break;
    case ClipProperty::Rotation:
        // Rotation is wrapped into -180 to 180; e.g. 270 becomes -90, and so does -450.
        value = std::fmod(value, 360);
        if (value > 180) value -= 360;
        if (value < -180) value += 360;
        rotation_ = value;
        rotation = value * M_PI / 180;
        break;
    case ClipProperty::Alpha:
        // The alpha percentage times 2.56 gives mult_a, clamped to the int16 range; e.g. 50 gives
        // 128.
        color_.mult_a = int16_t(std::clamp(value * 2.56, -32768.0, 32767.0));
        return;
    case ClipProperty::Visible: visible_ = value != 0; return;
    default: return;
    }
    m.a = xscale * std::cos(rotation);
    m.b = xscale * std::sin(rotation);
    m.c = -yscale * std::sin(rotation);
    m.d = yscale * std::cos(rotation);
}

// ------------------------------------------------------------------------ stage

RenderItem MovieClip::render_item() const {
    RenderItem item;
    item.character_id = character_;
    // timeline_depth_offset is added back, so the item carries the timeline's own depth numbering.
    item.depth = depth_ + timeline_depth_offset;
    item.clip_depth = clip_depth_;
    item.ratio = ratio_;
    item.matrix = matrix_;
    item.color = color_;
    item.visible = visible_;
    append_render_items(item.children);
    return item;
}

void MovieClip::append_render_items(std::vector<RenderItem>& out) const {
    for (const auto& [depth, c] : children_) out.push_back(c->render_item());
}

} // namespace kelpo::player
