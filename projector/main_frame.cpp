#include "projector/main_frame.h"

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
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kelpo::projector {

namespace fm = frame_message;

MainFrame::MainFrame(std::unique_ptr<player::PlayerControl> control,
                     const pack::SettingsRecord& settings, std::filesystem::path temp_dir,
                     Hooks hooks)
    : control_(std::move(control)), settings_(settings), temp_dir_(std::move(temp_dir)),
      hooks_(std::move(hooks)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    commands_ = std::make_unique<PlayerCommands>(*control_);
    view_ = new PlayerView(this);
    view_->set_control(control_.get());
    setCentralWidget(view_);
    menu_ = new PlayerMenu(*commands_, this);
    view_->on_context_menu = [this](QPoint at) { menu_->popup(at); };

    auto* status = new QStatusBar(this); // shown and filled by scripts
    status->setObjectName("StatusBar");
    setStatusBar(status);
    status->hide();

    auto* open = new QAction(this);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setShortcutContext(Qt::ApplicationShortcut);
    connect(open, &QAction::triggered, this, [this] { open_command(); });
    addAction(open);

    handle_ = win::WindowRegistry::instance().add(
        this, "KelpoFrame", [this](const win::Message& m) { return handle_message(m); });
    win::WindowRegistry::instance().add(view_, "KelpoPlayer");
}

MainFrame::~MainFrame() {
    view_->set_control(nullptr);
}

void MainFrame::release_player() {
    view_->set_control(nullptr);
    control_.reset();
}

bool MainFrame::load_movie(const std::string& path) {
    if (!control_) return false;
    control_->SetPlaying((settings_.behaviour & pack::settings_flags::kAutoPlay) != 0);
    if (!control_->SetMovie(path)) return false;
    view_->restart_clock();
    MovieHeaderResult header = read_movie_header(path, temp_dir_);
    if (!header.file_error.empty() && hooks_.file_error) hooks_.file_error(header.file_error);
    movie_width_ = header.info ? header.info->header.width_pixels() : 0;
    movie_height_ = header.info ? header.info->header.height_pixels() : 0;
    view_->update();
    if (hooks_.movie_loaded) hooks_.movie_loaded(path);
    return true;
}

void MainFrame::apply_appearance() {
    std::string caption = settings_.caption;
    if (caption.empty() && settings_.app_texts[0]) caption = *settings_.app_texts[0];
    setWindowTitle(QString::fromStdString(caption));
}

void MainFrame::apply_size_and_position() {
    if (settings_.window_size == 0 && movie_width_ > 0 && movie_height_ > 0)
        resize(movie_width_, movie_height_);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    int pos = settings_.pos;
    if (pos >= 0 && pos <= 8) {
        int column = pos % 3, row = pos / 3;
        int x = area.left() + (area.width() - frame.width()) * column / 2;
        int y = area.top() + (area.height() - frame.height()) * row / 2;
        move(x, y);
    } else if (pos == 9) {
        move(settings_.x, settings_.y);
    } else if (pos == 10) {
        move(area.left() + area.width() * settings_.x / 100,
             area.top() + area.height() * settings_.y / 100);
    }
}

void MainFrame::open_command() {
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
    connect(browse, &QPushButton::clicked, &dialog, [&] {
        QString file = QFileDialog::getOpenFileName(&dialog, "Open", QString(),
                                                    "Flash (*.swf *.spl);;All Files (*)");
        if (!file.isEmpty()) location->setText(file);
    });
    if (dialog.exec() != QDialog::Accepted || location->text().isEmpty()) return;
    if (load_movie(location->text().toStdString())) {
        no_movie_ = false;
        apply_size_and_position();
    }
}

void MainFrame::set_scale_mode_bits(int64_t bits) {
    if (!control_) return;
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
    int rgb = int((ref & 0xFF) << 16 | (ref & 0xFF00) | (ref >> 16 & 0xFF));
    control_->SetBackgroundColor(rgb);
    view_->update();
}

std::optional<int64_t> MainFrame::handle_message(const win::Message& m) {
    switch (m.id) {
    case fm::kScaleMode: set_scale_mode_bits(m.lparam); return 0;
    case fm::kBackground: send_background(m.lparam); return 0;
    case fm::kTray: return 0;      // the tray icon's notifications, when there is one
    case fm::kClipShape: return 0; // the window shape from a clip source, when set
    case fm::kClose:
    case win::WM_CLOSE:
        if (hooks_.close_request) hooks_.close_request();
        return 0;
    case win::WM_COMMAND: {
        int command = int(m.wparam & 0xFFFF);
        if (command == fm::kOpenCommand) {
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

void MainFrame::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    if (hooks_.close_request) hooks_.close_request();
}

} // namespace kelpo::projector
