// A character placed on the display list. Sprites (and the root of each level) are movie
// clips with a timeline of their own; shapes, texts and buttons are the same kind of node
// without one.
#pragma once

#include <limits>

#include <QPointF>
#include <QTransform>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/action_host.h"
#include "player/button.h"
#include "player/movie.h"
#include "player/place_record.h"
#include "player/render_list.h"

namespace kelpo::player {

class Player;

// Script depths are tag depths shifted down by this much: timeline objects sit below zero.
inline constexpr int timeline_depth_offset = 16384;

class MovieClip : public Clip {
  public:
    // Clips nest at most this deep below their level's root (the renderer draws 64 levels).
    static constexpr int max_nesting = 48;

    MovieClip(Player& player, std::shared_ptr<const Movie> movie, const Timeline* timeline,
              uint16_t character, MovieClip* parent, int depth, int level);
    ~MovieClip() override;

    // Clip
    Clip* parent() override { return parent_; }
    int level() const override { return level_; }
    Clip* child(std::string_view name) override;
    std::vector<Clip*> children() override;
    std::string name() const override { return name_; }
    int depth() const override { return depth_; }
    int current_frame() const override { return current_frame_; }
    int total_frames() const override;
    int frames_loaded() const override { return total_frames(); }
    std::string current_label() const override;
    void goto_frame(int frame, bool play) override;
    bool goto_label(std::string_view label, bool play) override;
    void play() override { playing_ = true; }
    void stop() override { playing_ = false; }
    bool playing() const override { return playing_; }
    bool call_frame(std::string_view frame) override;
    double property(ClipProperty which) const override;
    std::string property_text(ClipProperty which) const override;
    void set_property(ClipProperty which, double value) override;
    void set_name(std::string_view name) override { name_ = std::string(name); }
    Clip* duplicate(std::string_view new_name, int depth) override;
    bool remove() override;
    Clip* attach(std::string_view export_name, std::string_view new_name, int depth) override;
    Clip* create_empty(std::string_view new_name, int depth) override;
    bool swap_depth(int depth) override;

    // Timeline
    bool is_sprite() const { return timeline_ != nullptr; }
    bool removed() const { return removed_; }
    void start();       // shows frame 1 of a newly placed clip
    void advance();     // one frame tick of this clip and those inside it
    void enter_frame(); // the enterFrame events of the clips inside, then of this one
    void fire(uint32_t event, const char* handler); // clip-event actions and the script handler
    void fire_initialize(); // the initialize clip-event actions, ahead of the queue
    void append_render_items(std::vector<RenderItem>& out) const;
    // This clip as the renderer sees it, its children included.
    RenderItem render_item() const;
    // Parent space (the parent's, or the stage's for a root) to stage twips.
    QTransform parent_to_stage() const;

    // Pointer and keys
    bool is_button() const { return button_ != nullptr; }
    bool track_as_menu() const { return button_ && button_->track_as_menu; }
    // A sprite with pointer handlers (press, release, roll over ...) acts as a button.
    bool handles_pointer() const;
    // Whether the stage point (twips) falls on the button's hit area or the sprite's shapes.
    bool hit(QPointF point) const;
    PointerPhase pointer_phase() const { return phase_; }
    // Moves to `phase` and starts what `condition` (a button_condition) asks for.
    void pointer_transition(PointerPhase phase, uint16_t condition);
    // The actions of buttons for a key-press code.
    void fire_key_press(int code);
    std::vector<MovieClip*> children_in_order() const; // by depth, removed ones left out
    const Movie& movie() const { return *movie_; }
    uint16_t character() const { return character_; }

  private:
    void run_frame_tags(int frame, bool with_actions);
    void place(const PlaceRecord& record);
    void remove_depth(int depth);
    MovieClip* at_depth(int depth);
    std::unique_ptr<MovieClip> make_child(uint16_t character, int depth);
    void set_children_from_frames(int frame);
    void set_character(uint16_t character);
    void show_button_state();
    QPointF local_mouse() const;
    bool is_button_character(uint16_t character) const;
    std::string slash_target() const;
    void set_matrix(const Matrix& matrix); // from the timeline

    Player& player_;
    std::shared_ptr<const Movie> movie_;
    const Timeline* timeline_;
    uint16_t character_;
    MovieClip* parent_;
    int depth_;
    int level_;
    int nesting_; // parents above this clip
    std::string name_;
    Matrix matrix_;
    // What scripts set last, so that reading gives back the same values; unset (NaN) while
    // the matrix comes from the timeline.
    double xscale_ = std::numeric_limits<double>::quiet_NaN();
    double yscale_ = std::numeric_limits<double>::quiet_NaN();
    double rotation_ = std::numeric_limits<double>::quiet_NaN();
    ColorTransform color_;
    uint16_t ratio_ = 0;
    int clip_depth_ = 0; // tag depth space, 0 = none
    bool visible_ = true;
    bool playing_ = true;
    bool removed_ = false;
    bool made_by_script_ = false;
    int current_frame_ = 0;
    std::vector<ClipAction> clip_actions_;
    std::shared_ptr<const ButtonDefinition> button_; // for a button character
    PointerPhase phase_ = PointerPhase::Idle;
    std::map<int, std::unique_ptr<MovieClip>> children_; // by script depth
    friend class Player;
};

} // namespace kelpo::player
