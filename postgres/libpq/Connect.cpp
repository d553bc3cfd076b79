// Opening, probing, resetting, closing and cancelling connections: the non-blocking state machine
// over the candidate hosts and their addresses, with the engine's redirect requests.
#include "postgres/libpq/Internal.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace norda::pq {

namespace {

// PQconnectStartParams leaves through several early returns; holding the parsed option list in a
// unique_ptr with this deleter frees it on each of them through PQconninfoFree.
struct OptionListDeleter {
   void operator()(PGconnOption* options) const { PQconninfoFree(options); }
};

// ConnBad is final for PQconnectPoll, which returns PollingFailed at once when it sees it. The
// socket and the error text stay as they are; closing is left to the caller, as beginConnect and
// PQfinish do.
PollingStatus failPoll(PGconnection* conn) {
   conn->status = ConnBad;
   return PollingFailed;
}

// The text is not checked here, since atoi stops at the first non-digit; resolveCurrentHost does
// the strict check. An empty port and an explicit default one yield the same number, which
// readRedirect relies on when it compares hosts.
int portNumber(const Text& port) { return nonEmpty(port) ? std::atoi(port->c_str()) : defaultPort; }

// Decimal value with optional leading blanks and sign; the whole text must be used when `whole`.
bool parseInteger(const std::string& text, bool whole, int& value) {
   // Some callers ignore the return value and look at `value` alone, so a failure must store 0.
   // With `whole` false, "60s" gives 60; with `whole` true it fails and gives 0.
   const char* p = text.c_str();
   char* end = nullptr;
   // strtol sets errno on a range error but does not clear it on success, so a stale value would
   // look like a failure.
   errno = 0;
   long parsed = std::strtol(p, &end, 10);
   if (end == p || errno != 0 || (whole && *end != 0)) {
      value = 0;
      return false;
   }
   value = static_cast<int>(parsed);
   return true;
}

void recordFailedAttempt(PGconnection* conn) {
   const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
   if (conn->failedAttempts.len > 0) appendPQExpBufferChar(&conn->failedAttempts, ',');
   if (entry.type == HostPipe) {
      appendPQExpBuffer(&conn->failedAttempts, "%s", nonEmpty(entry.host) ? entry.host->c_str() : "\\\\.\\pipe");
   } else {
      const Text& name = entry.type == HostAddress ? entry.hostaddr : entry.host;
      appendPQExpBuffer(&conn->failedAttempts, "%s:%d", textOrNull(name) ? name->c_str() : "", portNumber(entry.port));
   }
}

// The start-up option string: the caller's options, then the redirect state. The values the
// peer chose (session identifier, failed hosts) are quoted, so they can never add options, and
// only the caller's own options can stand in for an addition.
void composeStartupOptions(PGconnection* conn) {
   // The result is left in scratchBuffer, which other helpers also overwrite, so the caller has to
   // copy it before doing anything else with the connection.
   PQExpBuffer text = &conn->scratchBuffer;
   const std::string own = conn->options ? *conn->options : std::string();
   printfPQExpBuffer(text, "%s", own.c_str());
   if (conn->sessionIdentifier && own.find("session_identifier=") == std::string::npos) {
      pqAppendStartupOption(text, "session_identifier", conn->sessionIdentifier->c_str());
   }
   if (conn->failedAttempts.len > 0) pqAppendStartupOption(text, "failed_connection_attempts", conn->failedAttempts.data);
   if (conn->wasRouted && own.find("was_routed=") == std::string::npos) appendPQExpBuffer(text, " was_routed=%d", 1);
}

// Looks at the first "allow_redirects=" in the caller's options and takes the text up to the next
// space, without one pair of single quotes, ignoring case. From "-c allow_redirects='Off' -c x=1"
// it cuts "'Off'", strips it to "Off" and returns true. A missing setting or an unlisted value
// permits redirects.
bool redirectsRefused(const PGconnection* conn) {
   if (!conn->options) return false;
   size_t at = conn->options->find("allow_redirects=");
   if (at == std::string::npos) return false;
   size_t start = at + std::strlen("allow_redirects=");
   // When no space follows, find returns npos; npos minus `start` is still larger than the rest of
   // the text, and substr cuts the count to what is there.
   std::string value = conn->options->substr(start, conn->options->find(' ', start) - start);
   if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
   for (const char* refusal : {"0", "f", "false", "n", "no", "off"}) {
      if (pqStrCaseCmp(value.c_str(), refusal) == 0) return true;
   }
   return false;
}

// Prepares a fresh attempt on the same address. The protocol version, the TLS flags and
// sendApplicationName are deliberately not touched: callers change one of them first and then call
// this, so that the retry differs in just that point.
void resetForNewConnection(PGconnection* conn) {
   dropConnection(conn, true);
   dropServerData(conn);
   conn->asyncStatus = AsyncIdle;
   conn->transactionStatus = TransIdle;
   pqDiscardPendingResults(conn);
   conn->status = ConnNeeded;
}

// Undoes the fallbacks that were made for the previous address, so that each address starts again
// with protocol 3, the application name and the TLS order of sslmode. "disable" rules TLS out, and
// "allow" sets waitSslTry so that the plain attempt comes first.
void resetForNewAddress(PGconnection* conn) {
   conn->protocolVersion = protocol3;
   conn->sendApplicationName = true;
   conn->allowSslTry = !(conn->sslmode && (*conn->sslmode)[0] == 'd');
   conn->waitSslTry = conn->sslmode && (*conn->sslmode)[0] == 'a';
   resetForNewConnection(conn);
}

// currentAddress points into the list, so both pointers are cleared together. addressListFamily
// has to be the value that resolveCurrentHost stored for this list, 1 for a pipe and 0 otherwise.
void freeAddressList(PGconnection* conn) {
   pg_free_address_list(conn->addressListFamily, conn->addressList);
   conn->addressList = nullptr;
   conn->currentAddress = nullptr;
}

// True when neither another address of this host nor another host remains. ConnNeeded uses it to
// report a socket creation error only when nothing else can be tried.
bool isLastAddress(const PGconnection* conn) {
   return conn->currentHost == conn->hostCount - 1 && (!conn->currentAddress || !conn->currentAddress->ai_next);
}

// Appends instead of replacing, so the messages of several failed addresses add up until the
// connection succeeds or the last host fails. `error` is passed in because errno may have changed
// by the time this runs.
void reportConnectFailure(PGconnection* conn, int error) {
   char text[256];
   pqSocketErrorText(error, text, sizeof(text));
   if (conn->remoteAddress.ss_family == pipeFamily) {
      char service[256];
      pg_address_to_text(reinterpret_cast<const sockaddr*>(&conn->remoteAddress), conn->remoteAddressLength, nullptr,
         0, service, sizeof(service), 0);
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08001</sqlstate><primary>Could not connect to the Norda server.</primary><detail>%s</detail>"
         "<hint>Is the server running locally and accepting connections on named pipe \"%s\"?</hint>",
         text, service);
      return;
   }
   const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
   // The placeholder stays in the hint when the address family is neither IPv4 nor IPv6, and is
   // written back when formatting fails and may have left partial text.
   char numeric[64] = "???";
   if (entry.type == HostAddress) {
      pqStrlcpy(numeric, entry.hostaddr->c_str(), sizeof(numeric));
   } else if (conn->remoteAddress.ss_family == AF_INET) {
      auto* address = reinterpret_cast<const sockaddr_in*>(&conn->remoteAddress);
      if (!pqFormatNetAddress(2, &address->sin_addr, 32, numeric, sizeof(numeric))) pqStrlcpy(numeric, "???", 64);
   } else if (conn->remoteAddress.ss_family == AF_INET6) {
      auto* address = reinterpret_cast<const sockaddr_in6*>(&conn->remoteAddress);
      if (!pqFormatNetAddress(23, &address->sin6_addr, 128, numeric, sizeof(numeric))) pqStrlcpy(numeric, "???", 64);
   }
   const char* displayHost = entry.type == HostAddress ? entry.hostaddr->c_str() : textOrNull(entry.host);
   if (!displayHost) displayHost = "";
   const char* displayPort = nonEmpty(entry.port) ? entry.port->c_str() : "5432";
   if (entry.type != HostAddress && std::strcmp(displayHost, numeric) != 0) {
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08001</sqlstate><primary>Could not connect to the Norda server.</primary><detail>%s</detail>"
         "<hint>Is the server running on host \"%s\" (%s) and accepting TCP/IP connections on port %s?</hint>",
         text, displayHost, numeric, displayPort);
   } else {
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08001</sqlstate><primary>Could not connect to the Norda server.</primary><detail>%s</detail>"
         "<hint>Is the server running on host \"%s\" and accepting TCP/IP connections on port %s?</hint>",
         text, displayHost, displayPort);
   }
}

// Resolves the current host; false when the next host is to be tried.
bool resolveCurrentHost(PGconnection* conn) {
   // On failure the reason has been appended to errorMessage and PQconnectPoll moves on, so one
   // bad entry does not stop the hosts after it. On success the caller takes over
   // conn->addressList and frees it with freeAddressList.
   const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
   int port = defaultPort;
   if (nonEmpty(entry.port)) {
      int value;
      // The whole text must be a number from 1 to 65535; "5432x", "0" and "65536" are refused
      // here, before any lookup is made.
      if (!parseInteger(*entry.port, true, value) || value < 1 || value > 65535) {
         appendPQExpBuffer(&conn->errorMessage, "The port number \"%s\" is invalid.", entry.port->c_str());
         return false;
      }
      port = value;
   }
   std::string service = std::to_string(port);
   addrinfo hints{};
   hints.ai_socktype = SOCK_STREAM;
   hints.ai_family = AF_UNSPEC;
   int result;
   switch (entry.type) {
      case HostName:
         result = pg_resolve_address(entry.host->c_str(), service.c_str(), &hints, &conn->addressList);
         if (result != 0) {
            appendPQExpBuffer(&conn->errorMessage,
               "<primary>Could not translate the host name \"%s\" to an address.</primary><detail>%s</detail>",
               entry.host->c_str(), pqAddrInfoErrorText(result));
            return false;
         }
         conn->addressListFamily = 0;
         break;
      case HostAddress:
         // AI_NUMERICHOST keeps a hostaddr entry from causing a name lookup; text that is not a
         // numeric address fails at once.
         hints.ai_flags = AI_NUMERICHOST;
         result = pg_resolve_address(entry.hostaddr->c_str(), service.c_str(), &hints, &conn->addressList);
         if (result != 0) {
            appendPQExpBuffer(&conn->errorMessage,
               "<primary>Could not parse the network address \"%s\".</primary><detail>%s</detail>",
               entry.hostaddr->c_str(), pqAddrInfoErrorText(result));
            return false;
         }
         conn->addressListFamily = 0;
         break;
      case HostPipe: {
         std::string path = nonEmpty(entry.host) ? *entry.host : "\\\\.\\pipe";
         std::string socketPath, error;
         if (!pqLocalSocketPath(path.c_str(), textOrNull(entry.port), socketPath, error)) {
            // pqLocalSocketPath reports both kinds of failure with false; the length of the path
            // it built tells an overlong path from one that could not be resolved.
            if (socketPath.size() > maxPipePath) {
               appendPQExpBuffer(&conn->errorMessage,
                  "<primary>The named pipe path \"%s\" is too long.</primary><hint>The maximum length is %d bytes.</hint>",
                  socketPath.c_str(), maxPipePath);
            } else {
               appendPQExpBuffer(&conn->errorMessage,
                  "<primary>Could not resolve the Windows named pipe path \"%s\".</primary><detail>%s</detail>",
                  path.c_str(), error.c_str());
            }
            return false;
         }
         // The resolver gets no host for a pipe. The path travels in the service argument, and the
         // family in the hints selects this form.
         hints.ai_family = pipeFamily;
         result = pg_resolve_address(nullptr, socketPath.c_str(), &hints, &conn->addressList);
         if (result != 0) {
            appendPQExpBuffer(&conn->errorMessage,
               "<primary>Could not resolve the Windows named pipe path \"%s\".</primary><detail>%s</detail>",
               path.c_str(), pqAddrInfoErrorText(result));
            return false;
         }
         conn->addressListFamily = 1;
         break;
      }
   }
   return true;
}

// Applies to IP sockets; PQconnectPoll skips the call for pipes. A false result has its reason
// appended and makes the poll try the next address.
bool configureKeepAlive(PGconnection* conn) {
   int enabled = 1;
   // Without the setting, keepalives are on. The switch itself must be a complete integer, and 0
   // returns before the socket is touched.
   if (conn->keepalives) {
      if (!parseInteger(*conn->keepalives, true, enabled)) {
         appendPQExpBuffer(&conn->errorMessage, "The given keepalives parameter is not an integer.");
         return false;
      }
      if (enabled == 0) return true;
   }
   int idle = 7200, interval = 1;
   // The two timings are read leniently, unlike the switch above: "60s" counts as 60, while "abc",
   // "0" and negative values fall back to 7200 seconds idle and a 1 second interval.
   if (conn->keepalives_idle) {
      parseInteger(*conn->keepalives_idle, false, idle);
      if (idle < 1) idle = 7200;
   }
   if (conn->keepalives_interval) {
      parseInteger(*conn->keepalives_interval, false, interval);
      if (interval < 1) interval = 1;
   }
   int on = 1;
   int handle = conn->socket->handle;
   if (::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
      ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
      ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0) {
      appendPQExpBuffer(&conn->errorMessage,
         "<primary>The call to `setsockopt(SO_KEEPALIVE)` failed.</primary><detail>%d</detail>", errno);
      return false;
   }
   return true;
}

// The redirect request: 1 processed, 0 incomplete, -1 failed.
int readRedirect(PGconnection* conn) {
   // Parsing starts at the type byte on each call, and inputStart moves only once the whole
   // message is accepted. A return of 0 therefore consumes nothing, and the next call reads the
   // same bytes again together with the new ones.
   conn->inputCursor = conn->inputStart;
   char type;
   int length;
   if (pqConsumeByte(&type, conn) != 0 || pqGetInt(&length, 4, conn) != 0) return 0;
   // A redirect carries a few short texts; a larger announcement is refused before anything is reserved.
   constexpr int redirectLimit = 64 * 1024;
   if (length < 4 || length > redirectLimit) {
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08P01</sqlstate><primary>The redirect request has the invalid length %d.</primary>", length);
      return -1;
   }
   // The length counts its own four bytes but not the type byte, so length - 4 bytes must still
   // follow. The buffer is made large enough first, since otherwise the rest might never fit and
   // the wait would not end.
   if (conn->inputEnd - conn->inputCursor < length - 4) {
      if (pqEnsureInputSpace(static_cast<long long>(conn->inputCursor) + length - 4, conn) != 0) return -1;
      return 0;
   }
   // With inputStart 0 the cursor is now at 5, so a length of 40 puts the end at 41. Ending the
   // input there keeps the reads below inside this message; from here on, running out of bytes
   // means a malformed message, not an incomplete one.
   int messageEnd = conn->inputCursor + length - 4;
   int end = conn->inputEnd;
   conn->inputEnd = messageEnd;
   // Puts the real end of the input back on every way out, including a bad_alloc thrown by the
   // vector or the strings below, which PQconnectPoll catches.
   struct Restore {
      PGconnection* conn;
      int end;
      ~Restore() { conn->inputEnd = end; }
   } restore{conn, end};
   auto malformed = [conn]() {
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08P01</sqlstate><primary>The redirect request is malformed.</primary>");
      return -1;
   };
   if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return malformed();
   // The first identifier is kept through later redirects of the same connection attempt, so every
   // server on the route is told the same one. shutdownConnection clears it.
   if (!conn->sessionIdentifier) conn->sessionIdentifier = std::string(conn->scratchBuffer.data);
   int count;
   if (pqGetInt(&count, 4, conn) != 0) return malformed();
   if (count < 0) {
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08P01</sqlstate><primary>The redirect request has a negative address count.</primary>");
      return -1;
   }
   // The count comes from the peer, so both bounds have to be checked before it sizes the
   // reservation below.
   if (count > maxRedirectAddresses) {
      appendPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08P01</sqlstate><primary>The redirect request contains %d addresses, which is more than the limit of %d.</primary>",
         count, maxRedirectAddresses);
      return -1;
   }
   std::vector<PGconnHost> hosts;
   hosts.reserve(size_t(count) + size_t(conn->hostCount - conn->currentHost));
   // Each target is a type byte followed by two terminated strings, the address and the port.
   for (int i = 0; i < count; ++i) {
      char addressType;
      if (pqConsumeByte(&addressType, conn) != 0) return malformed();
      if (addressType < 0 || addressType > 2) {
         appendPQExpBuffer(&conn->errorMessage,
            "<sqlstate>08P01</sqlstate><primary>The redirect request contains the invalid address type '%d'.</primary>",
            addressType);
         return -1;
      }
      if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return malformed();
      // The address is copied out before the port is read, because both strings pass through the
      // same scratchBuffer.
      std::string address(conn->scratchBuffer.data);
      if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return malformed();
      PGconnHost entry;
      entry.type = static_cast<HostType>(addressType);
      if (entry.type == HostAddress) entry.hostaddr = address;
      else entry.host = address;
      entry.port = std::string(conn->scratchBuffer.data);
      // A target the user named keeps the trust of that name; any other is the server's choice.
      entry.redirected = true;
      for (const PGconnHost& named : conn->hosts) {
         // A target counts as the user's own when type, host, hostaddr and port number agree with
         // an entry that did not itself come from a redirect. A missing port equals the default
         // one here. Only such a match passes on the stored password.
         if (!named.redirected && named.type == entry.type && named.host == entry.host &&
            named.hostaddr == entry.hostaddr && portNumber(named.port) == portNumber(entry.port)) {
            entry.redirected = false;
            entry.password = named.password;
         }
      }
      // The demand for TLS is inherited along a chain of redirects: once one hop was encrypted,
      // the targets of later hops need encryption too, even if this is read before TLS is in use.
      entry.requireTls = conn->sslInUse || conn->hosts[size_t(conn->currentHost)].requireTls;
      hosts.push_back(std::move(entry));
   }
   if (conn->inputCursor != messageEnd) return malformed();
   // The redirecting host and those after it stay as fallbacks behind the targets. With hosts A,
   // B, C, a redirect from B to X and Y gives X, Y, B, C; A, already passed, is dropped.
   for (size_t i = size_t(conn->currentHost); i < conn->hosts.size(); ++i) hosts.push_back(conn->hosts[i]);
   conn->inputStart = messageEnd;
   conn->hosts = std::move(hosts);
   conn->hostCount = static_cast<int>(conn->hosts.size());
   // PQconnectPoll raises the index before using it, so -1 leads to the first target. It also
   // skips recordFailedAttempt for a negative index, so the redirecting server is not listed as
   // failed.
   conn->currentHost = -1;
   conn->tryNextHost = true;
   return 1;
}

// The first letter covers "require" and both "verify-" modes. An unset sslmode is treated like
// "prefer", the same default that the error handling in PQconnectPoll uses.
bool sslRequired(const PGconnection* conn) {
   char first = conn->sslmode ? (*conn->sslmode)[0] : 'p';
   return first == 'r' || first == 'v';
}

// The end of start-up: the read-write test when asked for, else connected.
PollingStatus finishStartup(PGconnection* conn) {
   // The address list is not freed on this path: if the test fails, ConnCheckWritable may still go
   // on to the next address or host.
   if (conn->serverVersion >= 70400 && conn->target_session_attrs && *conn->target_session_attrs == "read-write") {
      // Messages of earlier hosts are set aside while the query is sent and then put back in front
      // of whatever the call added, so neither part is lost.
      std::string saved(conn->errorMessage.data);
      resetPQExpBuffer(&conn->errorMessage);
      // Queries are sent on an established connection, so the status is ConnOk for the duration of
      // the call and becomes ConnCheckWritable only afterwards.
      conn->status = ConnOk;
      bool sent = PQsendQuery(conn, "SHOW transaction_read_only");
      std::string now(conn->errorMessage.data);
      printfPQExpBuffer(&conn->errorMessage, "%s%s", saved.c_str(), now.c_str());
      if (!sent) return failPoll(conn);
      conn->status = ConnCheckWritable;
      return PollingReading;
   }
   freeAddressList(conn);
   conn->status = ConnOk;
   return PollingOk;
}

}

// Clears what was learned from one server. The session identifier and the list of failed attempts
// are left alone, because they have to reach the next server.
void dropServerData(PGconnection* conn) {
   conn->notifications.clear();
   conn->parameterStatus.clear();
   conn->clientEncoding = 0;
   conn->stdStrings = false;
   conn->serverVersion = 0;
   conn->lastSqlstate[0] = 0;
   conn->authRequestReceived = false;
   conn->passwordNeeded = false;
   conn->backendPid = 0;
   conn->backendKey = 0;
}

void dropConnection(PGconnection* conn, bool flushInput) {
   // TLS is shut down first, while the socket it runs over is still open.
   if (conn->sslInUse || conn->ssl) pgtlsClose(conn);
   if (conn->socket) {
      pqTransportClose(conn->socket);
      conn->socket = nullptr;
   }
   if (flushInput) conn->inputStart = conn->inputCursor = conn->inputEnd = 0;
   // Bytes still waiting to be sent belonged to the closed connection; sending them on the next
   // one would corrupt its start-up.
   conn->outputCount = 0;
   conn->saslState.reset();
}

// Advances as far as possible without blocking, then tells the caller to wait until the socket is
// readable or writable and to call again. Finished states return the same answer again. Inside the
// loop, `continue` acts on a changed status or on the tryNext flags at once, without a wait.
PollingStatus PQconnectPoll(PGconnection* conn) {
   if (!conn || conn->status == ConnBad) return PollingFailed;
   if (conn->status == ConnOk) return PollingOk;
   // These states need new bytes to make progress, so the call ends early when none have arrived.
   // ConnSslStartup is not in the list: it reads the one-byte answer itself and leaves the bytes
   // after it to the TLS library.
   if (conn->status == ConnAwaitingResponse || conn->status == ConnAuthOk || conn->status == ConnRedirect) {
      int read = pqReadData(conn);
      if (read < 0) return failPoll(conn);
      if (read == 0) return PollingReading;
   }
   // This compares positions in the enumeration: a state declared after ConnRedirect is refused
   // here before the switch sees it, which matters when a state is added.
   if (conn->status > ConnRedirect) {
      appendPQExpBuffer(&conn->errorMessage, "invalid connection state, probably indicative of memory corruption\n");
      return failPoll(conn);
   }
   while (true) {
      if (conn->tryNextAddress) {
         conn->tryNextAddress = false;
         if (conn->currentAddress && conn->currentAddress->ai_next) {
            conn->currentAddress = conn->currentAddress->ai_next;
            resetForNewAddress(conn);
         } else {
            conn->tryNextHost = true;
         }
      }
      // Both flags are handled before the switch, so a state only needs to set one and `continue`.
      // An exhausted address list turns into a request for the next host, and an exhausted host
      // list ends the attempt with the messages collected so far.
      if (conn->tryNextHost) {
         if (conn->currentHost >= 0) recordFailedAttempt(conn);
         if (conn->currentHost + 1 >= conn->hostCount) return failPoll(conn);
         ++conn->currentHost;
         freeAddressList(conn);
         // tryNextHost is still set here, so the next round records this host as failed and goes
         // on to the one after it.
         if (!resolveCurrentHost(conn)) {
            freeAddressList(conn);
            continue;
         }
         conn->currentAddress = conn->addressList;
         conn->tryNextHost = false;
         resetForNewAddress(conn);
      }
      switch (conn->status) {
         case ConnNeeded: {
            if (!conn->currentAddress) {
               conn->tryNextHost = true;
               continue;
            }
            const addrinfo* address = conn->currentAddress;
            // The copy outlives the address list, which is freed on success; PQgetCancel takes the
            // server address from it later.
            std::memcpy(&conn->remoteAddress, address->ai_addr, address->ai_addrlen);
            conn->remoteAddressLength = address->ai_addrlen;
            conn->socket = pqTransportCreate(address->ai_family, SOCK_STREAM, address->ai_protocol);
            if (!conn->socket) {
               int error = errno;
               // Earlier addresses fail silently here. A family that this machine does not support
               // need not appear in the errors if another address may still work.
               if (isLastAddress(conn)) {
                  char text[256];
                  appendPQExpBuffer(&conn->errorMessage,
                     "<sqlstate>08001</sqlstate><primary>Could not create a socket.</primary><detail>%s</detail>",
                     pqSocketErrorText(error, text, sizeof(text)));
                  return failPoll(conn);
               }
               conn->tryNextAddress = true;
               continue;
            }
            if (address->ai_family != pipeFamily) {
               int on = 1;
               if (::setsockopt(conn->socket->handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
                  char text[256];
                  appendPQExpBuffer(&conn->errorMessage, "Could not set the socket to TCP no-delay mode: %s.",
                     pqSocketErrorText(errno, text, sizeof(text)));
                  // The open socket is not closed here; resetForNewAddress does that through
                  // dropConnection when the next address is taken.
                  conn->tryNextAddress = true;
                  continue;
               }
            }
            // This has to precede the connect call, which would otherwise block until the server
            // answers or the system gives up.
            if (!pqTransportSetNonBlocking(conn->socket)) {
               char text[256];
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08001</sqlstate><primary>Could not set socket to non-blocking mode.</primary><detail>%s</detail>",
                  pqSocketErrorText(errno, text, sizeof(text)));
               conn->tryNextAddress = true;
               continue;
            }
            if (address->ai_family != pipeFamily && !configureKeepAlive(conn)) {
               conn->tryNextAddress = true;
               continue;
            }
            if (pqTransportConnect(conn->socket, address->ai_addr, address->ai_addrlen) != 0) {
               int error = errno;
               // The connection is being set up in the background. The socket becomes writable
               // when that ends, in success or in failure, and ConnStarted finds out which.
               if (error == EINPROGRESS || error == EWOULDBLOCK || error == EINTR) {
                  conn->status = ConnStarted;
                  return PollingWriting;
               }
               reportConnectFailure(conn, error);
               conn->tryNextAddress = true;
               continue;
            }
            // The connect finished at once, as can happen with a local server, so the check in
            // ConnStarted runs without waiting first.
            conn->status = ConnStarted;
            continue;
         }
         case ConnStarted: {
            // A writable socket does not prove success; SO_ERROR holds the outcome of the
            // background connect. A failure there moves on to the next address, while a failing
            // getsockopt call ends the whole attempt.
            int error = 0;
            socklen_t length = sizeof(error);
            if (::getsockopt(conn->socket->handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
               char text[256];
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08001</sqlstate><primary>Could not get the error status of the socket.</primary><detail>%s</detail>",
                  pqSocketErrorText(errno, text, sizeof(text)));
               return failPoll(conn);
            }
            if (error != 0) {
               reportConnectFailure(conn, error);
               conn->tryNextAddress = true;
               continue;
            }
            conn->localAddressLength = sizeof(conn->localAddress);
            if (::getsockname(conn->socket->handle, reinterpret_cast<sockaddr*>(&conn->localAddress),
                   &conn->localAddressLength) != 0) {
               char text[256];
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08001</sqlstate><primary>Could not get the client address from the socket.</primary><detail>%s</detail>",
                  pqSocketErrorText(errno, text, sizeof(text)));
               return failPoll(conn);
            }
            conn->status = ConnMade;
            return PollingWriting;
         }
         // With TLS this state is passed twice: first to ask for encryption, then, with sslInUse
         // set, to send the start-up packet over the encrypted channel.
         case ConnMade: {
            const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
            if (conn->remoteAddress.ss_family == pipeFamily) conn->allowSslTry = false;
            // A redirect away from an encrypted connection is followed only with encryption.
            if (entry.requireTls && conn->remoteAddress.ss_family != pipeFamily && !conn->sslInUse) {
               // This overrides sslmode for the target, so even "disable" and "allow" ask for TLS
               // first.
               conn->allowSslTry = true;
               conn->waitSslTry = false;
            }
            if (conn->allowSslTry && !conn->waitSslTry && !conn->sslInUse) {
               if (pqBeginMessage(0, true, conn) < 0 || pqPutInt(sslRequestCode, 4, conn) < 0 ||
                  pqEndMessage(conn) < 0 || pqFlushOutput(conn) < 0) {
                  char text[256];
                  appendPQExpBuffer(&conn->errorMessage,
                     "<primary>Could not send the SSL negotiation packet.</primary><detail>%s</detail>",
                     pqSocketErrorText(errno, text, sizeof(text)));
                  return failPoll(conn);
               }
               conn->status = ConnSslStartup;
               return PollingReading;
            }
            if (entry.requireTls && conn->remoteAddress.ss_family != pipeFamily && !conn->sslInUse) {
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08001</sqlstate><primary>The redirect target does not offer the encryption the original connection used.</primary>");
               return failPoll(conn);
            }
            composeStartupOptions(conn);
            // The packet builders read conn->options, so the composed string takes its place for
            // the one call. The caller's own text is then put back; otherwise each further attempt
            // would add the redirect state to it again.
            Text saved = conn->options;
            conn->options = std::string(conn->scratchBuffer.data);
            int length = 0;
            char* packet = protocolMajor(conn->protocolVersion) >= 3 ? pqMakeStartupPacketV3(conn, &length)
                                                                     : pqMakeStartupPacketV2(conn, &length);
            conn->options = saved;
            if (!packet) {
               printfPQExpBuffer(&conn->errorMessage, "out of memory");
               return failPoll(conn);
            }
            bool sent = pqBeginMessage(0, true, conn) == 0 && pqAppendBytes(packet, size_t(length), conn) == 0 &&
               pqEndMessage(conn) == 0 && pqFlushOutput(conn) == 0;
            // The builder hands over an allocated packet. It is freed before the result is
            // examined, so the error return below does not leak it.
            std::free(packet);
            if (!sent) {
               char text[256];
               appendPQExpBuffer(&conn->errorMessage,
                  "<primary>Could not send the startup packet.</primary><detail>%s</detail>",
                  pqSocketErrorText(errno, text, sizeof(text)));
               return failPoll(conn);
            }
            conn->status = ConnAwaitingResponse;
            return PollingReading;
         }
         case ConnSslStartup: {
            // The first visits wait for the single answer byte. Once TLS is in use, later visits
            // skip this block and go straight on with the handshake.
            if (!conn->sslInUse) {
               int read = pqReadData(conn);
               if (read < 0) return failPoll(conn);
               conn->inputCursor = conn->inputStart;
               char answer;
               if (pqConsumeByte(&answer, conn) != 0) return PollingReading;
               if (answer == 'S') {
                  // The answer byte is consumed before TLS starts, because the input that follows
                  // belongs to the encrypted stream.
                  conn->inputStart = conn->inputCursor;
                  if (pgtlsInit(conn) != 0) return failPoll(conn);
               } else if (answer == 'N') {
                  conn->inputStart = conn->inputCursor;
                  if (sslRequired(conn) || conn->hosts[size_t(conn->currentHost)].requireTls) {
                     appendPQExpBuffer(&conn->errorMessage,
                        "<primary>The server does not support SSL, but SSL was required.</primary>");
                     return failPoll(conn);
                  }
                  // Without this, ConnMade would ask for TLS again instead of sending the start-up
                  // packet on the same connection.
                  conn->allowSslTry = false;
                  conn->status = ConnMade;
                  return PollingWriting;
               } else if (answer == 'E') {
                  // The byte is not consumed: the E is the start of an error message, which
                  // ConnAwaitingResponse reads from its type byte.
                  conn->status = ConnAwaitingResponse;
                  continue;
               } else {
                  appendPQExpBuffer(&conn->errorMessage, "Received an invalid response to the SSL negotiation: %c",
                     answer);
                  return failPoll(conn);
               }
            }
            PollingStatus handshake = pgtlsOpen(conn);
            if (handshake == PollingOk) {
               conn->status = ConnMade;
               return PollingWriting;
            }
            if (handshake != PollingFailed) return handshake;
            // With an explicit "prefer", a failed handshake leads to one plain attempt at the same
            // address, on a new socket because the old one is in the middle of TLS. Clearing
            // allowSslTry keeps this from repeating, and a host that requires TLS is not
            // downgraded.
            if (conn->sslmode && (*conn->sslmode)[0] == 'p' && conn->allowSslTry && !conn->waitSslTry &&
               !conn->hosts[size_t(conn->currentHost)].requireTls) {
               conn->allowSslTry = false;
               resetForNewConnection(conn);
               continue;
            }
            return failPoll(conn);
         }
         case ConnAwaitingResponse: {
            // Each visit parses from inputStart, so a return for missing bytes loses nothing.
            conn->inputCursor = conn->inputStart;
            char type;
            if (pqConsumeByte(&type, conn) != 0) return PollingReading;
            if (type != 'R' && type != 'E' && type != '@') {
               appendPQExpBuffer(&conn->errorMessage,
                  "Expected an authentication request or redirect from the server, but received %c.", type);
               return failPoll(conn);
            }
            // Protocol 2 messages have no length field. The value 8 passes the range checks below,
            // so those take effect for protocol 3 alone.
            int length = 8;
            bool v3 = protocolMajor(conn->protocolVersion) >= 3;
            if (v3 && pqGetInt(&length, 4, conn) != 0) return PollingReading;
            if (type == 'R' && (length < 8 || length > 2000)) {
               appendPQExpBuffer(&conn->errorMessage,
                  "Expected an authentication request from the server, but received %c.", type);
               return failPoll(conn);
            }
            // In such an answer the first letters of the text stand where the length should be:
            // "FATA" reads as 1178686529, far beyond 30000. The cursor goes back to just after the
            // type byte to take the text from its start, and the same address is then tried with
            // protocol 2.
            if (type == 'E' && (length < 8 || length > 30000)) {
               // A server that speaks only protocol 2 answers with its error text alone.
               conn->inputCursor = conn->inputStart + 1;
               if (pqConsumeStringAppend(&conn->errorMessage, conn) != 0) return PollingReading;
               conn->inputStart = conn->inputCursor;
               appendPQExpBufferChar(&conn->errorMessage, '\n');
               if (v3) {
                  conn->protocolVersion = protocol2;
                  resetForNewConnection(conn);
                  continue;
               }
               return failPoll(conn);
            }
            if (type == '@' && (length < 8 || length > 64 * 1024)) {
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08P01</sqlstate><primary>The redirect request has the invalid length %d.</primary>", length);
               return failPoll(conn);
            }
            // Waiting for the complete message here means that the code below, fe_sendauth
            // included, finds its data in the buffer. A length of 12 needs 8 more bytes after the
            // length field.
            if (v3 && conn->inputEnd - conn->inputCursor < length - 4) {
               if (pqEnsureInputSpace(static_cast<long long>(conn->inputCursor) + length - 4, conn) != 0) {
                  return failPoll(conn);
               }
               return PollingReading;
            }
            if (type == '@') {
               // Counted as the state changes, not in ConnRedirect, which may run several times
               // for one message. inputStart still points at the type byte, as readRedirect
               // expects.
               ++conn->redirectCount;
               conn->status = ConnRedirect;
               continue;
            }
            if (type == 'E') {
               if (v3) {
                  if (pqReadErrorNoticeV3(conn, true) != 0) return PollingReading;
               } else {
                  if (pqConsumeStringAppend(&conn->errorMessage, conn) != 0) return PollingReading;
               }
               conn->inputStart = conn->inputCursor;
               const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
               // 28P01 is the SQLSTATE for a wrong password. The file is named when a password was
               // asked for and this host's entry had one stored.
               if (conn->passwordNeeded && entry.password && std::strcmp(conn->lastSqlstate, "28P01") == 0) {
                  appendPQExpBuffer(&conn->errorMessage, "The password was retrieved from file \"%s\".",
                     textOrNull(conn->passfile) ? conn->passfile->c_str() : "");
               }
               char mode = conn->sslmode ? (*conn->sslmode)[0] : 'p';
               // "prefer" falls back from TLS to plain, and "allow" below goes from plain to TLS.
               // Each branch clears a flag that its own condition needs, so an address gets at
               // most one such retry and the error is final after that.
               if (mode == 'p' && conn->sslInUse && conn->allowSslTry && !conn->waitSslTry && !entry.requireTls) {
                  conn->allowSslTry = false;
                  resetForNewConnection(conn);
                  continue;
               }
               if (mode == 'a' && !conn->sslInUse && conn->allowSslTry && conn->waitSslTry) {
                  conn->waitSslTry = false;
                  resetForNewConnection(conn);
                  continue;
               }
               return failPoll(conn);
            }
            // PQpingParams takes this as proof that a server is answering, even if the login fails
            // afterwards.
            conn->authRequestReceived = true;
            int code;
            if (pqGetInt(&code, 4, conn) != 0) return PollingReading;
            // The length counts itself and the code, 8 bytes together; a message of length 12
            // leaves 4 for fe_sendauth.
            int remaining = length - 8;
            // Without a length field, the wait above did not cover the four extra bytes that code
            // 5 brings, so they are awaited here.
            if (!v3 && code == 5 && conn->inputEnd - conn->inputCursor < 4) {
               if (pqEnsureInputSpace(static_cast<long long>(conn->inputCursor) + 4, conn) != 0) {
                  return failPoll(conn);
               }
               return PollingReading;
            }
            if (!v3) remaining = code == 5 ? 4 : 0;
            int answered = fe_sendauth(code, remaining, conn);
            // Sets the length from the terminator again, so that later appends continue at the end
            // of the text even if it was written into the buffer directly.
            conn->errorMessage.len = std::strlen(conn->errorMessage.data);
            // A protocol 3 message takes up the type byte plus its length, so a length of 12 moves
            // the start by 13, however much of it fe_sendauth read. Protocol 2 has to count from
            // the cursor after the code.
            conn->inputStart = v3 ? conn->inputStart + 1 + length : conn->inputCursor + (code == 5 ? 4 : 0);
            if (answered != 0) return failPoll(conn);
            if (pqFlushOutput(conn) < 0) return failPoll(conn);
            // Code 0 ends authentication. AsyncBusy lets PQisBusy and PQgetResult handle the rest
            // of the start-up messages like the answer to a query. After other codes the state
            // stays the same and the loop looks for the next request.
            if (code == 0) {
               conn->status = ConnAuthOk;
               conn->asyncStatus = AsyncBusy;
            }
            continue;
         }
         case ConnAuthOk: {
            conn->inputCursor = conn->inputStart;
            char type;
            if (pqConsumeByte(&type, conn) != 0) return PollingReading;
            // A redirect may also come after authentication. The look at the type byte leaves
            // inputStart alone, so the regular parser below still sees the complete message.
            if (type == '@') {
               ++conn->redirectCount;
               conn->status = ConnRedirect;
               continue;
            }
            if (PQisBusy(conn)) return PollingReading;
            // A normal start-up produces no result, so one that appears here is an error or an
            // unexpected message.
            if (PGresult* result = PQgetResult(conn)) {
               const char* sqlstate = PQresultErrorField(result, 'C');
               // 42704 means an undefined object: the server does not know the application_name
               // setting. The same address is tried once more without it, and the cleared flag
               // prevents another round. `sqlstate` points into the result, so it is compared
               // before PQclear.
               if (result->status == PGRES_FATAL_ERROR && sqlstate && std::strcmp(sqlstate, "42704") == 0 &&
                  conn->sendApplicationName && (conn->application_name || conn->fallback_application_name)) {
                  PQclear(result);
                  conn->sendApplicationName = false;
                  resetForNewConnection(conn);
                  continue;
               }
               if (result->status != PGRES_FATAL_ERROR) {
                  appendPQExpBuffer(&conn->errorMessage, "Received an unexpected message from the server during startup.");
               }
               if (conn->errorMessage.len == 0 || conn->errorMessage.data[conn->errorMessage.len - 1] != '\n') {
                  appendPQExpBufferChar(&conn->errorMessage, '\n');
               }
               PQclear(result);
               return failPoll(conn);
            }
            if (protocolMajor(conn->protocolVersion) < 3) {
               conn->status = ConnSetenv;
               conn->setenvState = 0;
               conn->nextEnvOption = 0;
               return PollingWriting;
            }
            return finishStartup(conn);
         }
         case ConnSetenv: {
            // The set-up step sends ordinary queries and so needs ConnOk during the call. If it
            // has to wait, the status goes back to ConnSetenv so that the next poll returns here.
            conn->status = ConnOk;
            PollingStatus step = pqEnvironmentSetupPollV2(conn);
            if (step == PollingReading || step == PollingWriting) {
               conn->status = ConnSetenv;
               return step;
            }
            if (step != PollingOk) return failPoll(conn);
            return finishStartup(conn);
         }
         case ConnCheckWritable: {
            // The query functions work on the shared error buffer, so the earlier messages are
            // saved and written back while the test is pending or has failed.
            std::string saved(conn->errorMessage.data);
            conn->status = ConnOk;
            if (!PQconsumeInput(conn)) {
               printfPQExpBuffer(&conn->errorMessage, "%s", saved.c_str());
               return failPoll(conn);
            }
            if (PQisBusy(conn)) {
               conn->status = ConnCheckWritable;
               printfPQExpBuffer(&conn->errorMessage, "%s", saved.c_str());
               return PollingReading;
            }
            PGresult* result = PQgetResult(conn);
            const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
            const char* shownHost = entry.type == HostAddress ? entry.hostaddr->c_str() : textOrNull(entry.host);
            const char* shownPort = nonEmpty(entry.port) ? entry.port->c_str() : "5432";
            if (result && result->status == PGRES_TUPLES_OK && PQntuples(result) == 1) {
               // The value belongs to the result and has to be compared before PQclear frees it.
               bool readOnly = std::strncmp(PQgetvalue(result, 0, 0), "on", 2) == 0;
               PQclear(result);
               if (readOnly) {
                  printfPQExpBuffer(&conn->errorMessage, "%s", saved.c_str());
                  appendPQExpBuffer(&conn->errorMessage, "Could not establish a writable connection to server \"%s:%s\".",
                     shownHost ? shownHost : "", shownPort);
                  // Tells the server goodbye on a connection that is about to be dropped; it is a
                  // courtesy, so the results of the calls do not matter.
                  if (conn->socket) {
                     pqBeginMessage('X', false, conn);
                     pqEndMessage(conn);
                     pqFlushOutput(conn);
                  }
                  // A read-only server rules out the remaining addresses of this host as well. A
                  // test that fails, further down, moves on to the next address instead.
                  conn->tryNextHost = true;
                  conn->status = ConnNeeded;
                  continue;
               }
               // A writable server was found, so the complaints about earlier hosts no longer
               // matter.
               resetPQExpBuffer(&conn->errorMessage);
               conn->status = ConnConsume;
               continue;
            }
            PQclear(result);
            printfPQExpBuffer(&conn->errorMessage, "%s", saved.c_str());
            appendPQExpBuffer(&conn->errorMessage, "The \"SHOW transaction_read_only\" test failed on server \"%s:%s\".",
               shownHost ? shownHost : "", shownPort);
            if (conn->socket) {
               pqBeginMessage('X', false, conn);
               pqEndMessage(conn);
               pqFlushOutput(conn);
            }
            conn->tryNextAddress = true;
            conn->status = ConnNeeded;
            continue;
         }
         // Drains the rest of the test query until PQgetResult returns null. Only then is the
         // connection idle and ready to be handed over, and the address list is no longer needed.
         case ConnConsume: {
            conn->status = ConnOk;
            if (!PQconsumeInput(conn)) return failPoll(conn);
            if (PQisBusy(conn)) {
               conn->status = ConnConsume;
               return PollingReading;
            }
            if (PGresult* result = PQgetResult(conn)) {
               PQclear(result);
               conn->status = ConnConsume;
               continue;
            }
            freeAddressList(conn);
            conn->status = ConnOk;
            return PollingOk;
         }
         case ConnRedirect: {
            // The count runs over the whole connection attempt, so servers that redirect to each
            // other in a circle are stopped here.
            if (conn->redirectCount > maxRedirects) {
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08S01</sqlstate><primary>The connection was redirected %d times, which is more than the limit of %d.</primary>",
                  conn->redirectCount, maxRedirects);
               return failPoll(conn);
            }
            if (redirectsRefused(conn)) {
               appendPQExpBuffer(&conn->errorMessage,
                  "<sqlstate>08P01</sqlstate><primary>The server sent a redirect request even though `allow_redirects` is disabled.</primary>");
               return failPoll(conn);
            }
            // From now on the start-up options carry was_routed=1, unless the caller's own options
            // already set it.
            conn->wasRouted = true;
            int read;
            // Building the new host list allocates. Catching the exception here turns it into a
            // failed poll, so it does not pass through to the caller.
            try {
               read = readRedirect(conn);
            } catch (const std::bad_alloc&) {
               printfPQExpBuffer(&conn->errorMessage, "out of memory");
               return failPoll(conn);
            }
            if (read < 0) return failPoll(conn);
            if (read == 0) return PollingReading;
            // readRedirect has set tryNextHost, so the next round opens the first target, and
            // resetForNewAddress replaces the ConnRedirect status.
            continue;
         }
         default:
            appendPQExpBuffer(&conn->errorMessage, "invalid connection state, probably indicative of memory corruption\n");
            return failPoll(conn);
      }
   }
}

namespace {

// Starts before the first host and runs the first poll. That poll stops with PollingWriting
// whether the connect is pending or finished at once, so another result means that no host could
// be started, and the connection is cleaned up.
PollingStatus beginConnect(PGconnection* conn) {
   if (!conn->optionsValid) return PollingFailed;
   conn->inputStart = conn->inputCursor = conn->inputEnd = 0;
   conn->outputCount = 0;
   resetPQExpBuffer(&conn->errorMessage);
   conn->currentHost = -1;
   conn->tryNextAddress = false;
   conn->tryNextHost = true;
   conn->status = ConnNeeded;
   PollingStatus first = PQconnectPoll(conn);
   if (first != PollingWriting) {
      dropConnection(conn, true);
      conn->status = ConnBad;
   }
   return first;
}

}

// Returns null only if the connection object could not be made. Other failures come back as an
// object that holds the error text, which the caller still has to release with PQfinish.
PGconnection* PQconnectStartParams(const char* const* keywords, const char* const* values, int expandDbname) {
   PGconnection* conn = makeEmptyConnection();
   if (!conn) return nullptr;
   std::unique_ptr<PGconnOption, OptionListDeleter> options(
      parseOptionArrays(keywords, values, &conn->errorMessage, true, expandDbname));
   if (!options) {
      conn->status = ConnBad;
      return conn;
   }
   if (!copyOptionsToConnection(conn, options.get())) {
      printfPQExpBuffer(&conn->errorMessage, "out of memory");
      conn->status = ConnBad;
      return conn;
   }
   if (!deriveConnectionSettings(conn)) return conn;
   // The result can be ignored, because a failure is also recorded as ConnBad.
   beginConnect(conn);
   return conn;
}

// Drives PQconnectPoll to the end by blocking on the socket between the calls. Returns 1 when
// connected and 0 on failure, with the status then ConnBad.
int waitForConnection(PGconnection* conn) {
   if (!conn || conn->status == ConnBad) return 0;
   int limit = 0;
   if (conn->connect_timeout) {
      parseInteger(*conn->connect_timeout, false, limit);
      // The clock counts whole seconds, so a limit of 1 set at 10.9 would expire at 11, after a
      // tenth of a second. Zero, negative and unreadable values mean no deadline.
      if (limit == 1) limit = 2;
   }
   time_t deadline = -1;
   // The value -2 matches no host index, not even the initial -1, so the first pass sets the
   // deadline.
   int notedHost = -2;
   const addrinfo* notedAddress = nullptr;
   PollingStatus last = PollingWriting;
   while (true) {
      // The time limit applies to each address, not to the whole attempt: three silent addresses
      // with a limit of 10 can take about 30 seconds.
      if (limit > 0 && last != PollingOk &&
         (conn->currentHost != notedHost || conn->currentAddress != notedAddress)) {
         deadline = std::time(nullptr) + limit;
         notedHost = conn->currentHost;
         notedAddress = conn->currentAddress;
      }
      int waited;
      switch (last) {
         case PollingOk: resetPQExpBuffer(&conn->errorMessage); return 1;
         case PollingReading: waited = pqWaitSocketUntil(true, false, conn, deadline); break;
         case PollingWriting: waited = pqWaitSocketUntil(false, true, conn, deadline); break;
         default: conn->status = ConnBad; return 0;
      }
      if (waited < 0) {
         conn->status = ConnBad;
         return 0;
      }
      // A timeout gives up this address only. ConnNeeded matters here: in a state such as
      // ConnAwaitingResponse the poll would first try to read, find nothing and return before it
      // looked at tryNextAddress.
      if (waited == 1) {
         conn->tryNextAddress = true;
         conn->status = ConnNeeded;
      }
      last = PQconnectPoll(conn);
   }
}

// The blocking variant. The caller has to check the status, since a failed connection is returned
// as an object as well.
PGconnection* PQconnectdbParams(const char* const* keywords, const char* const* values, int expandDbname) {
   PGconnection* conn = PQconnectStartParams(keywords, values, expandDbname);
   if (conn && conn->status != ConnBad) waitForConnection(conn);
   return conn;
}

// Asks whether a server answers, not whether the login works, so a wrong password still gives
// PingOk.
PingStatus PQpingParams(const char* const* keywords, const char* const* values, int expandDbname) {
   PGconnection* conn = PQconnectStartParams(keywords, values, expandDbname);
   if (!conn) return PingNoAttempt;
   PingStatus result;
   if (!conn->optionsValid) {
      result = PingNoAttempt;
   } else {
      if (conn->status != ConnBad) waitForConnection(conn);
      // Without an authentication request, the last SQLSTATE decides. If it is not five characters
      // long, no server reported an error; 57P03 is a server that is not accepting connections at
      // the moment; another code still shows a running server.
      if (conn->status != ConnBad || conn->authRequestReceived) result = PingOk;
      else if (std::strlen(conn->lastSqlstate) != 5) result = PingNoResponse;
      else if (std::strcmp(conn->lastSqlstate, "57P03") == 0) result = PingReject;
      else result = PingOk;
   }
   PQfinish(conn);
   return result;
}

// Returns the object to its state before connecting but keeps the options, so PQreset can start
// again from them.
void shutdownConnection(PGconnection* conn) {
   // The goodbye message is sent only on a fully established connection and has to go out before
   // dropConnection discards the output.
   if (conn->socket && conn->status == ConnOk) {
      if (pqBeginMessage('X', false, conn) == 0 && pqEndMessage(conn) == 0) pqFlushOutput(conn);
   }
   conn->nonblocking = false;
   dropConnection(conn, true);
   conn->status = ConnBad;
   conn->asyncStatus = AsyncIdle;
   conn->transactionStatus = TransIdle;
   pqDiscardPendingResults(conn);
   resetPQExpBuffer(&conn->errorMessage);
   freeAddressList(conn);
   dropServerData(conn);
   // These two survive changes of server within one attempt, so they are cleared here and not in
   // dropServerData.
   conn->sessionIdentifier.reset();
   resetPQExpBuffer(&conn->failedAttempts);
   // readRedirect rewrote the host list, so it is built again from the user's options. Otherwise a
   // reset would go to the targets of the old redirect.
   if (conn->redirectCount > 0) {
      conn->hosts.clear();
      deriveConnectionSettings(conn);
      conn->redirectCount = 0;
   }
}

// Closes the connection and opens it again with the same options, blocking until this succeeds or
// fails. The PGconnection pointer stays valid; the outcome is in its status.
void PQreset(PGconnection* conn) {
   if (!conn) return;
   shutdownConnection(conn);
   if (conn->optionsValid && beginConnect(conn) == PollingWriting) {
      waitForConnection(conn);
      return;
   }
   dropConnection(conn, true);
   conn->status = ConnBad;
}

void PQfinish(PGconnection* conn) {
   if (!conn) return;
   shutdownConnection(conn);
   freeConnection(conn);
}

// The handle holds its own copies of the address and the key, so PQcancel does not need the
// PGconnection while that is busy with a query. The caller releases it with PQfreeCancel.
PGcancelHandle* PQgetCancel(PGconnection* conn) {
   if (!conn || !conn->socket) return nullptr;
   auto* handle = new (std::nothrow) PGcancelHandle;
   if (!handle) return nullptr;
   handle->remoteAddress = conn->remoteAddress;
   handle->remoteAddressLength = conn->remoteAddressLength;
   handle->backendPid = conn->backendPid;
   handle->backendKey = conn->backendKey;
   return handle;
}

void PQfreeCancel(PGcancelHandle* handle) { delete handle; }

// Sends the request over a short-lived connection of its own. A return of 1 means that the request
// was delivered, not that a query was stopped.
int PQcancel(PGcancelHandle* handle, char* errorBuffer, int errorBufferSize) {
   auto report = [&](const char* message, int error) {
      if (errorBufferSize <= 0) return;
      pqStrlcpy(errorBuffer, message, size_t(errorBufferSize));
      size_t used = std::strlen(errorBuffer);
      // Two bytes are kept for the newline and the terminator. In a buffer of 40, the 31
      // characters of the socket() message leave 9, so the system text gets at most 7 characters
      // before them.
      if (error != 0 && size_t(errorBufferSize) - used >= 2) {
         char text[256];
         pqSocketErrorText(error, text, sizeof(text));
         pqStrlcpy(errorBuffer + used, text, size_t(errorBufferSize) - used - 1);
         std::strcat(errorBuffer, "\n");
      }
   };
   if (!handle) {
      report("PQcancel() -- no cancel object supplied", 0);
      return 0;
   }
   // The caller's errno is put back on each return below, so a cancel does not disturb error
   // handling that it interrupts.
   int savedError = errno;
   pqTransport* transport = pqTransportCreate(handle->remoteAddress.ss_family, SOCK_STREAM, 0);
   if (!transport) {
      report("PQcancel() -- socket() failed: ", errno);
      errno = savedError;
      return 0;
   }
   int result;
   do {
      result = pqTransportConnect(transport, reinterpret_cast<const sockaddr*>(&handle->remoteAddress),
         handle->remoteAddressLength);
   } while (result != 0 && errno == EINTR);
   if (result != 0) {
      // Taken before the transport is closed, since closing may change errno.
      int error = errno;
      pqTransportClose(transport);
      report("PQcancel() -- connect() failed: ", error);
      errno = savedError;
      return 0;
   }
   unsigned char packet[16];
   auto put = [&packet](int at, uint32_t value) {
      uint32_t network = htonl(value);
      std::memcpy(packet + at, &network, 4);
   };
   // Four fields in network byte order: the total length, which includes itself, the request code,
   // the process number and the key that lets the server accept the request.
   put(0, 16);
   put(4, cancelRequestCode);
   put(8, static_cast<uint32_t>(handle->backendPid));
   put(12, static_cast<uint32_t>(handle->backendKey));
   ssize_t sent;
   do {
      sent = pqTransportSend(transport, packet, sizeof(packet), 0);
   } while (sent < 0 && errno == EINTR);
   if (sent != static_cast<ssize_t>(sizeof(packet))) {
      // A short send sets no errno, so it is reported without a system text.
      int error = sent < 0 ? errno : 0;
      pqTransportClose(transport);
      report("PQcancel() -- send() failed: ", error);
      errno = savedError;
      return 0;
   }
   // The server closes the connection without a reply, so this read waits for that. By then it has
   // dealt with the request, which makes it less likely to hit a query sent later.
   char byte;
   while (pqTransportRecv(transport, &byte, 1, 0) < 0 && errno == EINTR) {
   }
   pqTransportClose(transport);
   errno = savedError;
   return 1;
}

}
