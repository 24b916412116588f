/*
 * Implements the script class Socket as a native class over AsyncSocket, whose notifications come
 * from the host's event loop. Each instance is a SocketInstance holding its handler functions, its
 * socket and a shared ClassState. ClassState holds the interned member names, the class-wide last
 * error and the set of live instances. socket_invoke maps a method symbol to a Name and runs the
 * byte-order helpers, create or socket_method. socket_property serves error and the on… handler
 * slots, and deliver calls a handler when an event arrives. InstanceUse and the disposed flag keep
 * an instance alive while code runs on it, and socket_mark keeps open sockets reachable.
 */
#include "hostobj/net/socket_class.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostobj/net/async_socket.h"
#include "hostobj/net/wsa_error.h"
#include "hostobj/system/memory_stream.h"
#include "hostobj/system/record_use.h"
#include "hostobj/system/string_stream.h"
#include "platform/loop_service.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"
#include "runtime/temp_roots.h"

namespace kelpo {

namespace {

using net::AsyncSocket;
using net::Endpoint;
using net::IoResult;

constexpr std::string_view kObjectText = "[object Socket]";
// The most bytes one receive call takes, whatever length the script asks for.
constexpr int64_t kMaxReceive = int64_t(1) << 20;

// Indexes kNames and ClassState::names, so the three must keep one order. invoke accepts only
// CREATE to NTOHS as methods, and property accepts the ON_ slots and ERROR_CODE. ADDRESS, PORT and
// LENGTH name fields of the endpoint objects the methods return.
enum Name {
    CREATE,
    BIND,
    LISTEN,
    ACCEPT,
    CONNECT,
    ASYNC_SELECT,
    SEND,
    SEND_TO,
    RECEIVE,
    RECEIVE_FROM,
    GET_PEER_NAME,
    GET_SOCK_NAME,
    GET_SOCK_OPT,
    SET_SOCK_OPT,
    IOCTL,
    SHUT_DOWN,
    CLOSE,
    HTONL,
    HTONS,
    NTOHL,
    NTOHS,
    // handler slots, in the order of kSlotEvents
    ON_RECEIVE,
    ON_SEND,
    ON_OOB_DATA,
    ON_ACCEPT,
    ON_CONNECT,
    ON_CLOSE,
    ERROR_CODE,
    ADDRESS,
    PORT,
    LENGTH,
};

constexpr std::array kNames = {
    "create",     "bind",       "listen",  "accept",      "connect",     "asyncSelect",
    "send",       "sendTo",     "receive", "receiveFrom", "getPeerName", "getSockName",
    "getSockOpt", "setSockOpt", "ioctl",   "shutDown",    "close",       "htonl",
    "htons",      "ntohl",      "ntohs",   "onReceive",   "onSend",      "onOOBData",
    "onAccept",   "onConnect",  "onClose", "error",       "address",     "port",
    "length",
};

// The notification each handler slot answers, slot i being name ON_RECEIVE + i.
constexpr std::array kSlotEvents = {net::kFdRead,   net::kFdWrite,   net::kFdOob,
                                    net::kFdAccept, net::kFdConnect, net::kFdClose};

struct SocketInstance;

// What the class keeps for its context: its names, the last error and its instances (an open
// socket stays alive while it is open, since its notifications may still call its handlers).
struct ClassState {
    Interp* interp = nullptr;
    std::vector<uint32_t> names;
    // Shared by every socket of the class: any failing call overwrites it and success leaves it
    // alone, so it holds the latest error of any instance.
    int last_error = 0;
    // Raw pointers, added by make_instance and removed by the instance's destructor; socket_mark
    // walks them.
    std::set<SocketInstance*> instances;
};

struct SocketInstance {
    // Shared ownership keeps the state alive while any instance remains, which the destructor
    // needs since it erases itself from state->instances.
    std::shared_ptr<ClassState> state;
    // The instance's script value: it becomes `this` for its handlers, and the class marks it
    // while the socket is open.
    Value self = make_undefined();
    // Slot i answers kSlotEvents[i]; it stays undefined until a function is assigned.
    std::array<Value, kSlotEvents.size()> handlers{};
    std::unique_ptr<AsyncSocket> socket;
    int running = 0;       // methods and handlers running on it
    bool disposed = false; // disposed while one ran

    ~SocketInstance() { state->instances.erase(this); }
};

// Keeps an instance whole while a method or handler runs on it; a dispose meanwhile frees it
// when the last one returns.
using InstanceUse = RecordUse<SocketInstance>;

ClassState& class_state(const NativeClass* cls) {
    // user_data points to a heap-allocated shared_ptr, set in register_socket_class and deleted by
    // free_class_state.
    return **static_cast<std::shared_ptr<ClassState>*>(cls->user_data);
}

int name_of(const NativeClass* cls, uint32_t sym) {
    const std::vector<uint32_t>& names = class_state(cls).names;
    // A linear search over the 31 names; -1 for a symbol the class does not know.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == sym) return static_cast<int>(i);
    return -1;
}

// An integer argument, or the default for a missing one or one of another type.
int64_t int_arg(const Value* args, int n, int64_t fallback) {
    const Value* v = arg_at(args, n);
    return v && v->tag == TAG_INTEGER ? v->i : fallback;
}

// An integer argument that must fit an int; the default otherwise.
int small_int_arg(const Value* args, int n, int fallback) {
    int64_t v = int_arg(args, n, fallback);
    // A value outside int range, like 2^40, gives the default rather than a truncated number.
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : fallback;
}

// Any value as text (its string conversion); nothing when the argument is missing.
std::optional<std::string> text_of(Interp* interp, const Value* args, int n) {
    const Value* v = arg_at(args, n);
    if (!v) return std::nullopt;
    Value s;
    to_string(interp, v, &s);
    return string_to_std(&s);
}

// A non-empty string argument.
std::optional<std::string> host_of(const Value* args, int n) {
    const Value* v = arg_at(args, n);
    if (!v || v->tag != TAG_STRING) return std::nullopt;
    std::string text = string_to_std(v);
    if (text.empty()) return std::nullopt;
    return text;
}

void endpoint_object(Interp* interp, const ClassState& state, const Endpoint& e, Value* out) {
    PropTable* t = obj_new(interp);
    *out = make_object(t);
    Value address;
    make_string_ansi(interp, &address, e.address);
    obj_put(interp, t, state.names[ADDRESS], address);
    obj_put(interp, t, state.names[PORT], make_int(e.port));
}

uint32_t swap32(uint32_t v) {
    return __builtin_bswap32(v);
}

// htonl and the others, which also work on the class object.
bool byte_order(int name, const Value* args, Value* out) {
    const Value* v = arg_at(args, 1);
    // Names outside the byte-order range return false, so the caller goes on. A byte-order name
    // with a missing or non-integer argument returns true and leaves out undefined.
    if (name < HTONL || name > NTOHS) return false;
    if (!v || v->tag != TAG_INTEGER) return true;
    // Only the low 32 bits are used: htonl(1) gives 0x01000000 = 16777216, and htons(0x1234) gives
    // 0x3412 with the higher bits dropped.
    uint32_t low = static_cast<uint32_t>(v->i);
    if (name == HTONL || name == NTOHL)
        *out = make_int(swap32(low));
    else
        *out = make_int(__builtin_bswap16(static_cast<uint16_t>(low)));
    return true;
}

void deliver(SocketInstance* data, int event, int error);

std::unique_ptr<AsyncSocket> new_socket(Interp* interp, SocketInstance* data) {
    platform::LoopService* service = interp->host.loop;
    // Without the host's loop no socket can be made; method_create turns the nullptr into
    // kWsaSysNotReady.
    if (!service) return nullptr;
    return std::make_unique<AsyncSocket>(
        *service, [data](int event, int error) { deliver(data, event, error); });
}

void make_instance(Interp* interp, NativeClass* cls, Value* out) {
    auto& shared = *static_cast<std::shared_ptr<ClassState>*>(cls->user_data);
    auto data = std::make_unique<SocketInstance>();
    data->state = shared;
    shared->instances.insert(data.get());
    SocketInstance* raw = data.release(); // the instance's dispose frees it
    make_native(interp, out, cls, raw);
    // Set after make_native, so handlers can be called with the script object as `this`.
    raw->self = *out;
}

void socket_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    make_instance(interp, cls, out);
}

void socket_call(Interp* interp, NativeClass* cls, void*, Value* out, Value* args) {
    socket_construct(interp, cls, args, out);
}

// Calls the handler of an event with the socket as `this` and the error as its argument. A
// failing handler is reported to the host; the loop goes on.
void deliver(SocketInstance* data, int event, int error) {
    size_t slot = 0;
    while (slot < kSlotEvents.size() && kSlotEvents[slot] != event) ++slot;
    if (slot == kSlotEvents.size() || data->handlers[slot].tag != TAG_FUNCTION) return;
    Interp* interp = data->state->interp;
    // The use keeps data alive if the handler disposes the socket. self and fn are copied and
    // rooted so that a collection during the call keeps them.
    InstanceUse use(data);
    Value self = data->self, fn = data->handlers[slot];
    TempRoots roots(interp);
    roots.add(&self);
    roots.add(&fn);
    // The first argument is always 1; the second is the event's error code.
    Value args[2] = {make_int(1), make_int(error)};
    if (!call_this(interp, &self, &fn, 2, args) && interp->host.loop)
        interp->host.loop->report_error(interp->message);
}

// Keeps the result's error as the last one; true when there was none.
bool check(ClassState& state, int error) {
    if (error) state.last_error = error;
    return error == 0;
}

void method_create(Interp* interp, SocketInstance& data, const Value* args, Value* out) {
    ClassState& state = *data.state;
    int port = small_int_arg(args, 1, 0);
    // Defaults: port 0, a stream socket, all events and no address.
    int type = small_int_arg(args, 2, net::kSockStream);
    int events = small_int_arg(args, 3, net::kFdAll);
    std::optional<std::string> address = text_of(interp, args, 4);
    // disposed is tested after the arguments are read, so a dispose that happened meanwhile ends
    // the call with out undefined.
    if (data.disposed) return;
    // Only the first create makes the AsyncSocket; later creates reuse it.
    if (!data.socket) data.socket = new_socket(interp, &data);
    if (!data.socket) {
        check(state, net::kWsaSysNotReady);
        *out = make_bool(false);
        return;
    }
    *out = make_bool(check(state, data.socket->create(port, type, events, address)));
}

void method_accept(Interp* interp, NativeClass* cls, SocketInstance& data, Value* out) {
    // On success r.value is the new descriptor. A fresh instance gets its own AsyncSocket, which
    // adopts it with the listener's event mask.
    IoResult r = data.socket->accept();
    if (!check(*data.state, r.error)) return;
    Value made;
    make_instance(interp, cls, &made);
    auto* accepted = static_cast<SocketInstance*>(made.nat->data);
    accepted->socket = new_socket(interp, accepted);
    accepted->socket->adopt(static_cast<int>(r.value), data.socket->events());
    *out = made;
}

// send and sendTo: take up to `length` bytes from the stream's read position and advance it
// by what was sent.
void method_send(SocketInstance& data, const Value* args, bool to, Value* out) {
    ClassState& state = *data.state;
    *out = make_int(0);
    const Value* stream_arg = arg_at(args, 1);
    MemoryStream* stream = stream_arg ? string_stream_of(stream_arg) : nullptr;
    int64_t length = int_arg(args, 2, 0);
    std::optional<std::string> host = to ? host_of(args, 4) : std::nullopt;
    // A missing stream, a length under 1, or a missing host for sendTo sends nothing: the result
    // stays 0 and the last error is left alone.
    if (!stream || length < 1 || (to && !host)) return;
    const std::string& bytes = stream->content();
    uint64_t pos = stream->read_pos();
    if (pos >= bytes.size()) return;
    // Sends the lesser of what remains and length: with 10 bytes, read position 4 and length 100,
    // it sends 6.
    size_t count = static_cast<size_t>(std::min<uint64_t>(bytes.size() - pos, length));
    // send takes its flags from argument 3; sendTo has the port there and takes the flags from
    // argument 5.
    int flags = small_int_arg(args, to ? 5 : 3, 0);
    IoResult r = to ? data.socket->send_to(bytes.data() + pos, count, flags, *host,
                                           small_int_arg(args, 3, 0))
                    : data.socket->send(bytes.data() + pos, count, flags);
    check(state, r.error);
    // Only a positive count moves the read position, so after an error the same bytes are still
    // next.
    if (r.value > 0) stream->seek_read(pos + static_cast<uint64_t>(r.value));
    *out = make_int(r.value);
}

// receive and receiveFrom: the bytes go to the stream at its write position.
void method_receive(Interp* interp, SocketInstance& data, const Value* args, bool from,
                    Value* out) {
    ClassState& state = *data.state;
    *out = from ? make_null() : make_int(0);
    const Value* stream_arg = arg_at(args, 1);
    MemoryStream* stream = stream_arg ? string_stream_of(stream_arg) : nullptr;
    int64_t length = int_arg(args, 2, 0);
    if (!stream || length < 1) return;
    if (!stream->writable()) { // the bytes would be lost
        check(state, net::kWsaEInval);
        if (!from) *out = make_int(-1);
        return;
    }
    std::string bytes;
    Endpoint sender;
    // The length is capped at kMaxReceive, so asking for 5 MiB reads at most 1 MiB.
    IoResult r = data.socket->receive(bytes, static_cast<size_t>(std::min(length, kMaxReceive)),
                                      small_int_arg(args, 3, 0), from ? &sender : nullptr);
    check(state, r.error);
    // Whatever bytes came are written, whether or not r reports an error.
    if (!bytes.empty()) stream->write(bytes.data(), bytes.size());
    if (!from) {
        *out = make_int(r.value);
        return;
    }
    // receiveFrom returns an object with the sender's address and port, plus length set to
    // r.value.
    endpoint_object(interp, state, sender, out);
    obj_put(interp, out->obj, state.names[LENGTH], make_int(r.value));
}

void method_name(Interp* interp, SocketInstance& data, bool peer, Value* out) {
    int error = 0;
    std::optional<Endpoint> e =
        peer ? data.socket->peer_name(error) : data.socket->sock_name(error);
    *out = make_null();
    // Null unless the call succeeded and gave an endpoint.
    if (check(*data.state, error) && e) endpoint_object(interp, *data.state, *e, out);
}

// The methods that need an open socket (create excepted).
void socket_method(Interp* interp, NativeClass* cls, SocketInstance& data, int name,
                   const Value* args, Value* out) {
    ClassState& state = *data.state;
    AsyncSocket* socket = data.socket.get();
    const Value* first = arg_at(args, 1);
    // asyncSelect without an integer changes nothing and reports success, even on a closed socket.
    if (name == ASYNC_SELECT && (!first || first->tag != TAG_INTEGER)) {
        *out = make_bool(true); // nothing to change
        return;
    }
    // A socket that is closed or was never created: close does nothing, and every other method
    // sets kWsaENotSock and returns its own failure value.
    if (!socket || !socket->is_open()) {
        if (name == CLOSE) return;
        state.last_error = net::kWsaENotSock;
        switch (name) {
        case SEND:
        case SEND_TO:
        // Gives -1 only when a stream argument and a length of at least 1 were passed; 0
        // otherwise.
        case RECEIVE: *out = make_int(arg_at(args, 1) && int_arg(args, 2, 0) >= 1 ? -1 : 0); return;
        case RECEIVE_FROM:
        case GET_PEER_NAME:
        case GET_SOCK_NAME: *out = make_null(); return;
        case GET_SOCK_OPT: *out = make_int(0); return;
        // ioctl returns its second argument unchanged.
        case IOCTL: *out = make_int(int_arg(args, 2, 0)); return;
        case ACCEPT: return;
        default: *out = make_bool(false); return;
        }
    }
    switch (name) {
    case BIND: {
        int port = small_int_arg(args, 1, 0);
        std::optional<std::string> address = text_of(interp, args, 2);
        // Tested again after the arguments are read, as in create.
        if (data.disposed || !data.socket->is_open()) {
            *out = make_bool(check(state, net::kWsaENotSock));
            return;
        }
        *out = make_bool(check(state, socket->bind(port, address)));
        return;
    }
    // The backlog defaults to 5.
    case LISTEN: *out = make_bool(check(state, socket->listen(small_int_arg(args, 1, 5)))); return;
    case ACCEPT: method_accept(interp, cls, data, out); return;
    case CONNECT: {
        std::optional<std::string> host = host_of(args, 1);
        *out = make_bool(check(state, host ? socket->connect(*host, small_int_arg(args, 2, 0))
                                           : net::kWsaEInval));
        return;
    }
    case ASYNC_SELECT: {
        *out = make_bool(check(state, socket->select(small_int_arg(args, 1, net::kFdAll))));
        return;
    }
    case SEND:
    case SEND_TO: method_send(data, args, name == SEND_TO, out); return;
    case RECEIVE:
    case RECEIVE_FROM: method_receive(interp, data, args, name == RECEIVE_FROM, out); return;
    case GET_PEER_NAME:
    case GET_SOCK_NAME: method_name(interp, data, name == GET_PEER_NAME, out); return;
    case GET_SOCK_OPT: {
        // The second argument defaults to 0xffff; a failed read returns 0.
        IoResult r = socket->get_option(small_int_arg(args, 1, 0), small_int_arg(args, 2, 0xffff));
        *out = make_int(check(state, r.error) ? r.value : 0);
        return;
    }
    case SET_SOCK_OPT:
        *out = make_bool(
            check(state, socket->set_option(small_int_arg(args, 1, 0), small_int_arg(args, 2, 0),
                                            small_int_arg(args, 3, 0xffff))));
        return;
    case IOCTL: {
        IoResult r = socket->control(static_cast<long>(int_arg(args, 1, 0)),
                                     static_cast<long>(int_arg(args, 2, 0)));
        check(state, r.error);
        *out = make_int(r.value);
        return;
    }
    case SHUT_DOWN:
        *out = make_bool(check(state, socket->shutdown(small_int_arg(args, 1, 1))));
        return;
    // close returns undefined and leaves last_error as it was.
    case CLOSE: socket->close(); return;
    default: return;
    }
}

int socket_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                  Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, kObjectText);
        return 1;
    }
    int name = name_of(cls, sym);
    // Only method names go on from here; property names and unknown symbols return 0, meaning not
    // handled.
    if (name < 0 || name > NTOHS) return 0;
    if (byte_order(name, args, out)) return 1;
    // This comes after byte_order, so htonl and the others work on the class object, where self is
    // null; every other method needs an instance.
    if (!self) return 0;
    auto* data = static_cast<SocketInstance*>(self);
    // Held for the whole call, so a dispose during it does not free data.
    InstanceUse use(data);
    if (name == CREATE)
        method_create(interp, *data, args, out);
    else
        socket_method(interp, cls, *data, name, args, out);
    return 1;
}

int socket_property(Interp*, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    int name = name_of(cls, sym);
    if (name == ERROR_CODE) {
        // Reading gives the class-wide last error; a write is accepted and ignored.
        if (!put) *io = make_int(class_state(cls).last_error);
        return 1;
    }
    if (name < ON_RECEIVE || name > ON_CLOSE || !self) return 0;
    // name - ON_RECEIVE picks the slot: onAccept is slot 3.
    Value& slot = static_cast<SocketInstance*>(self)->handlers[name - ON_RECEIVE];
    if (!put)
        *io = slot;
    else if (io->tag == TAG_FUNCTION)
        slot = *io; // other values leave the handler in place
    return 1;
}

void socket_dispose(Interp*, NativeClass*, void* p) {
    auto* data = static_cast<SocketInstance*>(p);
    if (!data) return;
    // With nothing running, the instance is freed now, which destroys its AsyncSocket and removes
    // it from instances.
    if (!data->running) {
        std::unique_ptr<SocketInstance> owner(data);
        return;
    }
    // A handler or method of this socket is still running (its notification is under way):
    // close now, free when it returns.
    if (data->socket) data->socket->close();
    data->disposed = true;
}

// An instance marks its handlers; the class object marks the open sockets, whose
// notifications may still reach their handlers when no script variable holds them.
void socket_mark(Interp* interp, NativeClass* cls, void* p) {
    // A non-null pointer is an instance, which marks only its handlers; the class object comes
    // with p null.
    if (auto* data = static_cast<SocketInstance*>(p)) {
        for (const Value& handler : data->handlers) mark_value(interp, handler);
        return;
    }
    // Closed or disposed sockets are left unmarked, so the collector can free them once scripts
    // drop them.
    for (SocketInstance* open : class_state(cls).instances)
        if (open->socket && open->socket->is_open() && !open->disposed)
            mark_value(interp, open->self);
}

void free_class_state(void* p) {
    // Deletes only the heap shared_ptr; the ClassState lives on while instances hold their copies.
    std::unique_ptr<std::shared_ptr<ClassState>> owner(
        static_cast<std::shared_ptr<ClassState>*>(p));
}

} // namespace

void register_socket_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    auto state = std::make_shared<ClassState>();
    state->interp = interp;
    // Interned in kNames order, so names[i] is the symbol of Name i.
    for (const char* name : kNames) state->names.push_back(intern(interp, name));
    cls->user_data = std::make_unique<std::shared_ptr<ClassState>>(std::move(state)).release();
    cls->free_user_data = free_class_state;
    cls->call = socket_call;
    cls->construct = socket_construct;
    cls->invoke = socket_invoke;
    cls->property = socket_property;
    cls->dispose = socket_dispose;
    cls->mark = socket_mark;
    register_global_class(interp, "Socket", cls);
    define_constant(interp, "$FD_READ", net::kFdRead);
    define_constant(interp, "$FD_WRITE", net::kFdWrite);
    define_constant(interp, "$FD_OOB", net::kFdOob);
    define_constant(interp, "$FD_ACCEPT", net::kFdAccept);
    define_constant(interp, "$FD_CONNECT", net::kFdConnect);
    define_constant(interp, "$FD_CLOSE", net::kFdClose);
    define_constant(interp, "$SOCK_STREAM", net::kSockStream);
    define_constant(interp, "$SOCK_DGRAM", net::kSockDgram);
}

} // namespace kelpo
