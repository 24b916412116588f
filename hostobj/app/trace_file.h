// The trace file of Application.traceToFile: while one is open, the engine's trace output
// goes to it instead of the host's, each line ended with CR LF; closing it gives the output
// back to the host.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/interp.h"

namespace kelpo::app {

class TraceFile {
  public:
    explicit TraceFile(Interp* interp) : interp_(interp) {}
    ~TraceFile() { close(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Opens `path` (truncating it) as the trace file, closing the previous one first. False
    // when it cannot be opened; the output then stays with the host.
    bool open(const std::string& path);
    void close();

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    static void write_line(void* context, std::string_view line);

    Interp* interp_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    HostServices saved_; // the host's trace output while the file has it
};

} // namespace kelpo::app
