/*
 * Wraps a player control in a top-level window: it builds the player view, the menus, the input
 * filter, the window shape and the system-interaction helpers, and registers itself and the view
 * in the window registry, so that private messages, menu commands and closes all reach
 * handle_message. apply_size_and_position computes a placement and applies it through place. A
 * decoration poll places the frame again once the window manager reports its margins. Spontaneous
 * resizes are gathered by a single-shot timer and then corrected to the remembered aspect ratio.
 * placing_ counts the frame's own geometry changes so that these never trigger that correction.
 */
#include "projector/main_frame.h"

#include "platform/process_launch.h"
#include "projector/compositor.h"
#include "projector/frame_placement.h"
#include "projector/frame_style.h"
#include "projector/menu_texts.h"
#include "projector/movie_header.h"
#include "projector/window/win_constants.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace kelpo::projector {

namespace fm = frame_message;

namespace {
// No resize for this long ends a user's resize (the window manager does not say when).
constexpr int kResizeSettleMs = 250;
// The window manager tells the decoration's size some time after the frame shows: it is
// looked for this often, for at most a second.
constexpr int kDecorationPollMs = 50, kDecorationTries = 20;
} // namespace

// What the input filter asks of the frame.
class MainFrame::FilterHost : public InputFilter::Host {
  public:
    explicit FilterHost(MainFrame& frame) : frame_(frame) {}
    QPoint cursor() const override { return frame_.view_->last_pointer(); }
    QRect frame_rect() const override { return frame_.outer_rect(); }
    // Packs the held modifiers into the 1/2/4 bits the input filter masks with; Ctrl+Alt gives 6.
    int modifiers_down() const override {
        Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        return (held & Qt::ShiftModifier ? 1 : 0) | (held & Qt::ControlModifier ? 2 : 0) |
               (held & Qt::AltModifier ? 4 : 0);
    }
    void move_frame(QPoint top_left) override { frame_.move(top_left); }
    // False when there is no native window yet or the platform refuses; the filter then moves the
    // frame itself.
    bool start_system_move() override {
        QWindow* window = frame_.windowHandle();
        return window && window->startSystemMove();
    }
    void close_frame() override {
        // Goes through the registry as WM_CLOSE, so handle_message turns it into close_request
        // like any other close.
        win::WindowRegistry::instance().post(frame_.handle_, {win::WM_CLOSE, 0, 0});
    }
    void show_system_menu(QPoint global) override {
        if (frame_.system_menu) frame_.system_menu(global);
    }

  private:
    MainFrame& frame_;
};

// Order matters here: commands_ must exist before the menu that takes it, and view_ before the
// filter host, which reads its last pointer.
MainFrame::MainFrame(std::unique_ptr<player::PlayerControl> control,
                     const pack::SettingsRecord& settings, std::filesystem::path temp_dir,
                     Hooks hooks)
    : control_(std::move(control)), settings_(settings), temp_dir_(std::move(temp_dir)),
      hooks_(std::move(hooks)), style_(initial_frame_style()) {
    // The frame outlives its close events; closeEvent turns them into close_request.
    setAttribute(Qt::WA_DeleteOnClose, false);
    commands_ = std::make_unique<PlayerCommands>(*control_);
    view_ = new PlayerView(this);
    view_->set_control(control_.get());
    setCentralWidget(view_);
    menu_ = new PlayerMenu(*commands_, this);
    view_->on_context_menu = [this](QPoint at) { menu_->popup(at); };
    sys_menu_ = new SystemMenu(this);
    sys_menu_->on_command = [this](int command) { run_menu_command(command); };
    system_menu = [this](QPoint at) { show_system_menu(at); };
    filter_host_ = std::make_unique<FilterHost>(*this);
    filter_ = std::make_unique<InputFilter>(settings_, *filter_host_);
    // Returning true from this callback keeps the message from the player.
    view_->input_filter = [this](const win::Message& m) { return filter_->filter(m); };
    size_move_end_.setSingleShot(true);
    size_move_end_.setInterval(kResizeSettleMs);
    connect(&size_move_end_, &QTimer::timeout, this, [this] { end_user_resize(); });
    decoration_watch_.setInterval(kDecorationPollMs);
    connect(&decoration_watch_, &QTimer::timeout, this, [this] { decoration_known(); });

    auto* status = new QStatusBar(this); // shown and filled by scripts
    status->setObjectName("StatusBar");
    setStatusBar(status);
    status->hide();

    auto* open = new QAction(this);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // The application context lets Ctrl+O work from any window of the application; open_command
    // ignores it while a movie is loaded.
    open->setShortcutContext(Qt::ApplicationShortcut);
    connect(open, &QAction::triggered, this, [this] { open_command(); });
    addAction(open);

    // The size callback reads the movie size when it is called, so a movie loaded later is seen.
    FrameShape::Host shape_host{this, view_, [this] { return QSize(movie_width_, movie_height_); },
                                [this] { recreate_native_window(); }};
    shape_ = std::make_unique<FrameShape>(settings_, temp_dir_, std::move(shape_host));
    interaction_ = std::make_unique<SystemInteraction>(*this, *view_);
    // Translucent from the start, so that the native window need not be made again.
    if (transparent_shape(settings_.window_shape) && compositor_active())
        setAttribute(Qt::WA_TranslucentBackground);

    // handle_ is the address used by post, send and the menu commands; the view is registered
    // without a handler.
    handle_ = win::WindowRegistry::instance().add(
        this, "KelpoFrame", [this](const win::Message& m) { return handle_message(m); });
    win::WindowRegistry::instance().add(view_, "KelpoPlayer");
}

// The view is a child deleted by the base destructor after this body and after the members are
// gone, so its callbacks and its control pointer are cleared first.
MainFrame::~MainFrame() {
    view_->input_filter = nullptr;
    view_->on_opaque_region = nullptr;
    view_->set_control(nullptr);
}

void MainFrame::release_player() {
    // Detached before the reset, so the view never holds a freed control.
    view_->set_control(nullptr);
    control_.reset();
}

bool MainFrame::load_movie(const std::string& path) {
    if (!control_) return false;
    // Playing is set before the movie is given, from the auto-play flag.
    control_->SetPlaying((settings_.behaviour & pack::settings_flags::kAutoPlay) != 0);
    if (!control_->SetMovie(path)) return false;
    view_->restart_clock();
    MovieHeaderResult header = read_movie_header(path, temp_dir_);
    if (!header.file_error.empty() && hooks_.file_error) hooks_.file_error(header.file_error);
    // Without header information the natural size is 0 x 0.
    movie_width_ = header.info ? header.info->header.width_pixels() : 0;
    movie_height_ = header.info ? header.info->header.height_pixels() : 0;
    view_->update();
    if (hooks_.movie_loaded) hooks_.movie_loaded(path);
    return true;
}

void MainFrame::apply_appearance() {
    style_ = apply_style_masks(style_,
                               frame_style_masks(settings_.border_style, settings_.border_icons));
    // The always-on-top state is kept from the current flags, since the border settings do not
    // carry it.
    bool on_top = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    Qt::WindowFlags flags = frame_window_flags(style_, on_top);
    if (flags != windowFlags()) setWindowFlags(flags); // hides the frame
    std::string caption = settings_.caption;
    // An empty caption falls back to the first application text, if there is one.
    if (caption.empty() && settings_.app_texts[0]) caption = *settings_.app_texts[0];
    setWindowTitle(QString::fromStdString(caption));
    // Sent through the registry, so handle_message applies it at once through set_scale_mode_bits.
    win::WindowRegistry::instance().send(handle_, {fm::kScaleMode, 0, settings_.scale_mode});
}

QMargins MainFrame::frame_margins() const {
    // A frameless frame has none, even while the window manager still reports the decoration
    // it had before its flags changed.
    if (windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
    // The platform window knows the decoration as soon as the window manager tells it;
    // frameGeometry() waits for the next move.
    if (QWindow* window = windowHandle()) return window->frameMargins();
    // No native window yet means no known decoration.
    return {};
}

void MainFrame::place(const QRect& outer, QMargins frame) {
    // Raised so that resizeEvent leaves these geometry changes alone.
    ++placing_;
    if (windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // The client is the whole window. Placed by its client rectangle: a frame that has just
        // lost its decoration would otherwise be offset by the one the platform remembers.
        setGeometry(QRect(outer.topLeft(), outer.size().expandedTo(QSize(1, 1))));
    } else {
        // Example: an 800 x 600 outer rectangle with margins 8, 30, 8, 8 gives a 784 x 562 client;
        // the size never drops below 1 x 1.
        resize(outer.size().shrunkBy(frame).expandedTo(QSize(1, 1)));
        move(outer.topLeft()); // a window's position includes its frame
    }
    --placing_;
}

void MainFrame::apply_size_and_position() {
    // With no screen at all there is nothing to place against, so the frame is only shown.
    QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) {
        show();
        return;
    }
    PlacementInput in;
    in.frame = frame_margins();
    in.current = outer_rect();
    in.natural = QSize(movie_width_, movie_height_);
    in.screen = {on->geometry(), on->availableGeometry()};
    // Minimum and maximum are grown by the frame so that they compare with outer sizes.
    in.minimum = minimumSize().grownBy(in.frame);
    in.maximum = maximumSize().grownBy(in.frame);
    Placement placement = compute_placement(settings_, in);
    ++placing_;
    switch (placement.show) {
    case ShowAs::Normal:
        // Leaving full screen or maximized first lets the placed geometry take effect.
        if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) showNormal();
        place(placement.outer, in.frame);
        show();
        break;
    case ShowAs::FullScreen:
        // Full screen has no decoration, so the outer rectangle is the client rectangle.
        place(placement.outer, {});
        showFullScreen();
        break;
    case ShowAs::Maximized:
        if (isFullScreen()) showNormal();
        place(placement.outer, in.frame);
        showMaximized();
        break;
    case ShowAs::Unchanged: show(); break;
    }
    --placing_;
    watch_decoration(placement.show, in.frame);
}

void MainFrame::watch_decoration(ShowAs shown, QMargins used) {
    decoration_tries_ = 0;
    bool decorated = !windowFlags().testFlag(Qt::FramelessWindowHint);
    // The poll runs only when a decorated frame was placed with zero margins and shown normal or
    // maximized; in every other case a running poll stops.
    if (decorated && used.isNull() && (shown == ShowAs::Normal || shown == ShowAs::Maximized))
        decoration_watch_.start();
    else
        decoration_watch_.stop();
}

void MainFrame::decoration_known() {
    if (!frame_margins().isNull()) {
        decoration_watch_.stop();
        // The ratio is taken again when one is held, since placing again may change the client
        // size.
        apply_size_and_position(); // again, now that the outer size is known
        if (aspect_ > 0) remember_aspect_ratio();
    } else if (++decoration_tries_ >= kDecorationTries) {
        decoration_watch_.stop(); // a window manager that draws no frame
    }
}

void MainFrame::remember_aspect_ratio() {
    QSize client = geometry().size();
    // Example: 800 x 600 gives 1.333; a zero height gives 0, which turns keep-ratio resizing off.
    aspect_ = client.height() > 0 ? double(client.width()) / client.height() : 0;
}

void MainFrame::apply_behaviour() {
    namespace sf = pack::settings_flags;
    bool on_top = (settings_.behaviour & sf::kAlwaysOnTop) != 0;
    if (on_top != windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        bool visible = isVisible();
        // The frame is shown again only if it was visible before.
        setWindowFlag(Qt::WindowStaysOnTopHint, on_top); // keeps the geometry, hides
        if (visible) show();
    }
    // Minimizing follows the top-most change.
    if (settings_.behaviour & sf::kStartMinimized) showMinimized();
}

void MainFrame::apply_interaction() {
    interaction_->apply(settings_.interaction);
    // The cursor display is driven only while the disable-cursor flag is clear.
    cursor_.drive(!(settings_.interaction & pack::settings_flags::kDisableCursor));
    update_cursor();
}

void MainFrame::step_cursor(bool visible) {
    cursor_.show(visible);
    update_cursor();
}

void MainFrame::set_custom_cursor(std::optional<QCursor> cursor) {
    custom_cursor_ = std::move(cursor);
    update_cursor();
}

// Hidden by the display count, else the custom cursor, else the default one.
void MainFrame::update_cursor() {
    if (cursor_.hidden())
        view_->setCursor(Qt::BlankCursor);
    else if (custom_cursor_)
        view_->setCursor(*custom_cursor_);
    else
        view_->unsetCursor();
}

win::WindowStyle MainFrame::window_style() const {
    // The stored styles plus the state bits read from the frame as it is now.
    win::WindowStyle s = style_;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) s.ex_style |= win::WS_EX_TOPMOST;
    if (isVisible()) s.style |= win::WS_VISIBLE;
    if (!isEnabled()) s.style |= win::WS_DISABLED;
    if (isMinimized()) s.style |= win::WS_MINIMIZE;
    if (isMaximized()) s.style |= win::WS_MAXIMIZE;
    return s;
}

void MainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The shape follows every resize, including the frame's own.
    shape_->resized();
    // Only the user's resizes, which come from the window system; ours are not spontaneous.
    if (!settings_.keep_ratio || aspect_ <= 0 || placing_ > 0 || !event->spontaneous()) return;
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) return;
    // Only the first resize of a burst records the start rectangle, using the old size, so it is
    // the rectangle from before the user began.
    if (!size_move_end_.isActive()) {
        QSize before = event->oldSize().isValid() ? event->oldSize() : event->size();
        size_move_start_ = QRect(outer_rect().topLeft(), before.grownBy(frame_margins()));
    }
    // Restarted on each resize, so it fires 250 ms after the last one.
    size_move_end_.start();
}

void MainFrame::end_user_resize() {
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        // A button still held means the user is still dragging the edge.
        size_move_end_.start(); // still held: the resize goes on
        return;
    }
    QMargins frame = frame_margins();
    QRect end = outer_rect();
    QRect kept = keep_ratio_rect(size_move_start_, end, frame, aspect_);
    // place raises placing_, and its resizes are not spontaneous, so the correction does not start
    // another round.
    if (kept != end) place(kept, frame);
}

void MainFrame::open_command() {
    // Only a frame without a movie offers the dialog.
    if (!no_movie_) return;
    QDialog dialog(this);
    dialog.setWindowTitle("Open");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Enter the World Wide Web location (URL) or specify the local "
                                 "file you would like to open."));
    auto* row = new QHBoxLayout;
    auto* location = new QLineEdit;
    auto* browse = new QPushButton("&Browse...");
    row->addWidget(location);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing by reference holds because the dialog runs modally within this function.
    connect(browse, &QPushButton::clicked, &dialog, [&] {
        QString file = QFileDialog::getOpenFileName(&dialog, "Open", QString(),
                                                    "Flash (*.swf *.spl);;All Files (*)");
        if (!file.isEmpty()) location->setText(file);
    });
    // Cancel or an empty location leaves the frame unchanged.
    if (dialog.exec() != QDialog::Accepted || location->text().isEmpty()) return;
    if (load_movie(location->text().toStdString())) {
        // With a movie loaded, Ctrl+O stops opening the dialog; the ratio is taken from the client
        // size just placed.
        no_movie_ = false;
        apply_size_and_position();
        remember_aspect_ratio();
    }
}

void MainFrame::rebuild_system_menu() {
    sys_menu_->extend(settings_.context_menu, *menu_);
}

void MainFrame::show_system_menu(QPoint global) {
    // The player's state is copied into the menu before it shows, so its checks and enabled items
    // are current.
    if (commands_) apply_player_state(*sys_menu_, commands_->state());
    sys_menu_->prepare({isMaximized(), settings_.border_style, settings_.border_icons});
    sys_menu_->popup(global);
}

void MainFrame::run_menu_command(int command) {
    auto& registry = win::WindowRegistry::instance();
    // Every command goes through the registry to handle_message; a command of 0 does nothing.
    if (command == menu_command::kTrayClose)
        registry.send(handle_, {win::WM_CLOSE, 0, 0});
    else if (player_command::is_player_command(command))
        registry.send(handle_, {win::WM_COMMAND, uint64_t(command), 0});
    else if (command != 0)
        registry.send(handle_, {win::WM_SYSCOMMAND, uint64_t(command), 0});
}

bool MainFrame::system_command(int command) {
    namespace mc = menu_command;
    // Commands the interaction settings block are consumed without effect.
    if (interaction_->swallows(command)) return true;
    // A player command is reported as handled even when execute fails; player_command::kAbout is
    // left to the switch below.
    if (player_command::is_player_command(command) && command != player_command::kAbout) {
        if (commands_ && commands_->execute(command)) view_->update();
        return true;
    }
    switch (command) {
    case mc::kConfig:
        if (hooks_.config) hooks_.config();
        return true;
    case mc::kHelp: show_help(); return true;
    case mc::kAbout:
        if (hooks_.about) hooks_.about();
        return true;
    case mc::kRestore: showNormal(); return true;
    case mc::kMinimize: showMinimized(); return true;
    case mc::kMaximize: showMaximized(); return true;
    case mc::kMove:
        if (QWindow* window = windowHandle()) window->startSystemMove();
        return true;
    case mc::kSize:
        if (QWindow* window = windowHandle())
            window->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
        return true;
    case mc::kClose:
        if (hooks_.close_request) hooks_.close_request();
        return true;
    default: return false;
    }
}

// The help file the settings carry, with the desktop's viewer for its type (xdg-open).
void MainFrame::show_help() {
    // Nothing happens unless the help-file flag is set and a file is named.
    if (!(settings_.misc & pack::settings_flags::kUseHelpFile) || settings_.help_file.empty())
        return;
    if (!platform::launch({"xdg-open", settings_.help_file}))
        std::fprintf(stderr, "Help not shown: xdg-open could not be started\n");
}

void MainFrame::set_scale_mode_bits(int64_t bits) {
    if (!control_) return;
    // Only these four exact values change the mode; a combination of bits is ignored.
    switch (bits) {
    case 0x1: control_->scale_mode = player::ScaleMode::ShowAll; break;
    case 0x2: control_->scale_mode = player::ScaleMode::NoBorder; break;
    case 0x100: control_->scale_mode = player::ScaleMode::ExactFit; break;
    case 0x10: control_->scale_mode = player::ScaleMode::NoScale; break;
    default: return; // any other value changes nothing
    }
    view_->update();
}

void MainFrame::send_background(int64_t misc_flags) {
    if (!control_ || !(misc_flags & pack::settings_flags::kCustomBackground)) return;
    uint32_t ref = uint32_t(settings_.background); // 0x00BBGGRR
    // Swaps the blue and red bytes: 0x00332211 becomes 0x112233.
    int rgb = int((ref & 0xFF) << 16 | (ref & 0xFF00) | (ref >> 16 & 0xFF));
    control_->SetBackgroundColor(rgb);
    view_->update();
}

// 0 means handled; nullopt leaves the message unhandled.
std::optional<int64_t> MainFrame::handle_message(const win::Message& m) {
    switch (m.id) {
    case fm::kScaleMode: set_scale_mode_bits(m.lparam); return 0;
    case fm::kBackground: send_background(m.lparam); return 0;
    case fm::kTray: return 0; // the tray icon's notifications, when there is one
    case fm::kClipShape: apply_window_shape(); return 0;
    case fm::kClose:
    case win::WM_CLOSE:
        if (hooks_.close_request) hooks_.close_request();
        return 0;
    case win::WM_SYSCOMMAND:
        // Only the low 16 bits carry the command.
        if (system_command(int(m.wparam & 0xFFFF))) return 0;
        return std::nullopt;
    case win::WM_COMMAND: {
        int command = int(m.wparam & 0xFFFF);
        if (command == fm::kOpenCommand) {
            // open_command still does nothing while a movie is loaded.
            open_command();
            return 0;
        }
        if (commands_ && commands_->execute(command)) {
            view_->update();
            return 0;
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// A window's translucency is chosen when its native window is made.
void MainFrame::recreate_native_window() {
    // Geometry, state and visibility are saved because destroy drops the native window; placing_
    // keeps the resizes of the new window from the keep-ratio correction.
    bool visible = isVisible();
    QRect placed = geometry();
    Qt::WindowStates state = windowState();
    ++placing_;
    hide();
    destroy();
    create();
    setGeometry(placed);
    if (visible) {
        setWindowState(state);
        show();
    }
    --placing_;
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // Until allow_close, every close is refused and becomes close_request, which decides whether
    // the application ends.
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    if (hooks_.close_request) hooks_.close_request();
}

} // namespace kelpo::projector
