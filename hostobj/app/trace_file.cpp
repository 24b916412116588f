/*
 * Sends the interpreter's trace output to a file by swapping the host's context and trace_line
 * hook while the file is open, and restores the saved pair on close.
 */
#include "hostobj/app/trace_file.h"

namespace kelpo::app {

bool TraceFile::open(const std::string& path) {
    // Closing first restores the host hooks, so saved_ never captures this object's own hook.
    close();
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) return false;
    // The host services are saved before they are overwritten.
    saved_ = interp_->host;
    interp_->host.context = this;
    interp_->host.trace_line = write_line;
    return true;
}

void TraceFile::close() {
    if (!file_) return;
    file_.reset();
    interp_->host.context = saved_.context;
    interp_->host.trace_line = saved_.trace_line;
}

void TraceFile::write_line(void* context, std::string_view line) {
    auto* self = static_cast<TraceFile*>(context);
    std::fwrite(line.data(), 1, line.size(), self->file_.get());
    std::fputs("\r\n", self->file_.get());
    std::fflush(self->file_.get()); // the file is complete whenever a script ends abruptly
}

} // namespace kelpo::app
