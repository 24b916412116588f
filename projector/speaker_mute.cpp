/*
 * Drives the playback switch of the first usable ALSA mixer control. open_alsa_speakers loads a
 * mixer on the default device with ALSA's error output silenced, then hands the mixer and the
 * chosen element to AlsaSpeakers. SpeakerMute opens its switch on first mute and records what it
 * changed for restore.
 */
#include "projector/speaker_mute.h"

#include <algorithm>
#include <alsa/asoundlib.h>

namespace kelpo::projector {

namespace {

constexpr const char* kControls[] = {"Master", "Speaker", "PCM"};

// ALSA reports a missing device on standard error; a projector without sound says nothing.
void quiet(const char*, int, const char*, int, const char*, ...) {}

struct MixerCloser {
    void operator()(snd_mixer_t* m) const { snd_mixer_close(m); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerCloser>;

class AlsaSpeakers : public SpeakerSwitch {
  public:
    AlsaSpeakers(MixerHandle mixer, snd_mixer_elem_t* element)
        : mixer_(std::move(mixer)), element_(element) {}

    std::vector<int> channels() override {
        std::vector<int> on;
        // Only channels with playback give a value, walked in ALSA's id order, so an index counts
        // present channels and is not a channel id.
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            auto channel = snd_mixer_selem_channel_id_t(c);
            int value = 0;
            if (snd_mixer_selem_has_playback_channel(element_, channel) &&
                snd_mixer_selem_get_playback_switch(element_, channel, &value) == 0)
                on.push_back(value ? 1 : 0);
        }
        return on;
    }

    bool set_channels(const std::vector<int>& on) override {
        bool ok = true;
        size_t i = 0;
        // This is the same walk as channels(), so on[i] lands on the channel reported at i. A
        // short vector leaves later channels alone, and one failure does not stop the rest.
        for (int c = 0; c <= SND_MIXER_SCHN_LAST && i < on.size(); ++c) {
            auto channel = snd_mixer_selem_channel_id_t(c);
            if (!snd_mixer_selem_has_playback_channel(element_, channel)) continue;
            ok = snd_mixer_selem_set_playback_switch(element_, channel, on[i++]) == 0 && ok;
        }
        return ok;
    }

  private:
    MixerHandle mixer_;
    snd_mixer_elem_t* element_; // belongs to the mixer
};

snd_mixer_elem_t* find_speakers(snd_mixer_t* mixer) {
    for (const char* name : kControls) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        snd_mixer_elem_t* element = snd_mixer_find_selem(mixer, id);
        if (element && snd_mixer_selem_has_playback_switch(element)) return element;
    }
    return nullptr;
}

MixerHandle open_mixer() {
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) return nullptr;
    MixerHandle mixer(raw);
    if (snd_mixer_attach(raw, "default") < 0 ||
        snd_mixer_selem_register(raw, nullptr, nullptr) < 0 || snd_mixer_load(raw) < 0)
        return nullptr;
    return mixer;
}

} // namespace

std::unique_ptr<SpeakerSwitch> open_alsa_speakers() {
    snd_lib_error_set_handler(quiet);
    MixerHandle mixer = open_mixer();
    // Passing null puts back ALSA's own error reporting once the mixer has been opened.
    snd_lib_error_set_handler(nullptr);
    if (!mixer) return nullptr;
    snd_mixer_elem_t* element = find_speakers(mixer.get());
    if (!element) return nullptr;
    return std::make_unique<AlsaSpeakers>(std::move(mixer), element);
}

void SpeakerMute::mute() {
    if (before_) return;
    // An opener that finds nothing is asked again on the next mute.
    if (!switch_) switch_ = open_ ? open_() : nullptr;
    if (!switch_) return;
    std::vector<int> now = switch_->channels();
    bool sounding = std::any_of(now.begin(), now.end(), [](int on) { return on != 0; });
    // If every channel is already off, for example {0, 0}, nothing is recorded and restore leaves
    // the switch alone. A switch found at {1, 0} is recorded and then set to {0, 0}.
    if (!sounding) return;
    before_ = std::move(now); // set back even when only some channels took the change
    switch_->set_channels(std::vector<int>(before_->size(), 0));
}

void SpeakerMute::restore() {
    if (!before_ || !switch_) return;
    switch_->set_channels(*before_);
    // before_ is cleared so a second restore, such as the destructor's after an explicit call,
    // does nothing.
    before_.reset();
}

} // namespace kelpo::projector
