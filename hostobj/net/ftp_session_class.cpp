#include "hostobj/net/ftp_session_class.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/builtins/date_calendar.h"
#include "hostobj/net/chunked_writer.h"
#include "hostobj/net/ftp_client.h"
#include "hostobj/system/host_args.h"
#include "hostobj/system/record_use.h"
#include "platform/case_fold.h"
#include "platform/descriptor.h"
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

constexpr std::string_view kObjectText = "[object Inet.Ftp]";

// Positions in the class's name table: the methods, the properties, then the names of the
// result objects.
enum Name {
    CONNECT,
    CREATE_DIR,
    REMOVE_DIR,
    DELETE_FILE,
    RENAME,
    GET_FILE_INFO,
    LIST,
    DOWNLOAD,
    UPLOAD,
    CLOSE,
    CURRENT_DIR,
    ON_DOWNLOAD,
    ON_UPLOAD,
    SIZE,
    MODIFIED_DATE,
    FILES,
    FOLDERS,
};

// The session record of one script object.
struct FtpSession {
    Interp* interp = nullptr;
    std::string host;
    int port = 21; // -1 for a port out of range: connecting fails
    std::string user, password;
    bool passive = false;
    // Empty: no proxy is configured; "direct": none wanted; anything else names a proxy,
    // which this client cannot go through (connect then fails).
    std::string proxy, proxy_user, proxy_password;
    net::FtpClient client;
    Value on_download = make_undefined(), on_upload = make_undefined();
    int running = 0;       // methods running on it
    bool disposed = false; // disposed while one ran
    bool busy = false;     // talking to the server: a handler called meanwhile cannot
};

// Marks the session as talking to the server for one method.
class BusyScope {
  public:
    explicit BusyScope(FtpSession& session) : session_(session) { session_.busy = true; }
    ~BusyScope() { session_.busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    FtpSession& session_;
};

bool is_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The host without a leading scheme and its "://" (or ":\\").
std::string without_scheme(const std::string& host) {
    for (std::string_view ending : {std::string_view("://"), std::string_view(":\\\\")}) {
        size_t at = host.find(ending);
        if (at != std::string::npos && is_scheme(std::string_view(host).substr(0, at)))
            return host.substr(at + ending.size());
    }
    return host;
}

bool names_proxy(const std::string& proxy) {
    return !proxy.empty() && !platform::equal_folded(proxy, "direct");
}

// A string argument as host text; nothing for a missing one or another type.
std::optional<std::string> string_at(const Value* args, int n) {
    const Value* v = arg_at(args, n);
    return v ? text_arg(v) : std::nullopt;
}

// A local path argument (as POSIX path).
std::optional<std::string> local_path_at(const Value* args, int n) {
    const Value* v = arg_at(args, n);
    return v ? path_arg(v) : std::nullopt;
}

double time_value(const net::FtpTime& t) {
    return make_date(make_day(t.year, t.month - 1, t.day),
                     make_time(t.hour, t.minute, t.second, t.millisecond));
}

void ftp_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    std::optional<std::string> host = string_at(args, 1);
    if (!host) return;
    auto session = std::make_unique<FtpSession>();
    session->interp = interp;
    session->host = without_scheme(*host);
    if (const Value* port = arg_at(args, 2); port && port->tag == TAG_INTEGER)
        session->port = port->i >= 0 && port->i <= 65535 ? static_cast<int>(port->i) : -1;
    std::optional<std::string> user = string_at(args, 3), password = string_at(args, 4);
    if (arg_count(args) >= 4 && user && password) {
        session->user = *user;
        session->password = *password;
    }
    if (const Value* passive = arg_at(args, 5)) session->passive = to_boolean(interp, passive);
    session->proxy = string_at(args, 6).value_or("");
    std::optional<std::string> proxy_user = string_at(args, 7), proxy_password = string_at(args, 8);
    if (proxy_user && proxy_password) {
        session->proxy_user = *proxy_user;
        session->proxy_password = *proxy_password;
    }
    make_native(interp, out, cls, session.release()); // the dispose hook frees it
}

// Raises onDownload or onUpload (the live slot, which a handler may change) with the progress
// in percent; true to go on. A handler that fails stops the transfer; its error goes where the
// host reports event errors.
bool raise_progress(FtpSession& session, const Value& slot, uint64_t done, uint64_t total) {
    if (session.disposed) return false;
    if (slot.tag != TAG_FUNCTION) return true;
    Interp* interp = session.interp;
    Value fn = slot;
    Value args[2] = {make_int(1), make_undefined()};
    TempRoots roots(interp);
    roots.add(&fn);
    roots.add(args, 2);
    make_string_ansi(interp, &args[1], std::to_string(net::transfer_percent(done, total)));
    if (!call_value(interp, nullptr, &fn, 2, args)) {
        if (interp->host.loop) interp->host.loop->report_error(interp->message);
        return false;
    }
    Value result = interp->result;
    return to_boolean(interp, &result) && !session.disposed;
}

// The local file of a download, made ready before the server is asked: a local failure then
// never breaks off a transfer under way (a server may wait long for a data connection that
// was dropped early). An existing file is emptied only once the server sends; a file made
// here goes again when the server refuses.
class DownloadTarget {
  public:
    explicit DownloadTarget(std::string path) : path_(std::move(path)) {
        file_ = platform::UniqueFd(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        created_ = file_.valid();
        if (!created_ && errno == EEXIST)
            file_ = platform::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    }
    ~DownloadTarget() {
        if (created_ && !started_) ::unlink(path_.c_str());
    }
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    bool valid() const { return file_.valid(); }
    int fd() const { return file_.get(); }
    // The server sends: the file starts empty.
    bool start() {
        started_ = true;
        return ::ftruncate(file_.get(), 0) == 0;
    }
    bool close() { return file_.close(); }

  private:
    std::string path_;
    platform::UniqueFd file_;
    bool created_ = false, started_ = false;
};

// RETR into a local file. True when the server confirmed the whole file; a handler that stops
// it early leaves what came so far.
bool download(FtpSession& session, const std::string& remote, const std::string& local) {
    DownloadTarget target(local);
    if (!target.valid()) return false;
    uint64_t total = 0;
    bool size_known = false;
    // Blocks reach the file in chunks, and whole before each event, so that a handler sees
    // (and a stop leaves) the file as far as it came.
    net::ChunkedWriter writer([&](const char* data, size_t size) {
        return platform::write_all(target.fd(), data, size);
    });
    net::FtpDownload d;
    d.start = [&](std::optional<uint64_t> size) {
        total = size.value_or(0);
        size_known = size.has_value();
        return target.start();
    };
    d.write = [&](const char* data, size_t size) { return writer.write(data, size); };
    // A stop asked for on the last block changes nothing: the file is whole.
    d.progress = [&](uint64_t done) {
        if (session.on_download.tag == TAG_FUNCTION && !writer.flush()) return false;
        return raise_progress(session, session.on_download, done, total) ||
               (size_known && done >= total && !session.disposed);
    };
    net::FtpTransferResult r = session.client.retrieve(remote, d);
    bool written = writer.flush();
    if (!target.close() || !written) return false;
    bool whole = !r.size || r.bytes == *r.size;
    return r.end == net::FtpTransferEnd::Complete && whole;
}

// STOR from a local file; true when all its bytes went and the server confirmed them.
bool upload(FtpSession& session, const std::string& remote, const std::string& local) {
    platform::UniqueFd file(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || fstat(file.get(), &info) != 0) return false;
    uint64_t length = static_cast<uint64_t>(info.st_size);
    net::FtpUpload u;
    u.read = [&](char* buffer, size_t size) -> long {
        ssize_t n;
        do n = ::read(file.get(), buffer, size);
        while (n < 0 && errno == EINTR);
        return static_cast<long>(n);
    };
    u.progress = [&](uint64_t done) {
        return raise_progress(session, session.on_upload, done, length) ||
               (done >= length && !session.disposed);
    };
    net::FtpTransferResult r = session.client.store(remote, u);
    return r.end == net::FtpTransferEnd::Complete && r.bytes == length;
}

void file_info(Interp* interp, NativeClass* cls, FtpSession& session, const std::string& path,
               Value* out) {
    *out = make_null();
    std::optional<uint64_t> size = session.client.file_size(path);
    std::optional<net::FtpTime> modified = session.client.modified_time(path);
    if (!size || !modified) {
        // A server without SIZE or MDTM: the entry a listing of the path gives, when it
        // names the path itself (a directory's listing names what is in it).
        std::optional<std::vector<net::FtpEntry>> entries = session.client.list(path);
        std::string_view base = std::string_view(path).substr(path.find_last_of('/') + 1);
        if (entries && entries->size() == 1 && !entries->front().directory &&
            (entries->front().name == path || entries->front().name == base)) {
            if (!size) size = entries->front().size;
            if (!modified) modified = entries->front().modified;
        }
    }
    if (!size) return;
    PropTable* t = obj_new(interp);
    *out = make_object(t);
    const uint32_t* names = static_cast<const uint32_t*>(cls->user_data);
    obj_put(interp, t, names[SIZE], make_int(static_cast<int64_t>(*size)));
    obj_put(interp, t, names[MODIFIED_DATE],
            modified ? make_float(time_value(*modified)) : make_nan());
}

// The object list() gives: the names in `entries`, directories in `folders`, the rest in
// `files`, in the server's order.
void listing_object(Interp* interp, NativeClass* cls, const std::vector<net::FtpEntry>& entries,
                    Value* out) {
    Value files, folders;
    TempRoots roots(interp);
    roots.add(&files);
    roots.add(&folders);
    array_new(interp, &files, 0);
    array_new(interp, &folders, 0);
    for (const net::FtpEntry& entry : entries) {
        Value name;
        make_string_ansi(interp, &name, entry.name);
        array_append(interp, entry.directory ? &folders : &files, name);
    }
    PropTable* t = obj_new(interp);
    *out = make_object(t);
    const uint32_t* names = static_cast<const uint32_t*>(cls->user_data);
    obj_put(interp, t, names[FILES], files);
    obj_put(interp, t, names[FOLDERS], folders);
}

// The value a method gives when it cannot run.
Value failure_value(int name) {
    switch (name) {
    case GET_FILE_INFO: return make_null();
    case CLOSE: return make_undefined();
    default: return make_bool(false);
    }
}

void run_method(Interp* interp, NativeClass* cls, FtpSession& session, int name, const Value* args,
                Value* out) {
    net::FtpClient& client = session.client;
    std::optional<std::string> first = string_at(args, 1), second = string_at(args, 2);
    switch (name) {
    case CONNECT:
        *out = make_bool(!names_proxy(session.proxy) &&
                         client.connect({session.host, session.port, session.user, session.password,
                                         session.passive}));
        return;
    case CREATE_DIR: *out = make_bool(first && client.make_dir(*first)); return;
    case REMOVE_DIR: *out = make_bool(first && client.remove_dir(*first)); return;
    case DELETE_FILE: *out = make_bool(first && client.delete_file(*first)); return;
    case RENAME: *out = make_bool(first && second && client.rename(*first, *second)); return;
    case GET_FILE_INFO:
        if (first && client.connected()) file_info(interp, cls, session, *first, out);
        return;
    case LIST:
        listing_object(interp, cls, client.list().value_or(std::vector<net::FtpEntry>()), out);
        return;
    case DOWNLOAD:
    case UPLOAD: {
        std::optional<std::string> local = local_path_at(args, 2);
        bool ok = first && local && client.connected() &&
                  (name == DOWNLOAD ? download(session, *first, *local)
                                    : upload(session, *first, *local));
        *out = make_bool(ok);
        return;
    }
    case CLOSE: client.close(); return;
    default: return;
    }
}

int ftp_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
               Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, kObjectText);
        return 1;
    }
    int name = name_table_index(cls, sym);
    if (name < CONNECT || name > CLOSE || !self) return 0;
    auto* session = static_cast<FtpSession*>(self);
    RecordUse<FtpSession> use(session);
    *out = failure_value(name);
    if (name == LIST) listing_object(interp, cls, {}, out);
    // A progress handler of this session's transfer cannot use the session meanwhile.
    if (session->busy || session->disposed) return 1;
    BusyScope busy(*session);
    run_method(interp, cls, *session, name, args, out);
    return 1;
}

int ftp_property(Interp* interp, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    int name = name_table_index(cls, sym);
    if (name < CURRENT_DIR || name > ON_UPLOAD || !self) return 0;
    auto* session = static_cast<FtpSession*>(self);
    if (name != CURRENT_DIR) {
        Value& slot = name == ON_DOWNLOAD ? session->on_download : session->on_upload;
        if (!put)
            *io = slot;
        else
            slot = io->tag == TAG_FUNCTION ? *io : make_undefined(); // others remove it
        return 1;
    }
    if (!put) *io = make_undefined();
    if (session->busy || session->disposed) return 1;
    RecordUse<FtpSession> use(session);
    BusyScope busy(*session);
    if (!put) {
        if (std::optional<std::string> dir = session->client.current_dir())
            make_string_ansi(interp, io, *dir);
    } else if (io->tag == TAG_STRING) {
        session->client.change_dir(string_to_std(io));
    }
    return 1;
}

void ftp_dispose(Interp*, NativeClass*, void* p) {
    auto* session = static_cast<FtpSession*>(p);
    if (!session) return;
    if (session->running) {
        session->disposed = true; // a transfer under way stops at its next block
        return;
    }
    std::unique_ptr<FtpSession> owner(session);
}

void ftp_mark(Interp* interp, NativeClass*, void* p) {
    if (auto* session = static_cast<FtpSession*>(p)) {
        mark_value(interp, session->on_download);
        mark_value(interp, session->on_upload);
    }
}

} // namespace

void register_ftp_session_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    set_name_table(interp, cls,
                   {"connect", "createDir", "removeDir", "deleteFile", "rename", "getFileInfo",
                    "list", "download", "upload", "close", "currentDir", "onDownload", "onUpload",
                    "size", "modifiedDate", "files", "folders"});
    cls->construct = ftp_construct;
    cls->invoke = ftp_invoke;
    cls->property = ftp_property;
    cls->dispose = ftp_dispose;
    cls->mark = ftp_mark;
    register_global_class(interp, "_InetFtp_", cls);
}

void open_ftp_session(Interp* interp, Value* out, Value* args) {
    *out = make_null();
    NativeClass* cls = global_class(interp, "_InetFtp_");
    if (cls && cls->construct == ftp_construct) ftp_construct(interp, cls, args, out);
}

} // namespace kelpo
