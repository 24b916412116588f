// The native data of a stream instance, and what keeps it whole while one of its methods runs.
// A method that converts its arguments (writeString, putFloat) may run script code, and that
// code may close the very stream or `delete` the variable holding it. The classes therefore
// convert the arguments first (ConvertedArgs), look at their stream only afterwards, and free
// an instance disposed meanwhile only when its last running method returns.
#pragma once

#include <memory>
#include <vector>

#include "hostobj/system/record_use.h"
#include "runtime/temp_roots.h"
#include "runtime/value.h"

namespace kelpo {

template <typename Stream> struct StreamInstance {
    std::unique_ptr<Stream> stream; // null once closed
    int running = 0;                // methods running on it
    bool disposed = false;          // disposed while a method ran
};

// Marks an instance busy for the lifetime of a method call.
template <typename Stream> using InstanceUse = RecordUse<StreamInstance<Stream>>;

// A class's dispose hook: closes the stream and frees the data, or leaves the freeing to the
// method still running on it.
template <typename Stream> void dispose_stream_instance(void* p) {
    auto* data = static_cast<StreamInstance<Stream>*>(p);
    if (!data) return;
    data->stream.reset();
    if (data->running)
        data->disposed = true;
    else
        std::unique_ptr<StreamInstance<Stream>> owner(data);
}

// The argument block of a method, with the arguments it converts already converted: strings
// for writeString and writeUnicodeString, a number for putFloat. The converted values stay
// collection roots while this lives.
class ConvertedArgs {
  public:
    ConvertedArgs(Interp* interp, int name, const Value* args);
    const Value* args() const { return block_.empty() ? original_ : block_.data(); }

  private:
    const Value* original_;
    std::vector<Value> block_;
    TempRoots roots_;
};

// Runs method `name` on an open instance: marks it busy, converts the arguments, then calls
// run(stream, args) unless the conversion closed or deleted the stream (the method then does
// nothing).
template <typename Stream, typename Run>
void run_stream_method(Interp* interp, StreamInstance<Stream>& data, int name, const Value* args,
                       Run&& run) {
    InstanceUse<Stream> use(&data);
    ConvertedArgs converted(interp, name, args);
    if (data.stream) run(*data.stream, converted.args());
}

} // namespace kelpo
