// The mouse cursor's display count over the projector's windows: shown while the count is zero
// or more, hidden below zero. Each show or hide moves it by one, so hides nest; the interaction
// flags drive it just far enough to hide or to show.
#pragma once

namespace kelpo::projector {

class CursorDisplay {
  public:
    // One step up (show) or down (hide); gives the new count.
    int show(bool visible) { return count_ += visible ? 1 : -1; }
    int count() const { return count_; }
    bool hidden() const { return count_ < 0; }

    // Hidden: drives the count below zero; shown: to zero or above.
    void drive(bool visible) {
        while (visible ? count_ < 0 : count_ >= 0) show(visible);
    }

  private:
    int count_ = 0;
};

} // namespace kelpo::projector
