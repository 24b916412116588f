// Muting the speakers for the projector's lifetime: their playback switch is turned off when it
// is on, and turned back as it was when the projector ends. The speakers are the ALSA mixer's
// "Master" control of the default device (else "Speaker", else "PCM"), the first with a playback
// switch. No sound device, no mixer or no such control: nothing happens and nothing fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelpo::projector {

// A mixer's speaker switch: one value per channel, 1 on (sound), 0 off (muted).
class SpeakerSwitch {
  public:
    virtual ~SpeakerSwitch() = default;
    virtual std::vector<int> channels() = 0;
    virtual bool set_channels(const std::vector<int>& on) = 0;
};

// The default ALSA device's speaker switch, or null when there is none.
std::unique_ptr<SpeakerSwitch> open_alsa_speakers();

class SpeakerMute {
  public:
    using Opener = std::function<std::unique_ptr<SpeakerSwitch>()>;
    explicit SpeakerMute(Opener open = open_alsa_speakers) : open_(std::move(open)) {}
    ~SpeakerMute() { restore(); }
    SpeakerMute(const SpeakerMute&) = delete;
    SpeakerMute& operator=(const SpeakerMute&) = delete;

    // Mutes the speakers unless they are muted already (or were muted here before).
    void mute();
    // Sets the switch back as mute() found it, when mute() changed it.
    void restore();
    // Whether mute() changed the speakers (and restore() will set them back).
    bool changed() const { return before_.has_value(); }

  private:
    Opener open_;
    std::unique_ptr<SpeakerSwitch> switch_;
    std::optional<std::vector<int>> before_;
};

} // namespace kelpo::projector
