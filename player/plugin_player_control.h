// The player control backed by a player plug-in (player_plugin.h) loaded with dlopen.
#pragma once

#include <memory>
#include <string>

#include "player/player_control.h"
#include "player/player_plugin.h"

namespace kelpo::player {

// Owns the opened library, the plug-in's table, the host callback struct handed to create, and the
// plug-in's player instance; each override forwards through the table with instance_.
class PluginPlayerControl final : public PlayerControl {
  public:
    // The plug-in at `path`; null with the reason in `why` when the file does not load, has
    // no factory, serves another interface version or gives an incomplete table.
    static std::unique_ptr<PluginPlayerControl> open(const std::string& path, std::string& why);
    // Deleter for the dlopen handle: calls dlclose on a non-null handle.
    struct LibraryCloser {
        void operator()(void* handle) const;
    };
    using Library = std::unique_ptr<void, LibraryCloser>;
    // Use open(): it checks the table first.
    PluginPlayerControl(Library library, const kelpo_player_api* api);
    // Destroys the plug-in's instance while the library is still loaded.
    ~PluginPlayerControl() override;

    int TotalFrames() const override;
    bool Playing() const override;
    void SetPlaying(bool playing) override;
    int BackgroundColor() const override;
    void SetBackgroundColor(int rgb) override;
    bool SetMovie(const std::string& path) override;
    void Back() override;
    void Forward() override;
    void Rewind() override;
    void GotoFrame(int frame) override;
    int CurrentFrame() const override;
    bool LoadMovie(int layer, const std::string& url) override;
    bool SetVariable(const std::string& name, const std::string& value) override;
    std::optional<std::string> GetVariable(const std::string& name) override;
    bool TGotoFrame(const std::string& target, int frame) override;
    bool TGotoLabel(const std::string& target, const std::string& label) override;
    std::optional<int> TCurrentFrame(const std::string& target) override;
    std::optional<std::string> TCurrentLabel(const std::string& target) override;
    bool TPlay(const std::string& target) override;
    bool TStopPlay(const std::string& target) override;
    bool TSetProperty(const std::string& target, int property, const std::string& value) override;
    std::optional<std::string> TGetProperty(const std::string& target, int property) override;
    bool TSetPropertyNum(const std::string& target, int property, double value) override;
    std::optional<double> TGetPropertyNum(const std::string& target, int property) override;
    bool TCallFrame(const std::string& target, int frame) override;
    bool TCallLabel(const std::string& target, const std::string& label) override;
    bool pointer_over_button() const override;
    void tick() override;
    Stage stage() const override;
    // Plug-in movies expose no dictionary, so this is always null.
    const Dictionary* dictionary() const override { return nullptr; }
    void paint(QPainter& painter, int view_width, int view_height) override;
    bool quit_requested() const override;

  protected:
    // True when the plug-in reports a stage, meaning a movie is loaded.
    bool loaded() const override;
    std::optional<StageFrame> stage_frame() const override;
    void pointer_input(Pointer kind, double x, double y) override;
    void key_input(bool down, int key, char32_t character) override;

  private:
    // The plug-in's stage, or empty with no movie; the stage, frame-count and colour queries read
    // from it.
    std::optional<kelpo_player_stage> plugin_stage() const;
    bool load(int level, const std::string& url, const std::string& variables);

    // Declared first, so destroyed last, after the destructor has released instance_.
    Library library_;
    // Used for every call, the destructor's included, so the table must stay valid as long as this
    // object.
    const kelpo_player_api* api_;
    // Its address goes to create with user set to this, so the callbacks reach this object.
    kelpo_player_host host_{};
    // Null when create failed; open refuses such a control.
    kelpo_player* instance_ = nullptr;
};

} // namespace kelpo::player
