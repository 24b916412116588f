/*
 * Runs a loaded movie: the levels of root clips, the queue of actions and script events they
 * produce, and the bookkeeping that keeps removed clips alive while scripts may still reach them.
 * load starts level 0 and drains the queue. Each tick gives every level enter_frame, then advances
 * them, rechecks the pointer and drains the queue again. Removed clips move to retired_ instead of
 * being freed, and the interpreter is told to forget them only once no queued work needs them. The
 * time budget is measured from the outermost queue run, and garbage collection triggers at a
 * threshold that becomes twice the surviving object count.
 */
#include "player/player.h"

#include <algorithm>
#include <unordered_set>

namespace kelpo::player {

Player::Player() : machine_(std::make_unique<actions::Interpreter>(*this)) {}

Player::~Player() {
    // The machine goes first: it lets go of the clips' script objects while the clips live.
    machine_.reset();
    levels_.clear();
    retired_.clear();
}

MovieClip* Player::root() const {
    auto found = levels_.find(0);
    return found == levels_.end() ? nullptr : found->second.get();
}

// As in the destructor, the interpreter is dropped before the clips. A fresh interpreter and an
// empty init_done_ then let the next movie start with no script state and run its init actions
// again.
void Player::unload() {
    queue_.clear();
    hovered_ = pressed_on_ = nullptr;
    machine_.reset();
    levels_.clear();
    retired_.clear();
    init_done_.clear();
    machine_ = std::make_unique<actions::Interpreter>(*this);
    movie_.reset();
}

void Player::load(std::shared_ptr<const Movie> movie,
                  const std::vector<std::pair<std::string, std::string>>& variables) {
    unload();
    movie_ = std::move(movie);
    // Without a SetBackgroundColor tag the stage is opaque white.
    background_ = movie_->has_background ? movie_->background : Rgba{255, 255, 255, 255};
    started_ = std::chrono::steady_clock::now();
    // The root takes tag depth 0 shifted by timeline_depth_offset, which is script depth -16384,
    // on level 0.
    auto root = std::make_unique<MovieClip>(*this, movie_, &movie_->root, 0, nullptr,
                                            -timeline_depth_offset, 0);
    MovieClip* clip = root.get();
    levels_[0] = std::move(root);
    // Variables are set before start, so the actions of frame 1 can read them.
    for (const auto& [name, value] : variables) machine_->set_variable(name, value);
    clip->start();
    run_queue();
}

void Player::tick() {
    if (!root()) return;
    std::vector<MovieClip*> levels;
    // Copied first so that changes to levels_ while a level runs do not disturb the loops. A level
    // removed meanwhile is retired, not freed, so its pointer stays valid.
    for (auto& [number, clip] : levels_) levels.push_back(clip.get());
    // Every level gets enter_frame before any level advances.
    for (MovieClip* clip : levels) clip->enter_frame();
    for (MovieClip* clip : levels) clip->advance();
    // What moved under a still pointer rolls over or out as if the pointer had moved.
    if (pointer_known_) update_pointer();
    run_queue();
    if (machine_->object_count() >= collect_at_) collect_garbage();
}

Stage Player::stage() const {
    Stage stage;
    if (!movie_) return stage;
    stage.x_min = movie_->header.x_min;
    stage.y_min = movie_->header.y_min;
    stage.x_max = movie_->header.x_max;
    stage.y_max = movie_->header.y_max;
    stage.background = background_;
    // std::map keeps the levels in ascending order, so higher levels come later in the render
    // list.
    for (const auto& [number, clip] : levels_) clip->append_render_items(stage.items);
    return stage;
}

// ------------------------------------------------------------------------ the action queue

void Player::queue_actions(MovieClip* clip, const uint8_t* bytes, size_t size, bool unloading) {
    queue_.push_back(Queued{clip, bytes, size, nullptr, unloading});
}

void Player::queue_event(MovieClip* clip, const char* handler, bool unloading) {
    queue_.push_back(Queued{clip, nullptr, 0, handler, unloading});
}

// The root serves only as the entry's clip; with no root the broadcast is dropped.
void Player::queue_broadcast(const char* source, const char* handler) {
    if (MovieClip* clip = root())
        queue_.push_back(Queued{clip, nullptr, 0, handler, false, false, source});
}

// The entry goes after the initialize entries already queued but before every other entry.
// Example: with the queue [init A, action B], a new init C lands between A and B.
void Player::queue_initialize(MovieClip* clip, const uint8_t* bytes, size_t size) {
    auto after =
        std::find_if(queue_.begin(), queue_.end(), [](const Queued& q) { return !q.initializing; });
    queue_.insert(after, Queued{clip, bytes, size, nullptr, false, true});
}

void Player::run_init_actions_once(MovieClip* clip, const Tag& tag) {
    if (tag.size < 2) return;
    uint16_t sprite = uint16_t(tag.data[0] | tag.data[1] << 8);
    // Each sprite id runs its init actions once per loaded movie, even if the tag is met again.
    if (!init_done_.insert(sprite).second) return;
    start_timing();
    // The first two bytes are the sprite id, so the actions start after them.
    machine_->run_init_actions(clip, tag.data + 2, tag.size - 2);
}

// One frame's queued actions share one time budget: actions that keep queueing more (a clip
// whose load actions duplicate it, say) are stopped like one long script.
void Player::run_queue() {
    if (queue_depth_ > 0) return; // the outer run picks up what is queued now
    start_timing();
    ++queue_depth_;
    while (!queue_.empty()) {
        if (action_time_exceeded()) {
            report_error("a script ran too long and was stopped");
            queue_.clear();
            break;
        }
        Queued next = queue_.front();
        queue_.pop_front();
        // Work for a removed clip is dropped unless it was queued for the clip's unload.
        if (next.clip->removed() && !next.unloading) continue;
        // A source means a broadcast, a handler alone means a named event on the clip, and
        // otherwise raw action bytes run.
        if (next.source)
            machine_->broadcast(next.source, next.handler);
        else if (next.handler)
            machine_->clip_event(next.clip, next.handler);
        else
            machine_->run_actions(next.clip, next.bytes, next.size);
        // Both checks run after each entry, so a queue that keeps removing clips or allocating
        // objects does not grow without bound until it ends.
        if (retired_.size() >= release_retired_at_) release_retired();
        if (machine_->object_count() >= collect_at_) collect_garbage();
    }
    --queue_depth_;
    // Removed clips stayed reachable for their unload events; now the machine lets go.
    for (auto& clip : retired_) forget(clip.get());
    retired_.clear();
    // retired_ is empty again, so the threshold goes back to its base.
    release_retired_at_ = kReleaseRetiredAt;
}

// Between two queued runs nothing executes, so a removed clip is still needed only by the
// unload work queued for it. The rest are freed now rather than when the queue is empty.
void Player::release_retired() {
    // Entries that run_queue would skip anyway are dropped, so they no longer keep their clips.
    std::erase_if(queue_, [](const Queued& q) { return q.clip->removed() && !q.unloading; });
    std::unordered_set<const MovieClip*> needed;
    for (const Queued& q : queue_)
        if (q.clip->removed()) needed.insert(q.clip);
    // A retired clip is kept if it or any clip below it still has queued unload work, because
    // forget walks the whole subtree.
    auto still_needed = [&](const MovieClip* top) {
        std::vector<const MovieClip*> pending{top};
        while (!pending.empty()) {
            const MovieClip* c = pending.back();
            pending.pop_back();
            if (needed.count(c)) return true;
            for (const auto& [depth, child] : c->children_) pending.push_back(child.get());
        }
        return false;
    };
    std::erase_if(retired_, [&](const std::unique_ptr<MovieClip>& clip) {
        if (still_needed(clip.get())) return false;
        forget(clip.get());
        return true;
    });
    // The next release waits until twice the number of kept clips has been retired, so later
    // entries do not rescan the same kept clips each time.
    release_retired_at_ = std::max(kReleaseRetiredAt, 2 * retired_.size());
}

void Player::collect_garbage() {
    machine_->collect_garbage();
    collect_at_ = std::max(kCollectAt, 2 * machine_->object_count());
}

void Player::start_timing() {
    // Nested runs keep the outer start time, so one budget covers everything the outer run sets
    // off.
    if (queue_depth_ == 0) run_started_ = std::chrono::steady_clock::now();
}

// Tells the interpreter about the clip and every clip below it; with no interpreter the walk does
// nothing.
void Player::forget(MovieClip* clip) {
    std::vector<MovieClip*> pending{clip};
    while (!pending.empty()) {
        MovieClip* c = pending.back();
        pending.pop_back();
        if (machine_) machine_->clip_removed(c);
        for (auto& [depth, child] : c->children_) pending.push_back(child.get());
    }
}

void Player::run_actions_now(MovieClip* clip, const uint8_t* bytes, size_t size) {
    start_timing();
    machine_->run_actions(clip, bytes, size);
}

// A clip without a script object has no handler. A thrown script value counts as no handler, while
// an abort is reported and also gives false.
bool Player::has_handler(MovieClip* clip, const char* name) {
    if (!machine_ || !clip->script_object) return false;
    actions::Value object =
        actions::Value::from(static_cast<actions::Object*>(clip->script_object));
    // A getter may run here, outside any run of actions: what it throws stays here.
    try {
        actions::Value handler = machine_->get_member(object, name);
        return handler.is_object() && handler.object->is_function();
    } catch (const actions::ScriptThrow&) {
    } catch (const actions::ActionAbort& abort) {
        report_error(abort.why);
    }
    return false;
}

// Marks the clip and every clip below it as removed, so queued work for them is skipped. When
// unloading, the interpreter keeps them until the queue run ends or release_retired finds them
// unneeded, so their unload events can still reach them.
void Player::retire(std::unique_ptr<MovieClip> clip, bool unloading) {
    std::vector<MovieClip*> pending{clip.get()};
    while (!pending.empty()) {
        MovieClip* c = pending.back();
        pending.pop_back();
        c->removed_ = true;
        for (auto& [depth, child] : c->children_) pending.push_back(child.get());
    }
    if (!unloading) forget(clip.get());
    retired_.push_back(std::move(clip));
}

// With no export name given, the character id is looked up among the movie's exports, and the last
// matching entry met wins. Only a registered class is applied: the clip's object takes its
// prototype and constructor, then the class is called with that object as this.
void Player::prepare_clip(MovieClip* clip, const std::string& export_name) {
    std::string name = lower_ascii(export_name);
    if (name.empty()) {
        for (const auto& [exported, id] : clip->movie().exports)
            if (id == clip->character()) name = exported;
    }
    auto found = machine_->registered_classes.find(name);
    if (name.empty() || found == machine_->registered_classes.end()) return;
    actions::Interpreter& m = *machine_;
    actions::Object* object = m.clip_object(clip);
    actions::Value cls = actions::Value::from(found->second);
    object->define("__proto__", m.get_member(cls, "prototype"), 0);
    object->define("__constructor__", cls);
    start_timing();
    try {
        m.call(cls, actions::Value::from(object), {});
    } catch (const actions::ScriptThrow&) {
    } catch (const actions::ActionAbort& abort) {
        report_error(abort.why);
    }
}

// ------------------------------------------------------------------------ ActionHost

int Player::swf_version() const {
    return movie_ ? movie_->header.version : 0;
}

Clip* Player::level(int number) {
    auto found = levels_.find(number);
    return found == levels_.end() ? nullptr : found->second.get();
}

void Player::trace(std::string_view line) {
    if (on_trace) on_trace(line);
}

void Player::get_url(std::string_view url, std::string_view target, int) {
    if (is_fscommand_url(url)) {
        std::string command(url.substr(kFsCommandPrefix.size()));
        // quit is matched without case and is still passed on to on_fscommand.
        if (lower_ascii(command) == "quit") quit_requested_ = true;
        if (on_fscommand) on_fscommand(command, target);
        return;
    }
    if (on_get_url) on_get_url(url, target);
}

void Player::load_movie(std::string_view url, std::string_view target) {
    // Only local files on levels are loaded; anything else is left to the embedding.
    std::string where = lower_ascii(std::string(target));
    // Only targets that start with _level are handled. The digits after it give the number, so
    // _level3 gives 3, and atoi gives 0 when no digits follow.
    if (where.rfind("_level", 0) != 0) return;
    int number = std::atoi(where.c_str() + 6);
    // An empty url unloads the level, except level 0, which is kept.
    if (url.empty()) {
        if (number != 0) remove_level(number);
        return;
    }
    // The file is read before the old level is removed, so a failed read leaves the level as it
    // was.
    try {
        auto movie = read_movie_file(std::string(url));
        if (number == 0) return; // replacing the running movie from its own actions: not here
        level_movies_.push_back(movie);
        auto clip = std::make_unique<MovieClip>(*this, movie, &movie->root, 0, nullptr,
                                                -timeline_depth_offset + number, number);
        MovieClip* placed = clip.get();
        remove_level(number);
        levels_[number] = std::move(clip);
        placed->start();
    } catch (const MovieError& error) {
        report_error(error.what());
    }
}

// A level's clips may be running the script that unloads them, or have work queued: they are
// retired like removed clips, never freed on the spot.
void Player::remove_level(int number) {
    auto found = levels_.find(number);
    if (found == levels_.end()) return;
    std::unique_ptr<MovieClip> gone = std::move(found->second);
    levels_.erase(found);
    // Not unloading, so the interpreter forgets the clips at once while they stay allocated in
    // retired_.
    retire(std::move(gone), false);
}

double Player::milliseconds_since_start() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
        .count();
}

// Measured from run_started_, which only the outermost run sets.
bool Player::action_time_exceeded() const {
    return std::chrono::steady_clock::now() - run_started_ >
           std::chrono::duration<double>(action_time_limit_seconds);
}

void Player::report_error(std::string_view message) {
    if (on_error) on_error(message);
}

} // namespace kelpo::player
