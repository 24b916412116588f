// The Windows Sockets numbers scripts see for system errors.
#include "hostobj/net/wsa_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace kelpo::net {
namespace {

TEST(WsaError, MapsErrnoToTheWindowsSocketsNumbers) {
    struct Case {
        int err, wsa;
    } const cases[] = {
        {0, 0},
        {EINTR, 10004},
        {EBADF, 10009},
        {EACCES, 10013},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {EAGAIN, 10035},
        {EINPROGRESS, 10035}, // a connect under way would block, to a script
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {EMSGSIZE, 10040},
        {ENOPROTOOPT, 10042},
        {EOPNOTSUPP, 10045},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ENOBUFS, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTUNREACH, 10065},
        {ENOENT, 10022}, // not a socket error: the generic one
    };
    for (const Case& c : cases) EXPECT_EQ(wsa_error_from_errno(c.err), c.wsa) << c.err;
}

TEST(WsaError, MapsResolverResults) {
    EXPECT_EQ(wsa_error_from_resolver(0), 0);
    EXPECT_EQ(wsa_error_from_resolver(EAI_NONAME), 11001);
    EXPECT_EQ(wsa_error_from_resolver(EAI_AGAIN), 11002);
    EXPECT_EQ(wsa_error_from_resolver(EAI_FAIL), 11003);
}

} // namespace
} // namespace kelpo::net
