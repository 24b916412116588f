// The Windows Sockets error numbers scripts see (Socket's `error`, the events' argument),
// mapped from the errno values and resolver results of the system calls behind them.
#pragma once

namespace kelpo::net {

constexpr int kWsaEWouldBlock = 10035;
constexpr int kWsaEInval = 10022;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaEMsgSize = 10040;
constexpr int kWsaENoProtoOpt = 10042;
constexpr int kWsaEOpNotSupp = 10045;
constexpr int kWsaEAfNoSupport = 10047;
constexpr int kWsaEConnReset = 10054;
constexpr int kWsaENotConn = 10057;
constexpr int kWsaEConnRefused = 10061;
constexpr int kWsaSysNotReady = 10091;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;

// The Windows Sockets number of an errno value; 0 for 0. A value the table does not know
// gives WSAEINVAL (10022), the generic "invalid argument" of the socket calls.
int wsa_error_from_errno(int err);
// The number of a getaddrinfo result (EAI_*), 0 for success.
int wsa_error_from_resolver(int eai);

} // namespace kelpo::net
