// The projector application: start-up (payloads, profile, private temp directory, settings,
// movie list, main frame, the initialisation script, the movie), the idle queue, close
// requests, the end of the session on a termination signal, and shutdown, which removes every
// file the projector wrote.
#pragma once

#include "platform/event_loop.h"
#include "platform/local_call.h"
#include "platform/loop_service.h"
#include "platform/private_temp_dir.h"
#include "projector/frame_services.h"
#include "projector/fscommand_bridge.h"
#include "projector/main_frame.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/settings_record.h"
#include "projector/script_host.h"
#include "projector/signal_pipe.h"
#include "projector/speaker_mute.h"
#include "projector/tray_icon.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::projector {

// The installer switches: "/AfterInstall" or "/BeforeUninst" in any case, as the first
// argument. Gives the script to run, or nothing for a normal start.
std::optional<std::string> hook_script_for(int argc, char** argv);

// Runs the carried script `name` in an engine of its own and returns the exit status; no
// window and no temporary directory.
int run_hook_script(const std::string& name);

class ProjectorApp {
  public:
    ProjectorApp();
    ~ProjectorApp();

    // False when start-up ended; exit_code() then says how.
    bool start();
    // Runs the event loop until the frame closes or the session ends; then shuts down.
    int run();
    int exit_code() const { return exit_code_; }

    // Asks to close the frame; it closes once no script runs.
    void request_close();
    // A termination signal: running scripts stop and the loops end.
    void end_session();

    // Chooses the movie through the script (Application.onGetMovie) when that exists: the
    // path, or nothing to let the list decide.
    std::function<std::optional<std::string>()> movie_from_script;

    FscommandBridge& bridge() { return *bridge_; }
    MainFrame* frame() const { return frame_.get(); }
    TrayIcon* tray() const { return tray_.get(); }

  private:
    bool open_payloads();
    bool read_identity();
    bool make_temp_dir();
    void load_payloads();
    std::string extract_player_plugin();
    void make_bridge();
    void install_app_services();
    FrameServiceParts frame_service_parts();
    void raise_movie_loaded(const std::string& path);
    void serve_external_calls();
    void add_tray_icon();
    std::optional<std::string> choose_movie();
    void close_or_defer();
    void finish_close();
    void quit_all_loops();
    void shutdown();
    void report(const std::string& text);

    platform::EventLoop loop_;
    platform::LoopService loop_service_{loop_}; // the loop as the host classes reach it
    std::optional<pack::ProjectorPayloads> payloads_;
    std::optional<pack::ProfileIdentity> identity_;
    std::optional<platform::PrivateTempDir> temp_dir_;
    pack::SettingsRecord settings_;
    pack::MovieList movies_;
    std::vector<std::string> masks_;
    std::unique_ptr<ScriptHost> host_;
    std::unique_ptr<FscommandBridge> bridge_;
    std::unique_ptr<MainFrame> frame_;
    std::unique_ptr<TrayIcon> tray_;
    SpeakerMute mute_; // the speakers muted at start-up come back at shutdown
    std::unique_ptr<platform::LocalCallServer> call_server_;
    std::unique_ptr<SignalPipe> signals_;
    platform::EventLoop::Id signal_watch_ = 0;
    platform::EventLoop::Id idle_ = 0;
    platform::EventLoop::Id quit_timer_ = 0;
    bool quit_pending_ = false;
    bool closed_ = false;
    bool session_ending_ = false;
    bool shut_down_ = false;
    int exit_code_ = 0;
};

} // namespace kelpo::projector
