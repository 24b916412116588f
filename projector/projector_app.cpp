/*
 * Runs the projector's life cycle around one platform::EventLoop. start() proceeds in order: open
 * the payloads carried in the executable, read the profile identity, create the private temp
 * directory, load settings, masks and movie list into it, build the script host and fscommand
 * bridge, create the player control and main frame, wire signals and external calls, run the
 * initialisation script, then show a movie or an empty frame. Close requests go through the loop
 * and wait while a script runs, with quit_pending_ completing them once scripts are done.
 * shutdown() runs once and tears everything down, deleting what was written.
 */
#include "projector/projector_app.h"

#include "hostobj/app/app_services.h"
#include "hostobj/app/application_class.h"
#include "platform/process_launch.h"
#include "projector/frame_services.h"
#include "projector/messages.h"
#include "projector/pack/ascii_case.h"
#include "projector/pack/profile_values.h"
#include "projector/registry_profile.h"
#include "projector/window/win_constants.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace kelpo::projector {

namespace rn = pack::resource_names;
using namespace std::chrono_literals;

namespace {

// Each trace line is flushed at once so output appears as it happens.
void trace_to_stdout(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void errors_to_stderr(std::string_view text) {
    // The precision form prints exactly size() bytes, since a string_view need not end in a null.
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    std::fflush(stderr);
}

} // namespace

std::optional<std::string> hook_script_for(int argc, char** argv) {
    // Only the first argument is examined, compared without regard to case.
    if (argc < 2) return std::nullopt;
    if (pack::equals_ignore_case(argv[1], "/AfterInstall")) return "AfterInstall";
    if (pack::equals_ignore_case(argv[1], "/BeforeUninst")) return "BeforeUninst";
    return std::nullopt;
}

int run_hook_script(const std::string& name) {
    try {
        // A PackError from opening the payloads reaches the outer catch and gives exit status 1.
        auto payloads = pack::ProjectorPayloads::open_own_executable(
            [](const std::string& text) { errors_to_stderr(text); });
        std::optional<std::vector<uint8_t>> image;
        try {
            // The inner catch covers only the read, so a damaged script is treated like a missing
            // one.
            image = payloads.read_packed(rn::kScript, name);
        } catch (const pack::PackError&) {
            // a damaged script counts as absent
        }
        // No such script carried: nothing to do, exit status 0.
        if (!image) return 0;
        ScriptHost host(trace_to_stdout, errors_to_stderr);
        Engine* engine = host.get_or_create();
        if (!engine) return 1;
        // The script's result is reported, but the status stays 0 whatever it was.
        host.report(engine->run_image_bytes(image->data(), image->size()));
        return 0;
    } catch (const pack::PackError& e) {
        errors_to_stderr(e.what());
        return 1;
    }
}

ProjectorApp::ProjectorApp() = default;

ProjectorApp::~ProjectorApp() {
    shutdown();
}

void ProjectorApp::report(const std::string& text) {
    // Before the frame exists the box has an empty title.
    std::string title = frame_ ? frame_->windowTitle().toStdString() : std::string();
    show_message(text, MessageIcon::Error, title);
}

bool ProjectorApp::open_payloads() {
    try {
        // Later, non-fatal pack messages go through report and show a box.
        payloads_ = pack::ProjectorPayloads::open_own_executable(
            [this](const std::string& text) { report(text); });
        return true;
    } catch (const pack::PackError& e) {
        show_message(e.what(), MessageIcon::Error);
        return false;
    }
}

bool ProjectorApp::read_identity() {
    auto raw = payloads_->read_raw(rn::kVantor, rn::kIdentity);
    // The executable's file name without its extension is passed along with the raw identity data.
    if (raw) identity_ = pack::read_profile_identity(*raw, payloads_->path().stem().string());
    // A missing identity resource and an unreadable one both end start-up with the same message.
    if (identity_) return true;
    show_message(message_text::kInvalidData, MessageIcon::Error);
    return false;
}

bool ProjectorApp::make_temp_dir() {
    try {
        temp_dir_ = platform::PrivateTempDir::create();
        return true;
    } catch (const std::exception& e) {
        show_message(std::string("Cannot create the temporary directory: ") + e.what(),
                     MessageIcon::Error);
        return false;
    }
}

void ProjectorApp::load_payloads() {
    // Needs temp_dir_ and identity_, so it runs only after the three steps before it have
    // succeeded.
    const auto& dir = temp_dir_->path();
    auto reporter = [this](const std::string& text) { report(text); };
    RegistryProfile profile(*identity_);
    // Only the record part of the loaded settings is kept.
    settings_ = pack::load_settings(*payloads_, profile, dir, reporter).record;
    masks_ = pack::load_region_masks(*payloads_, dir, reporter);
    movies_ = pack::load_movie_list(*payloads_, dir, reporter);
}

// The carried player plug-in goes into the private temp directory; empty when none is carried.
std::string ProjectorApp::extract_player_plugin() {
    std::optional<std::vector<uint8_t>> bytes;
    try {
        bytes = payloads_->read_packed(rn::kVantor, rn::kPlayerPlugin);
    } catch (const pack::PackError&) {
        return {}; // the one-byte placeholder, or damaged: not carried
    }
    // An empty payload counts as no plug-in, as does a missing one.
    if (!bytes || bytes->empty()) return {};
    std::filesystem::path path = temp_dir_->path() / "player-plugin.so";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    out.close();
    // Checked after close(), so a failed write and a failed close are both caught.
    if (!out) {
        report("Cannot write the player plug-in: " + path.string());
        return {};
    }
    // Read, write and execute for the owner only.
    chmod(path.c_str(), 0700);
    return path.string();
}

void ProjectorApp::make_bridge() {
    loop_service_.set_error_sink(errors_to_stderr); // a failing event handler of a script
    host_ = std::make_unique<ScriptHost>(trace_to_stdout, errors_to_stderr, &loop_service_);
    ScriptCache::Loader loader =
        [this](std::string_view name) -> std::optional<std::vector<uint8_t>> {
        try {
            return payloads_->read_packed(rn::kScript, name);
        } catch (const pack::PackError&) {
            return std::nullopt; // a damaged script counts as absent
        }
    };
    FrameHooks hooks;
    hooks.close = [this] { request_close(); };
    // With a value, settings are rewritten first: true sets window_size 1 and border_style 0x1,
    // false sets 0 and 0x100; without one, the current settings are only applied again.
    hooks.fullscreen = [this](std::optional<bool> on) {
        if (on) {
            settings_.window_size = *on ? 1 : 0;
            settings_.border_style = *on ? 0x1 : 0x100;
            settings_.window_shape = 0;
        }
        // The initialisation script can call this before the frame exists; then only settings
        // change.
        if (frame_) {
            frame_->apply_appearance();
            frame_->apply_size_and_position();
            frame_->apply_window_shape();
        }
    };
    hooks.async_queued = [this] {
        // A nonzero idle_ means a handler is already registered, so each queued call adds at most
        // one.
        if (idle_) return;
        idle_ = loop_.add_idle([this] {
            bool more = bridge_->run_next_async();
            // When the queue runs dry the handler returns false and idle_ goes back to 0, so the
            // next queued call registers anew.
            if (!more) idle_ = 0;
            return more;
        });
    };
    hooks.exec = [](const std::string& line) { return platform::launch_command_line(line); };
    hooks.scripts_done = [this] {
        // A close deferred while scripts ran is retried on the loop, not inside the finishing
        // script.
        if (quit_pending_) loop_.post([this] { close_or_defer(); });
    };
    bridge_ = std::make_unique<FscommandBridge>(*host_, std::move(loader), std::move(hooks));
}

void ProjectorApp::serve_external_calls() {
    std::string error;
    call_server_ = platform::LocalCallServer::listen(
        identity_->text, loop_,
        [this](std::span<const uint8_t> block) { return bridge_->external_call(block); }, &error);
    // A failure without an error text is passed over silently.
    if (!call_server_ && !error.empty())
        std::fprintf(stderr, "kelpo-projector: calls from other programs: %s\n", error.c_str());
}

std::optional<std::string> ProjectorApp::choose_movie() {
    if (movie_from_script)
        if (auto path = movie_from_script()) return path;
    if (movies_.entries.empty()) return std::nullopt;
    size_t index = 0;
    if (movies_.flags & pack::kMovieListRandom) {
        std::mt19937 random(uint32_t(std::time(nullptr)));
        // Seeded with the time in seconds; with three entries the index is 0, 1 or 2. Without the
        // flag the first entry is used.
        index = std::uniform_int_distribution<size_t>(0, movies_.entries.size() - 1)(random);
    }
    return movies_.entries[index].path;
}

bool ProjectorApp::start() {
    // Every early false return below reports failure unless it resets this.
    exit_code_ = 1;
    if (!open_payloads() || !read_identity() || !make_temp_dir()) return false;
    load_payloads();
    make_bridge();

    std::unique_ptr<player::PlayerControl> control =
        player::create_player_control(extract_player_plugin());
    // Without a player the initialisation script still runs: if it returns false the projector
    // ends quietly with 0, and if it returns true the failure is shown with status 1.
    if (!control) {
        exit_code_ = 0;
        if (bridge_->run_initialize()) {
            show_message(message_text::kPlayerFailed);
            exit_code_ = 1;
        }
        return false;
    }
    MainFrame::Hooks frame_hooks;
    frame_hooks.close_request = [this] { request_close(); };
    frame_hooks.file_error = [this](const std::string& text) { report(text); };
    frame_hooks.movie_loaded = [this](const std::string& path) { raise_movie_loaded(path); };
    frame_ = std::make_unique<MainFrame>(std::move(control), settings_, temp_dir_->path(),
                                         std::move(frame_hooks));
    // The movie's fscommands and traces go to the bridge and standard output.
    frame_->player()->on_fscommand = [this](const std::string& command, const std::string& args) {
        bridge_->dispatch(command, args);
    };
    frame_->player()->on_trace = [](const std::string& line) { trace_to_stdout(line); };
    frame_->set_no_movie(movies_.entries.empty());
    // Needs identity_, temp_dir_ and payloads_, all set by now.
    install_app_services();

    signals_ = SignalPipe::install();
    if (signals_)
        signal_watch_ =
            loop_.watch_fd(signals_->read_fd(), platform::EventLoop::Watch::Readable, [this] {
                // The watch fires on a readable pipe; only when take() reports a signal does the
                // session end.
                if (signals_->take()) end_session();
            });
    serve_external_calls();

    // The initialisation script can end start-up with status 0 before any movie loads.
    if (!bridge_->run_initialize()) {
        exit_code_ = 0;
        return false;
    }
    frame_->rebuild_system_menu();
    frame_->apply_interaction();
    // With a movie, loading comes before appearance and size; with none, the frame is shown
    // directly.
    if (std::optional<std::string> movie = choose_movie()) {
        frame_->load_movie(*movie);
        frame_->apply_appearance();
        frame_->apply_size_and_position();
    } else {
        frame_->apply_appearance();
        frame_->show();
    }
    frame_->apply_window_shape();
    frame_->remember_aspect_ratio();
    frame_->apply_behaviour();
    add_tray_icon();
    if (settings_.misc & pack::settings_flags::kMute) mute_.mute();
    // The settings' misc flags go to the frame in the message's last field.
    win::WindowRegistry::instance().send(frame_->handle(),
                                         {frame_message::kBackground, 0, settings_.misc});
    exit_code_ = 0;
    return true;
}

int ProjectorApp::run() {
    // A close or session end during start() skips the loop; shutdown runs either way.
    if (!closed_ && !session_ending_) loop_.run();
    shutdown();
    return exit_code_;
}

void ProjectorApp::request_close() {
    // Never from inside the player's frame: the close happens on the loop.
    loop_.post([this] { close_or_defer(); });
}

void ProjectorApp::close_or_defer() {
    // A second close request, queued before the first was handled, does nothing.
    if (closed_) return;
    // A script is running or the host is in use: closing now would pull the frame from under it.
    if (bridge_->depth() > 0 || host_->in_use() > 0) {
        // A dialog a script opened is cancelled; the frame closes once the script returns.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // A modal window known to the registry gets IDCANCEL posted; otherwise a QDialog is
            // rejected directly.
            win::Handle h = win::WindowRegistry::instance().handle_of(modal);
            if (h)
                win::WindowRegistry::instance().post(h, {win::WM_COMMAND, win::IDCANCEL, 0});
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
        // scripts_done sees this and posts close_or_defer again.
        quit_pending_ = true;
        return;
    }
    finish_close();
}

void ProjectorApp::finish_close() {
    quit_pending_ = false;
    closed_ = true;
    // Kelpo_Quit is dispatched while the player is still attached, before release_player.
    bridge_->dispatch("Kelpo_Quit", "");
    frame_->release_player();
    frame_->allow_close();
    frame_->close();
    quit_all_loops();
}

void ProjectorApp::end_session() {
    // Repeated signals have no further effect.
    if (session_ending_) return;
    session_ending_ = true;
    // Scripts that run stop at their next check; loops nested in them end one by one.
    if (host_) host_->stop_scripts("the session is ending");
    quit_all_loops();
}

void ProjectorApp::quit_all_loops() {
    loop_.quit();
    // A single timer, with no delay, calls quit again from whichever loop runs it, so loops nested
    // inside scripts end one after another.
    if (!quit_timer_) quit_timer_ = loop_.start_timer(0ms, true, [this] { loop_.quit(); });
}

// With behaviour flag 0x1000: the tray icon, with the frame's caption as its tip.
void ProjectorApp::add_tray_icon() {
    if (!(settings_.behaviour & pack::settings_flags::kShowInTray)) return;
    // An icon that exists, for example after being removed by a script, is only added again.
    if (tray_) {
        tray_->add(tray_icon_for(settings_.behaviour), frame_->windowTitle());
        return;
    }
    TrayIcon::Frame frame;
    frame.window = frame_.get();
    frame.player_menu = frame_->player_menu();
    frame.context_flags = [this] { return settings_.context_menu; };
    frame.command = [this](int command) {
        // Checked on each call, since the tray can outlive the frame's reset during shutdown.
        if (frame_) frame_->run_menu_command(command);
    };
    tray_ = std::make_unique<TrayIcon>(std::move(frame));
    tray_->add(tray_icon_for(settings_.behaviour), frame_->windowTitle());
}

// The application's host classes reach the frame's player and sizes through these.
void ProjectorApp::install_app_services() {
    app::AppServices services;
    services.main_player = [this]() -> player::PlayerControl* {
        return frame_ ? frame_->player() : nullptr;
    };
    services.movie_size = [this]() -> std::optional<app::Size> {
        // A movie without positive sizes gives no size.
        if (!frame_ || frame_->movie_width() <= 0 || frame_->movie_height() <= 0) return {};
        return app::Size{frame_->movie_width(), frame_->movie_height()};
    };
    services.client_size = [this]() -> std::optional<app::Size> {
        if (!frame_ || !frame_->player_window()) return {};
        return app::Size{frame_->player_window()->width(), frame_->player_window()->height()};
    };
    for (const QString& arg : QCoreApplication::arguments())
        services.argv.push_back(arg.toStdString());
    services.movies = [this] {
        std::vector<std::string> paths;
        for (const pack::MovieEntry& e : movies_.entries)
            if (e.kind == pack::kMovieKind) paths.push_back(e.path);
        return paths;
    };
    // Shared, so both profile lambdas use one object that lives as long as they do.
    auto profile = std::make_shared<RegistryProfile>(*identity_);
    services.read_profile = [profile](std::string_view section, std::string_view entry) {
        return profile->read_text(section, entry);
    };
    services.write_profile = [profile](std::string_view section, std::string_view entry,
                                       std::string_view value) {
        return profile->write_text(section, entry, value);
    };
    services.send_message = [](int64_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
        return win::WindowRegistry::instance().send(window, {message, wparam, lparam},
                                                    win::Sender::Script);
    };
    add_frame_services(services, frame_service_parts());
    app::set_app_services(std::move(services));
    // No engine gives nothing, so choose_movie falls back to the list.
    movie_from_script = [this]() -> std::optional<std::string> {
        Engine* engine = host_ ? host_->engine() : nullptr;
        if (!engine) return std::nullopt;
        ScriptHost::Use use(*host_);
        return app::movie_chosen_by_script(engine->interp());
    };
}

// What the scripts' requests to the frame reach of the application.
FrameServiceParts ProjectorApp::frame_service_parts() {
    FrameServiceParts parts;
    // Read through a lambda so callers see the current frame, or null.
    parts.frame = [this] { return frame_.get(); };
    parts.settings = &settings_;
    parts.temp_dir = temp_dir_->path();
    parts.tray_icon = [this](bool shown) {
        if (shown)
            add_tray_icon();
        else if (tray_)
            tray_->remove();
    };
    // Any of the three states counts as closing for scripts.
    parts.closing = [this] { return quit_pending_ || closed_ || session_ending_; };
    parts.run_script = [this](const std::string& name) { bridge_->run_cached_script(name); };
    // Computed once and captured by the two lambdas below.
    std::filesystem::path exe_dir = payloads_->path().parent_path();
    // A script's request that is refused or finds a damaged file is reported on standard error.
    parts.additional_file = [this, exe_dir](const std::string& name) -> std::optional<std::string> {
        auto path =
            pack::find_additional_file(payloads_->archive(), name, temp_dir_->path(), exe_dir,
                                       [](const std::string& t) { errors_to_stderr(t); });
        if (!path) return std::nullopt;
        return path->string();
    };
    parts.additional_files_dir = [this, exe_dir] {
        return pack::additional_files_dir(payloads_->archive() != nullptr, temp_dir_->path(),
                                          exe_dir)
            .string();
    };
    return parts;
}

// Application.onMovieLoaded, with the movie's path, when a script set it.
void ProjectorApp::raise_movie_loaded(const std::string& path) {
    Engine* engine = host_ ? host_->engine() : nullptr;
    if (!engine) return;
    ScriptHost::Use use(*host_);
    app::raise_movie_loaded(engine->interp(), path);
}

void ProjectorApp::shutdown() {
    // Both run() and the destructor call this; only the first call acts.
    if (shut_down_) return;
    shut_down_ = true;
    // Loop callbacks are removed first, so none fires into parts being destroyed.
    if (quit_timer_) loop_.stop_timer(quit_timer_);
    if (idle_) loop_.remove_idle(idle_);
    if (signal_watch_) loop_.remove_watch(signal_watch_);
    call_server_.reset();
    // Also sent here, so a shutdown that never went through finish_close, such as a session end,
    // still dispatches Kelpo_Quit.
    if (bridge_) bridge_->dispatch("Kelpo_Quit", "");
    // Services are cleared before the frame and host go, because their lambdas reach both.
    app::set_app_services({});
    tray_.reset();
    if (frame_) {
        frame_->release_player();
        frame_->allow_close();
        frame_.reset();
    }
    // The bridge goes before the host it was built on.
    bridge_.reset();
    host_.reset();
    signals_.reset();
    if (movies_.flags & pack::kMovieListExtract)
        for (const pack::MovieEntry& e : movies_.entries) std::remove(e.path.c_str());
    mute_.restore();
    // The temp directory goes last, after everything that wrote into it is gone.
    if (temp_dir_) temp_dir_->remove();
}

} // namespace kelpo::projector
