/*
 * Adapts a player plug-in's C function table to the PlayerControl interface. open loads the shared
 * library, finds the factory, and checks the table's ABI version, its size and that every entry is
 * set. It then builds a control whose constructor fills the host callbacks with itself as user and
 * creates the plug-in's instance. Each override forwards to the matching entry with instance_,
 * using "" for the root timeline. It turns 1 or 0 replies into bool, and -1 or failure into an
 * empty optional; text replies go through text_from's buffer protocol.
 */
#include "player/plugin_player_control.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include <QImage>

namespace kelpo::player {
namespace {

// Text from a plug-in function that writes into a buffer and returns the text's length
// (-1: none); asks again with a buffer of the full length when the first was too small.
template <typename Call> std::optional<std::string> text_from(Call call) {
    // A length equal to or above the buffer size means the text was cut, since the terminator
    // needs a byte: a 300-byte reply to the 256-byte buffer leads to a second call with 301 bytes.
    std::string buffer(256, '\0');
    int length = call(buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (size_t(length) >= buffer.size()) {
        buffer.assign(size_t(length) + 1, '\0');
        length = call(buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        // Clamps the length in case the text grew between the two calls, so the resize never
        // reaches past the buffer.
        length = std::min(length, int(buffer.size()) - 1);
    }
    // Drops the terminator and anything after the text.
    buffer.resize(size_t(length));
    return buffer;
}

// Every entry of the table is used: a plug-in that leaves one empty is refused.
bool complete(const kelpo_player_api& p) {
    const void* entries[] = {
        reinterpret_cast<const void*>(p.create),
        reinterpret_cast<const void*>(p.destroy),
        reinterpret_cast<const void*>(p.load_movie),
        reinterpret_cast<const void*>(p.stage),
        reinterpret_cast<const void*>(p.set_background),
        reinterpret_cast<const void*>(p.tick),
        reinterpret_cast<const void*>(p.quit_requested),
        reinterpret_cast<const void*>(p.goto_frame),
        reinterpret_cast<const void*>(p.goto_label),
        reinterpret_cast<const void*>(p.current_frame),
        reinterpret_cast<const void*>(p.current_label),
        reinterpret_cast<const void*>(p.is_playing),
        reinterpret_cast<const void*>(p.set_playing),
        reinterpret_cast<const void*>(p.call_frame),
        reinterpret_cast<const void*>(p.get_property_text),
        reinterpret_cast<const void*>(p.set_property_text),
        reinterpret_cast<const void*>(p.get_property_number),
        reinterpret_cast<const void*>(p.set_property_number),
        reinterpret_cast<const void*>(p.set_variable),
        reinterpret_cast<const void*>(p.get_variable),
        reinterpret_cast<const void*>(p.render),
        reinterpret_cast<const void*>(p.pointer),
        reinterpret_cast<const void*>(p.key),
        reinterpret_cast<const void*>(p.pointer_over_button),
    };
    // One null entry rejects the whole table, so no call through api_ later meets a null pointer.
    for (const void* entry : entries)
        if (!entry) return false;
    return true;
}

std::string file_of(const std::string& path) {
    return path.rfind("file://", 0) == 0 ? path.substr(7) : path;
}

} // namespace

void PluginPlayerControl::LibraryCloser::operator()(void* handle) const {
    if (handle) dlclose(handle);
}

std::unique_ptr<PluginPlayerControl> PluginPlayerControl::open(const std::string& path,
                                                               std::string& why) {
    // Clears any pending dlerror state so the message read on failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
    // rather than mid-call; RTLD_LOCAL keeps its symbols out of the global namespace.
    Library library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* error = dlerror();
        why = error ? error : "the library does not load";
        return nullptr;
    }
    auto factory = reinterpret_cast<kelpo_player_plugin_factory>(
        dlsym(library.get(), KELPO_PLAYER_PLUGIN_FACTORY));
    // Returning here lets `library` close the handle again.
    if (!factory) {
        why = "it has no " KELPO_PLAYER_PLUGIN_FACTORY " function";
        return nullptr;
    }
    const kelpo_player_api* api = factory(KELPO_PLAYER_PLUGIN_ABI);
    // A table of another version is refused, and its version is put in the message.
    if (!api || api->abi_version != KELPO_PLAYER_PLUGIN_ABI) {
        why = "it does not serve interface version " + std::to_string(KELPO_PLAYER_PLUGIN_ABI) +
              (api ? " (it has version " + std::to_string(api->abi_version) + ")" : "");
        return nullptr;
    }
    // A table smaller than the host's struct lacks entries the host would call.
    if (api->size < sizeof(kelpo_player_api) || !complete(*api)) {
        why = "its function table is incomplete";
        return nullptr;
    }
    // The constructor already called create; a null instance is refused, and the destructor then
    // skips destroy.
    auto control = std::make_unique<PluginPlayerControl>(std::move(library), api);
    if (!control->instance_) {
        why = "it could not create a player";
        return nullptr;
    }
    return control;
}

PluginPlayerControl::PluginPlayerControl(Library library, const kelpo_player_api* api)
    : library_(std::move(library)), api_(api) {
    // The callbacks are capture-less lambdas converted to plain function pointers; `user` carries
    // this so each can reach the control, and null strings become "" before reaching on_fscommand,
    // on_trace or report_error.
    host_.user = this;
    host_.fscommand = [](void* user, const char* command, const char* args) {
        auto* self = static_cast<PluginPlayerControl*>(user);
        if (self->on_fscommand) self->on_fscommand(command ? command : "", args ? args : "");
    };
    host_.trace = [](void* user, const char* line) {
        auto* self = static_cast<PluginPlayerControl*>(user);
        if (self->on_trace) self->on_trace(line ? line : "");
    };
    host_.error = [](void* user, const char* message) {
        static_cast<PluginPlayerControl*>(user)->report_error(message ? message : "");
    };
    // Called only after host_ is filled in, since create receives its address.
    instance_ = api_->create(&host_);
}

PluginPlayerControl::~PluginPlayerControl() {
    // Runs before library_ is destroyed, so the plug-in's code is still loaded during destroy.
    if (instance_) api_->destroy(instance_); // before the library closes
}

std::optional<kelpo_player_stage> PluginPlayerControl::plugin_stage() const {
    // Zero-initialised; the plug-in's 0 reply means no movie and yields an empty optional.
    kelpo_player_stage out{};
    if (!api_->stage(instance_, &out)) return std::nullopt;
    return out;
}

bool PluginPlayerControl::loaded() const {
    return plugin_stage().has_value();
}

std::optional<PlayerControl::StageFrame> PluginPlayerControl::stage_frame() const {
    auto s = plugin_stage();
    if (!s) return std::nullopt;
    return StageFrame{{s->x_min, s->y_min, s->x_max, s->y_max}, s->frame_rate};
}

bool PluginPlayerControl::load(int level, const std::string& url, const std::string& variables) {
    // 512 bytes for the plug-in's reason; strlen cuts the string at the terminator it writes.
    std::string error(512, '\0');
    if (api_->load_movie(instance_, level, file_of(resolve(url)).c_str(), variables.c_str(),
                         error.data(), error.size()))
        return true;
    error.resize(std::strlen(error.c_str()));
    // An empty reason gets a fixed message so last_error_ is never blank on failure.
    last_error_ = error.empty() ? "the plug-in could not load the movie" : error;
    return false;
}

bool PluginPlayerControl::SetMovie(const std::string& path) {
    // The path is kept, and flash_vars go only to level 0.
    movie_path_ = path;
    return load(0, path, flash_vars);
}

bool PluginPlayerControl::LoadMovie(int layer, const std::string& url) {
    if (layer == 0) return SetMovie(url);
    // Other levels need a movie already loaded, and get no variables.
    return loaded() && load(layer, url, {});
}

int PluginPlayerControl::TotalFrames() const {
    auto s = plugin_stage();
    return s ? s->total_frames : 0;
}

bool PluginPlayerControl::Playing() const {
    return api_->is_playing(instance_, "") != 0;
}

void PluginPlayerControl::SetPlaying(bool playing) {
    api_->set_playing(instance_, "", playing);
}

int PluginPlayerControl::BackgroundColor() const {
    auto s = plugin_stage();
    // Masked to 24 bits; white when no movie is loaded.
    return s ? s->background & 0xFFFFFF : 0xFFFFFF;
}

void PluginPlayerControl::SetBackgroundColor(int rgb) {
    // Negative values become -1, asking for the movie's own colour; others are masked to 24 bits:
    // 0x12345678 gives 0x345678.
    remember_background_override(rgb < 0 ? -1 : rgb & 0xFFFFFF);
    api_->set_background(instance_, rgb < 0 ? -1 : rgb & 0xFFFFFF);
}

void PluginPlayerControl::Back() {
    // Back and Forward step from the current root frame and stop there (play 0).
    api_->goto_frame(instance_, "", CurrentFrame() - 1, 0);
}

void PluginPlayerControl::Forward() {
    api_->goto_frame(instance_, "", CurrentFrame() + 1, 0);
}

void PluginPlayerControl::Rewind() {
    api_->goto_frame(instance_, "", 0, 0);
}

void PluginPlayerControl::GotoFrame(int frame) {
    // -1 keeps the root's play state.
    api_->goto_frame(instance_, "", frame, -1);
}

int PluginPlayerControl::CurrentFrame() const {
    // A -1 reply (no root) is clamped to frame 0.
    return std::max(0, api_->current_frame(instance_, ""));
}

bool PluginPlayerControl::SetVariable(const std::string& name, const std::string& value) {
    return api_->set_variable(instance_, name.c_str(), value.c_str()) != 0;
}

std::optional<std::string> PluginPlayerControl::GetVariable(const std::string& name) {
    return text_from([&](char* out, size_t size) {
        return api_->get_variable(instance_, name.c_str(), out, size);
    });
}

bool PluginPlayerControl::TGotoFrame(const std::string& target, int frame) {
    // Target functions pass the timeline path through and turn the 1 or 0 reply into bool.
    return api_->goto_frame(instance_, target.c_str(), frame, -1) != 0;
}

bool PluginPlayerControl::TGotoLabel(const std::string& target, const std::string& label) {
    return api_->goto_label(instance_, target.c_str(), label.c_str(), -1) != 0;
}

std::optional<int> PluginPlayerControl::TCurrentFrame(const std::string& target) {
    int frame = api_->current_frame(instance_, target.c_str());
    // -1 means the target does not exist.
    if (frame < 0) return std::nullopt;
    return frame;
}

std::optional<std::string> PluginPlayerControl::TCurrentLabel(const std::string& target) {
    return text_from([&](char* out, size_t size) {
        return api_->current_label(instance_, target.c_str(), out, size);
    });
}

bool PluginPlayerControl::TPlay(const std::string& target) {
    return api_->set_playing(instance_, target.c_str(), 1) != 0;
}

bool PluginPlayerControl::TStopPlay(const std::string& target) {
    return api_->set_playing(instance_, target.c_str(), 0) != 0;
}

bool PluginPlayerControl::TSetProperty(const std::string& target, int property,
                                       const std::string& value) {
    return api_->set_property_text(instance_, target.c_str(), property, value.c_str()) != 0;
}

std::optional<std::string> PluginPlayerControl::TGetProperty(const std::string& target,
                                                             int property) {
    return text_from([&](char* out, size_t size) {
        return api_->get_property_text(instance_, target.c_str(), property, out, size);
    });
}

bool PluginPlayerControl::TSetPropertyNum(const std::string& target, int property, double value) {
    return api_->set_property_number(instance_, target.c_str(), property, value) != 0;
}

std::optional<double> PluginPlayerControl::TGetPropertyNum(const std::string& target,
                                                           int property) {
    double value = 0;
    if (!api_->get_property_number(instance_, target.c_str(), property, &value))
        return std::nullopt;
    return value;
}

bool PluginPlayerControl::TCallFrame(const std::string& target, int frame) {
    // The frame number goes as decimal text through the same entry as labels: 3 becomes "3".
    return api_->call_frame(instance_, target.c_str(), std::to_string(frame).c_str()) != 0;
}

bool PluginPlayerControl::TCallLabel(const std::string& target, const std::string& label) {
    return api_->call_frame(instance_, target.c_str(), label.c_str()) != 0;
}

bool PluginPlayerControl::pointer_over_button() const {
    return api_->pointer_over_button(instance_) != 0;
}

void PluginPlayerControl::tick() {
    api_->tick(instance_, loop);
}

bool PluginPlayerControl::quit_requested() const {
    return api_->quit_requested(instance_) != 0;
}

Stage PluginPlayerControl::stage() const {
    Stage stage;
    // A default Stage is returned while no movie is loaded.
    if (auto s = plugin_stage()) {
        stage.x_min = s->x_min;
        stage.y_min = s->y_min;
        stage.x_max = s->x_max;
        stage.y_max = s->y_max;
        // Splits 0xRRGGBB into bytes with full alpha: 0x336699 gives 0x33, 0x66, 0x99, 255.
        stage.background = Rgba{uint8_t(s->background >> 16), uint8_t(s->background >> 8),
                                uint8_t(s->background), 255};
    }
    return stage;
}

void PluginPlayerControl::paint(QPainter& painter, int view_width, int view_height) {
    if (view_width <= 0 || view_height <= 0) return;
    QImage image(view_width, view_height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    // Filled white first, so a render that draws nothing leaves a white view.
    image.fill(Qt::white);
    QTransform t = view_transform(view_width, view_height);
    // Qt maps x' = m11·x + m21·y + dx and y' = m12·x + m22·y + dy, so this order matches the
    // plug-in's a, b, c, d, tx, ty.
    const double matrix[6] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    api_->render(instance_, reinterpret_cast<uint32_t*>(image.bits()), image.width(),
                 image.height(), int(image.bytesPerLine()), matrix);
    painter.drawImage(0, 0, image);
}

void PluginPlayerControl::pointer_input(Pointer kind, double x, double y) {
    // Any kind other than Move or Down is sent as an up event.
    int code = kind == Pointer::Move   ? KELPO_POINTER_MOVE
               : kind == Pointer::Down ? KELPO_POINTER_DOWN
                                       : KELPO_POINTER_UP;
    api_->pointer(instance_, code, x, y);
}

void PluginPlayerControl::key_input(bool down, int key, char32_t character) {
    api_->key(instance_, down, key, uint32_t(character));
}

} // namespace kelpo::player
