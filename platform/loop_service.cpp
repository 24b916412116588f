#include "platform/loop_service.h"

namespace kelpo::platform {

void LoopService::release() {
    if (holds_ > 0) --holds_;
}

void LoopService::run_while_held() {
    if (holds_ == 0) return;
    // run_until checks before each wait, so the last release inside a callback ends it.
    loop_.run_until([this] { return holds_ == 0; });
}

void LoopService::report_error(std::string_view text) {
    ++errors_;
    if (error_sink_) error_sink_(text);
}

} // namespace kelpo::platform
