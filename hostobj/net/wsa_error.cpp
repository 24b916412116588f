/*
 * Maps errno values and getaddrinfo results to Windows Sockets error numbers through a fixed table
 * and a switch.
 */
#include "hostobj/net/wsa_error.h"

#include <cerrno>
#include <netdb.h>

namespace kelpo::net {

namespace {

// One row per errno value; row order matters only in that the first match wins.
struct ErrnoToWsa {
    int err;
    int wsa;
};

// The Berkeley errors keep their names: WSAExxx is 10000 plus the Berkeley number, not ours.
constexpr ErrnoToWsa kTable[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EWOULDBLOCK, kWsaEWouldBlock},
    // A non-blocking connect under way is "would block" to Windows Sockets.
    {EINPROGRESS, kWsaEWouldBlock},
    {EALREADY, 10037},
    {ENOTSOCK, kWsaENotSock},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, kWsaEMsgSize},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, kWsaENoProtoOpt},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, kWsaEOpNotSupp},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, kWsaEAfNoSupport},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, kWsaEConnReset},
    // Writing to a connection the peer has closed.
    {EPIPE, kWsaEConnReset},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, 10056},
    {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, kWsaEConnRefused},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

} // namespace

int wsa_error_from_errno(int err) {
    // 0 is handled first, so success never reaches the fallback.
    if (err == 0) return 0;
    // A linear search in table order; several errno values share one target, such as EACCES and
    // EPERM.
    for (const ErrnoToWsa& e : kTable)
        if (e.err == err) return e.wsa;
    return kWsaEInval;
}

int wsa_error_from_resolver(int eai) {
    switch (eai) {
    case 0: return 0;
    // Both no-name results map to host-not-found; EAI_NODATA is guarded because the system headers
    // may not define it.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return kWsaHostNotFound;
    case EAI_AGAIN: return kWsaTryAgain;
    // EAI_SYSTEM means the real cause is in errno, so the errno table decides.
    case EAI_SYSTEM: return wsa_error_from_errno(errno);
    case EAI_MEMORY: return 10055;
    // Any other resolver failure, such as a bad family or bad flags, is reported as
    // non-recoverable.
    default: return kWsaNoRecovery;
    }
}

} // namespace kelpo::net
