/*
 * Implements the native Inet class: inet_invoke maps a method name through the class name table to
 * one of the method_ functions, which read the script arguments, call the net helpers and turn
 * their results into script values. Each instance holds an InetData with the onPinging and
 * onGetUrl handlers, set through inet_property, marked for the collector by inet_mark and freed by
 * inet_dispose. While ping or getUrl runs, a Handler keeps the handler taken at the start rooted
 * and calls it with event argument blocks from the progress callbacks.
 */
#include "hostobj/net/inet_class.h"

#include <memory>
#include <optional>
#include <string>

#include "hostobj/net/dns_servers.h"
#include "hostobj/net/ftp_session_class.h"
#include "hostobj/net/http_client.h"
#include "hostobj/net/ipconfig_class.h"
#include "hostobj/net/mx_lookup.h"
#include "hostobj/net/pinger.h"
#include "hostobj/system/host_args.h"
#include "platform/loop_service.h"
#include "runtime/array.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/temp_roots.h"

namespace kelpo {

namespace {

// The host isInetConnected asks when the script names none.
constexpr const char* kConnectivityHost = "one.one.one.one";
// The echo count isInetConnected passes to ping_host.
constexpr int64_t kConnectivityEchoes = 4;

// Must stay in the order of the name table set in register_inet_class, since name_table_index
// results are compared against these values.
enum Name {
    PING,
    IS_INET_CONNECTED,
    MXFIND,
    GET_DNS,
    GET_IP_CONFIG,
    GET_URL,
    GET_HTTP_FILE_SIZE,
    GET_HTTP_FILE_STATUS,
    GET_HTTP_FILE_LAST_MODIFIED_TIME,
    GET_HTTP_FILE_HEADER,
    OPEN_FTP,
    ON_PINGING,
    ON_GET_URL,
};

// Only an instance has one; on the global, self is null and handler_of gives undefined.
struct InetData {
    Value on_pinging = make_undefined();
    Value on_get_url = make_undefined();
};

// An event handler taken when a method starts, kept from the collector while the method runs
// (the handler may drop the object, or set another handler, meanwhile).
class Handler {
  public:
    // roots_ is declared after fn_, so fn_ already holds the copied handler when its address is
    // rooted; the copy survives even if the script replaces or drops the handler during the call.
    Handler(Interp* interp, const Value& fn) : interp_(interp), fn_(fn), roots_(interp) {
        roots_.add(&fn_);
    }
    bool set() const { return fn_.tag == TAG_FUNCTION; }

    // Calls it as a plain function with `args` (an argument block); the result, or nothing when
    // it failed (the failure goes to the host like any handler's).
    std::optional<Value> call(Value* args, int nvalues) {
        // Roots the argument block too, so strings built for the event are not collected while the
        // handler runs.
        TempRoots roots(interp_);
        roots.add(args, static_cast<size_t>(nvalues));
        if (call_value(interp_, nullptr, &fn_, nvalues, args)) return interp_->result;
        // A failed handler is reported to the host loop, when there is one, and does not stop the
        // calling method.
        if (interp_->host.loop) interp_->host.loop->report_error(interp_->message);
        return std::nullopt;
    }

  private:
    Interp* interp_;
    Value fn_;
    TempRoots roots_;
};

Value handler_of(const InetData* data, int name) {
    if (!data) return make_undefined(); // the global raises no events
    return name == ON_PINGING ? data->on_pinging : data->on_get_url;
}

std::optional<std::string> string_at(const Value* args, int n) {
    const Value* v = arg_at(args, n);
    return v ? text_arg(v) : std::nullopt;
}

Value text(Interp* interp, std::string_view s) {
    Value v;
    make_string_ansi(interp, &v, s);
    return v;
}

int64_t method_ping(Interp* interp, const InetData* data, const Value* args) {
    std::optional<std::string> host = string_at(args, 1);
    const Value* count = arg_at(args, 2);
    // Needs a host string and an integer count; any other arguments give 0 without pinging.
    if (!host || !count || count->tag != TAG_INTEGER) return 0;
    Handler handler(interp, handler_of(data, ON_PINGING));
    net::PingListener listener;
    if (handler.set())
        listener = [&](const net::PingEvent& e) {
            Value event[4] = {make_int(3), make_int(e.code), make_int(e.value),
                              text(interp, e.text)};
            handler.call(event, 4);
        };
    return net::ping_host(*host, count->i, listener);
}

bool method_is_inet_connected(const Value* args) {
    const Value* v = arg_at(args, 1);
    // With no argument the default host is used; an argument text_arg cannot read gives false
    // rather than the default.
    std::optional<std::string> host = v ? text_arg(v) : std::string(kConnectivityHost);
    if (!host) return false;
    return net::ping_host(*host, kConnectivityEchoes, nullptr, true) > 0;
}

// An array of {name, pref} objects, one per MX record.
void method_mxfind(Interp* interp, const Value* args, Value* out) {
    // The empty array is set first, so missing arguments or no records still return an array.
    array_new(interp, out, 0);
    std::optional<std::string> domain = string_at(args, 1), server = string_at(args, 2);
    if (!domain || !server) return;
    // The two property names are interned once and reused for each record.
    uint32_t name = intern(interp, "name"), pref = intern(interp, "pref");
    for (const net::MxRecord& mx : net::lookup_mx(*domain, *server)) {
        Value record = make_object(obj_new(interp));
        obj_put(interp, record.obj, name, text(interp, mx.exchange));
        obj_put(interp, record.obj, pref, make_int(mx.preference));
        array_append(interp, out, record);
    }
}

void method_get_dns(Interp* interp, Value* out) {
    array_new(interp, out, 0);
    for (const std::string& server : net::configured_dns_servers())
        array_append(interp, out, text(interp, server));
}

bool method_get_url(Interp* interp, const InetData* data, const Value* args) {
    std::optional<std::string> url_text = string_at(args, 1);
    const Value* file_arg = arg_at(args, 2);
    std::optional<std::string> path = file_arg ? path_arg(file_arg) : std::nullopt;
    if (!url_text || !path) return false;
    std::optional<net::CanonicalUrl> url = net::canonical_url(*url_text, true);
    if (!url) return false;
    Handler handler(interp, handler_of(data, ON_GET_URL));
    net::BlockWritten progress;
    if (handler.set())
        progress = [&](uint64_t written) {
            Value event[3] = {make_int(2), make_int(1), text(interp, std::to_string(written))};
            std::optional<Value> result = handler.call(event, 3);
            return result && to_boolean(interp, &*result);
        };
    net::DownloadResult result = net::download_to_file(*url, *path, progress);
    // Only an open or transfer failure raises the error event (2, 0, message); FileFailed and
    // Aborted just return false.
    bool failed_transfer = result.status == net::DownloadStatus::OpenFailed ||
                           result.status == net::DownloadStatus::TransferFailed;
    if (failed_transfer && handler.set()) {
        Value event[3] = {make_int(2), make_int(0), text(interp, result.error)};
        handler.call(event, 3);
    }
    return result.status == net::DownloadStatus::Done;
}

// The header queries: the head of the response, or nothing (the method's failure value).
std::optional<net::HttpResponseHead> response_head(const Value* args) {
    std::optional<std::string> url_text = string_at(args, 1);
    if (!url_text) return std::nullopt;
    std::optional<net::CanonicalUrl> url = net::canonical_url(*url_text, false);
    if (!url) return std::nullopt;
    return net::fetch_response_head(*url);
}

void method_header_query(Interp* interp, int name, const Value* args, Value* out) {
    std::optional<std::string> field;
    if (name == GET_HTTP_FILE_HEADER) {
        *out = make_null();
        field = string_at(args, 2);
        if (!field || field->empty()) return;
    }
    std::optional<net::HttpResponseHead> head = response_head(args);
    switch (name) {
    case GET_HTTP_FILE_SIZE: {
        std::optional<int64_t> size = head ? head->content_length() : std::nullopt;
        *out = make_int(size.value_or(-1));
        return;
    }
    case GET_HTTP_FILE_STATUS: *out = make_int(head ? head->status().value_or(-1) : -1); return;
    case GET_HTTP_FILE_LAST_MODIFIED_TIME: {
        std::optional<double> when = head ? head->last_modified_ms() : std::nullopt;
        *out = make_float(when.value_or(0.0));
        return;
    }
    default: {
        // Only GET_HTTP_FILE_HEADER reaches this case, so field was set above; out stays null when
        // the field is missing.
        std::optional<std::string> value = head ? head->field(*field) : std::nullopt;
        if (value) *out = text(interp, *value);
        return;
    }
    }
}

void inet_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    // The native value owns the InetData from here; inet_dispose deletes it.
    make_native(interp, out, cls, std::make_unique<InetData>().release()); // freed in dispose
}

int inet_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, "[object Inet]");
        return 1;
    }
    // self is null on the Inet global; the methods pass it on and handler_of treats null as no
    // handler.
    const auto* data = static_cast<const InetData*>(self);
    switch (name_table_index(cls, sym)) {
    case PING: *out = make_int(method_ping(interp, data, args)); return 1;
    case IS_INET_CONNECTED: *out = make_bool(method_is_inet_connected(args)); return 1;
    case MXFIND: method_mxfind(interp, args, out); return 1;
    case GET_DNS: method_get_dns(interp, out); return 1;
    case GET_IP_CONFIG: make_ip_config(interp, out); return 1;
    case GET_URL: *out = make_bool(method_get_url(interp, data, args)); return 1;
    case GET_HTTP_FILE_SIZE:
    case GET_HTTP_FILE_STATUS:
    case GET_HTTP_FILE_LAST_MODIFIED_TIME:
    case GET_HTTP_FILE_HEADER:
        // The index is looked up again and passed on, so one function serves the four queries.
        method_header_query(interp, name_table_index(cls, sym), args, out);
        return 1;
    case OPEN_FTP: open_ftp_session(interp, out, args); return 1;
    default: return 0;
    }
}

int inet_property(Interp*, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    int name = name_table_index(cls, sym);
    auto* data = static_cast<InetData*>(self);
    // Only instances have handler slots; on the global, or for any other name, 0 is returned.
    if ((name != ON_PINGING && name != ON_GET_URL) || !data) return 0;
    Value& slot = name == ON_PINGING ? data->on_pinging : data->on_get_url;
    // A get returns the slot as it is; on a put only a function replaces it, so any other value
    // leaves the old handler in place.
    if (!put)
        *io = slot;
    else if (io->tag == TAG_FUNCTION)
        slot = *io; // other values are ignored
    return 1;
}

void inet_dispose(Interp*, NativeClass*, void* data) {
    // Taking the pointer back into a unique_ptr deletes the InetData at the end of this scope.
    std::unique_ptr<InetData> owner(static_cast<InetData*>(data));
}

void inet_mark(Interp* interp, NativeClass*, void* p) {
    if (const auto* data = static_cast<const InetData*>(p)) {
        // Marks both handlers, so a function held only by an instance is not collected.
        mark_value(interp, data->on_pinging);
        mark_value(interp, data->on_get_url);
    }
}

} // namespace

void register_inet_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    // These names must stay in the order of the Name enum.
    set_name_table(interp, cls,
                   {"ping", "isInetConnected", "mxfind", "getDNS", "getIPConfig", "getUrl",
                    "getHttpFileSize", "getHttpFileStatus", "getHttpFileLastModifiedTime",
                    "getHttpFileHeader", "openFtp", "onPinging", "onGetUrl"});
    cls->construct = inet_construct;
    cls->invoke = inet_invoke;
    cls->property = inet_property;
    cls->dispose = inet_dispose;
    cls->mark = inet_mark;
    register_global_class(interp, "Inet", cls);
}

} // namespace kelpo
