// The connection and result objects and the library-internal operations the protocol client's
// files share.
#pragma once

#include "postgres/libpq/Libpq.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdarg>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Holds the protocol client's private state and the calls that work on it, nearly all of which
// take one connection object. Option records are parsed and given defaults, then copied into the
// connection, and settings such as the host entries are derived from them. Bytes pass between the
// transport, optionally through TLS, and the connection's input and output buffers, where the
// consume and append calls read and build messages. Message processing turns input into result
// objects, whose raw pointers have no destructor behind them. Failure reasons collect in text
// buffers, and the return value reports only that something failed.
typedef struct ssl_st SSL;
typedef struct x509_st X509;

namespace norda::pq {

using Text = std::optional<std::string>;

// An absent value and an empty one both count as not set here, whereas textOrNull keeps them
// apart: absent gives null, empty gives a pointer to "".
inline bool nonEmpty(const Text& text) { return text && !text->empty(); }
// The pointer belongs to the optional's string and dangles once that text is assigned, reset or
// destroyed.
inline const char* textOrNull(const Text& text) { return text ? text->c_str() : nullptr; }

// Held by value in the connection and in each result, so a result can raise notices without
// reaching back to its connection. The argument pointers are untyped and not released here.
struct PGNoticeHooks {
   PQnoticeReceiver receiver = nullptr;
   void* receiverArgument = nullptr;
   PQnoticeProcessor processor = nullptr;
   void* processorArgument = nullptr;
};

enum AsyncStatus : int { AsyncIdle = 0, AsyncBusy = 1, AsyncReady = 2, AsyncCopyIn = 3, AsyncCopyOut = 4, AsyncCopyBoth = 5 };
enum QueryKind : int { QuerySimple = 0, QueryExtended = 1, QueryPrepare = 2, QueryDescribe = 3 };
// The values are not contiguous: 1 has no name here, so do not index a table by counting the
// enumerators.
enum TransactionStatus : int { TransIdle = 0, TransInTrans = 2, TransInError = 3, TransUndetermined = 4 };

// Host entry kinds.
enum HostType : int { HostName = 0, HostAddress = 1, HostPipe = 2 };

// The address family of a local (pipe) address; on Linux it is AF_UNIX itself.
constexpr int pipeFamily = 1;
// Lets pipeFamily be passed straight to socket calls; on a platform where the numbers differ the
// build stops.
static_assert(AF_UNIX == pipeFamily);
// A Linux socket address has 108 bytes for the path, which leaves 107 characters and the
// terminating zero.
constexpr int maxPipePath = 107;
constexpr int defaultPort = 5432;
constexpr uint32_t protocol3 = 0x30000;
constexpr uint32_t protocol2 = 0x20000;
// The major number is in the upper 16 bits and the minor in the lower: 0x30000 gives 3, and
// 0x30001 would give 3 too, so this tests the family of versions and not an exact one.
inline int protocolMajor(uint32_t version) { return static_cast<int>(version >> 16); }

struct PGconnHost {
   HostType type = HostName;
   Text host;
   Text hostaddr;
   Text port;
   Text password;
   // A target of a redirect that the user did not name: no clear-text password goes to it.
   bool redirected = false;
   // Reached by a redirect from a connection that used TLS: it must use TLS too.
   bool requireTls = false;
};

struct PGresColumn {
   char* name;
   int tableId;
   int columnNumber;
   int format;
   int typeId;
   int typeSize;
   int typeModifier;
};

struct PGresValue {
   int length;
   char* value;
};

struct PGresParam {
   int typeId;
};

// A variable-length record: text is declared with one byte but runs on past the struct. The
// allocation must cover the offset of text plus the string and its zero, so five characters need 9
// + 5 + 1 = 15 bytes with 8-byte pointers. Copying it by value would cut the text off.
struct PGresField {
   PGresField* next;
   char code;
   char text[1];
};

// Deleting this struct alone releases nothing its pointers refer to, and a plain copy would share
// them. Release goes through PQclear, and copies through PQcopyResult.
struct PGresult {
   int rowCount = 0;
   int columnCount = 0;
   PGresColumn* columns = nullptr;
   // Indexed by row, then by column. Since it holds pointers, the outer array can be enlarged
   // without moving the values of existing rows; rowCount must stay within rowCapacity.
   PGresValue** rows = nullptr;
   int rowCapacity = 0;
   int dataSize = 0;
   int parameterCount = 0;
   PGresParam* parameters = nullptr;
   ExecStatus status = PGRES_EMPTY_QUERY;
   // The size includes the terminating zero, so at most 63 characters of a tag fit.
   char commandTag[64] = {};
   int allBinary = 0;
   PGNoticeHooks noticeHooks;
   int clientEncoding = 0;
   char* message = nullptr;
   PGresField* fieldList = nullptr;
   char* statementText = nullptr;
   // A terminated empty string inside the result itself: a pointer to it needs no allocation and
   // is valid as long as the result.
   char emptyValue[1] = {};
   void* blocks = nullptr;
   // The offset and the space left describe one position in the current block, so they must change
   // together.
   int blockOffset = 0;
   int blockSpaceLeft = 0;
};

// A value of a data row while it still lies in the input buffer.
struct PGdataValue {
   int length;
   // Not owned and not to be treated as zero-terminated: use length. Moving, enlarging or
   // refilling the input buffer invalidates it, so a row must be copied into a result before more
   // input is read.
   const char* value;
};

// Owns its strings, so it outlives the message it came from. Adding to the connection's vector can
// move the elements, so do not keep character pointers into it.
struct PGnotification {
   std::string channel;
   int senderPid;
   std::string payload;
};

// The connection's transport: a TCP socket, or a Unix-domain socket for a local pipe.
struct pqTransport {
   // pipeFamily for a local socket, else the socket's address family.
   int kind;
   int handle;
};

struct ScramExchange;
void scramFree(ScramExchange* exchange);
// The exchange type is incomplete here, and the default deleter would need its definition. Going
// through scramFree avoids that; unique_ptr does not call the deleter for a null pointer.
struct ScramExchangeDeleter {
   void operator()(ScramExchange* exchange) const { scramFree(exchange); }
};

struct PGconnection {
   PGconnection() = default;
   ~PGconnection();
   // The socket, buffers, results and address list are raw pointers, so a copy would leave two
   // objects claiming the same resources.
   PGconnection(const PGconnection&) = delete;
   PGconnection& operator=(const PGconnection&) = delete;

   // 1. Option fields.
   Text host, hostaddr, port, tty, connect_timeout, client_encoding, options, application_name,
      fallback_application_name, dbname, replication, user, password, passfile, keepalives, keepalives_idle,
      keepalives_interval, keepalives_count, sslmode, sslcompression, sslkey, sslcert, sslrootcert, sslcrl,
      requirepeer, target_session_attrs;
   // 2.
   PGNoticeHooks noticeHooks;
   // 3.
   ConnStatus status = ConnBad;
   // These states are plain ints, so the compiler does not stop a value of the wrong enumeration
   // from being stored.
   int asyncStatus = AsyncIdle;
   int transactionStatus = TransIdle;
   int queryKind = QuerySimple;
   Text lastQuery;
   // Five characters of a code such as 08003 and the terminating zero.
   char lastSqlstate[6] = {};
   bool optionsValid = false;
   bool nonblocking = false;
   int rowMode = 0;
   char copyIsBinary = 0;
   int copyAlreadyDone = 0;
   std::vector<PGnotification> notifications;
   // 4.
   int hostCount = 0;
   // An index into hosts, with -1 for no host chosen yet. Check it before indexing; stepping
   // forward from -1 reaches entry 0.
   int currentHost = -1;
   // hostCount is stored separately from this vector's size, so a change to the entries, such as
   // adding redirect targets, must update both.
   std::vector<PGconnHost> hosts;
   // 5.
   pqTransport* socket = nullptr;
   // 6.
   sockaddr_storage localAddress{};
   // The storage has room for any address family; the length tells how much of it counts, which
   // varies for Unix-domain addresses.
   socklen_t localAddressLength = 0;
   sockaddr_storage remoteAddress{};
   socklen_t remoteAddressLength = 0;
   // 7.
   uint32_t protocolVersion = protocol3;
   int serverVersion = 0;
   // 8.
   bool authRequestReceived = false;
   bool passwordNeeded = false;
   // 9.
   bool tryNextAddress = false;
   bool tryNextHost = false;
   addrinfo* currentAddress = nullptr;
   int setenvState = 8;
   int nextEnvOption = 0;
   bool sendApplicationName = false;
   // 10.
   int redirectCount = 0;
   Text sessionIdentifier;
   PQExpBufferData failedAttempts;
   bool wasRouted = false;
   // 11.
   int backendPid = 0;
   int backendKey = 0;
   // Newest first; list nodes keep the texts handed out by PQparameterStatus in place.
   std::list<std::pair<std::string, std::string>> parameterStatus;
   int clientEncoding = 0;
   bool stdStrings = false;
   int verbosity = 2;
   int showContext = 1;
   // 12.
   char* inputBuffer = nullptr;
   int inputBufferSize = 0;
   // Start, cursor and end are offsets, not pointers, so they survive a reallocation of the
   // buffer. Keep start <= cursor <= end <= size. With start 0, cursor 5 and end 40, 35 bytes are
   // still unread, and a message that proves incomplete can be read again from start.
   int inputStart = 0;
   int inputCursor = 0;
   int inputEnd = 0;
   char* outputBuffer = nullptr;
   int outputBufferSize = 0;
   int outputCount = 0;
   // Marks the message being built apart from the finished bytes counted by outputCount, so an
   // unfinished message need not be sent.
   int outputMessageStart = 0;
   int outputMessageEnd = 0;
   // 13.
   std::vector<PGdataValue> rowBuffer;
   // Clear an old result with PQclear before overwriting this pointer, or its memory is lost.
   PGresult* result = nullptr;
   PGresult* nextResult = nullptr;
   // 14.
   std::unique_ptr<ScramExchange, ScramExchangeDeleter> saslState;
   // 15.
   bool sslInUse = false;
   bool allowSslTry = false;
   bool waitSslTry = false;
   SSL* ssl = nullptr;
   X509* peerCertificate = nullptr;
   // 16.
   PQExpBufferData errorMessage;
   PQExpBufferData scratchBuffer;
   // 17.
   addrinfo* addressList = nullptr;
   // Must be set along with the list, because pg_free_address_list needs the family as well as the
   // pointer.
   int addressListFamily = 0;
};

// The members have no initialisers, so whoever creates a handle must fill in all of them.
struct PGcancelHandle {
   sockaddr_storage remoteAddress;
   socklen_t remoteAddressLength;
   int backendPid;
   int backendKey;
};

// Connection object and options.
PGconnection* makeEmptyConnection();
void freeConnection(PGconnection* conn);
// The two arrays run in parallel and no count is passed, so the keywords must end with a null
// entry.
PGconnOption* parseOptionArrays(const char* const* keywords, const char* const* values, PQExpBuffer errors,
   bool useDefaults, int expandDbname);
PGconnOption* storeOptionValue(PGconnOption* options, const char* keyword, const char* value, PQExpBuffer errors,
   bool ignoreUnknown, bool decode);
// Belongs after the explicit values have been stored, so that those take precedence over the
// environment and built-in defaults.
bool addOptionDefaults(PGconnOption* options, PQExpBuffer errors);
// Each record's field index names the connection field to fill; -1 means the option has none.
bool copyOptionsToConnection(PGconnection* conn, const PGconnOption* options);
bool deriveConnectionSettings(PGconnection* conn);
char* currentUserName(PQExpBuffer errors);
PGconnOption* newOptionList();

// Connection strings, services, password file.
PGconnOption* parseConnectionString(const char* text, PQExpBuffer errors, bool useDefaults);
// Decode only after a URI has been split into its parts: %2F stands for a slash within a value,
// and decoding it earlier would turn it into a separator.
char* decodePercentEscapes(const char* text, PQExpBuffer errors);
int applyServiceFile(PGconnOption* options, PQExpBuffer errors);
char* lookupPasswordFile(const char* host, const char* port, const char* dbname, const char* user,
   const char* passfile);
bool homeDirectory(char* buffer, int size);
// Whether a file holding secrets may be read: owned by this user and not open to others. Writes a
// warning to standard error when not.
bool secretFileIsPrivate(const char* path, const char* what);

// Connection establishment.
void dropConnection(PGconnection* conn, bool flushInput);
void shutdownConnection(PGconnection* conn);
int waitForConnection(PGconnection* conn);
void dropServerData(PGconnection* conn);

// Authentication.
int fe_sendauth(int requestCode, int remainingLength, PGconnection* conn);

// TLS.
int pgtlsInit(PGconnection* conn);
// A handshake on a non-blocking socket may take several calls; the reading and writing results
// tell the caller which readiness to wait for before calling again.
PollingStatus pgtlsOpen(PGconnection* conn);
ssize_t pgtls_read(PGconnection* conn, void* buffer, size_t length);
ssize_t pgtls_write(PGconnection* conn, const void* data, size_t length);
// TLS can hold decrypted bytes that the socket no longer reports as readable. Check this before
// waiting on the socket, or the wait may last although data is already there.
bool pgtlsPending(PGconnection* conn);
void pgtlsClose(PGconnection* conn);

// Buffered message I/O.
int pqConsumeByte(char* out, PGconnection* conn);
int pqConsumeString(PQExpBuffer text, PGconnection* conn);
int pqConsumeStringAppend(PQExpBuffer text, PGconnection* conn);
int pqConsumeBytes(char* destination, size_t count, PGconnection* conn);
int pqSkipBytes(size_t count, PGconnection* conn);
int pqGetInt(int* out, size_t width, PGconnection* conn);
// A message is begun, filled by the append calls and then ended, since its length is known only at
// the end. In protocol 3 the length counts itself but not the type byte: a query of "SELECT 1" has
// 4 + 8 + 1 = 13.
int pqBeginMessage(char type, bool forceLength, PGconnection* conn);
int pqAppendByte(char byte, PGconnection* conn);
int pqAppendString(const char* text, PGconnection* conn);
int pqAppendBytes(const void* data, size_t count, PGconnection* conn);
// Integers travel in network byte order, so 13 in width 4 is sent as 00 00 00 0D; the width must
// match the field the protocol defines.
int pqPutInt(int value, size_t width, PGconnection* conn);
int pqEndMessage(PGconnection* conn);
// The need is a long long because adding to a buffer position can pass the int range:
// 2,000,000,000 + 500,000,000 would overflow before it could be rejected.
int pqEnsureOutputSpace(long long needed, PGconnection* conn);
int pqEnsureInputSpace(long long needed, PGconnection* conn);
int pqSendSome(PGconnection* conn, int length);
int pqFlushOutput(PGconnection* conn);
int pqReadData(PGconnection* conn);
// The end is a point in time, not a duration, so repeated waits can share one deadline without
// extending it.
int pqCheckSocket(PGconnection* conn, bool forRead, bool forWrite, time_t endTime);
int pqReadable(PGconnection* conn);
int pqWaitSocketUntil(bool forRead, bool forWrite, PGconnection* conn, time_t endTime);
int pqWaitSocket(bool forRead, bool forWrite, PGconnection* conn);
ssize_t pqsecure_raw_read(PGconnection* conn, void* buffer, size_t length);
ssize_t pqsecure_raw_write(PGconnection* conn, const void* data, size_t length);
// The length is returned separately because the packet contains zero bytes, starting with those of
// the protocol number, and strlen would stop there.
char* pqMakeStartupPacketV3(PGconnection* conn, int* length);
char* pqMakeStartupPacketV2(PGconnection* conn, int* length);
// The environment options of the start-up packet.
struct EnvironmentOption {
   const char* variable;
   const char* option;
};
extern const EnvironmentOption environmentOptions[3];

// Protocol input.
void pqProcessMessagesV3(PGconnection* conn);
int pqReadErrorNoticeV3(PGconnection* conn, bool isError);
void pqComposeErrorText(PQExpBuffer text, const PGresult* result, int verbosity, int showContext);
void pqSaveParameterStatus(PGconnection* conn, const char* name, const char* value);
// The attribute makes the compiler check the arguments against the format. Taking hooks instead of
// a connection lets it serve the copy held in a result.
void pqRaiseInternalNotice(const PGNoticeHooks* hooks, const char* format, ...) __attribute__((format(printf, 2, 3)));
void pqDiscardPendingResults(PGconnection* conn);
void pqKeepErrorResult(PGconnection* conn);
PGresult* pqTakePendingResult(PGconnection* conn);
void pqProcessMessages(PGconnection* conn);
// Loss of protocol synchronisation: the error result, and the connection dropped.
void pqLostSync(PGconnection* conn, char type, int length);

// Queries.
int pqStoreRow(PGconnection* conn, const char** errorMessage);
int pqSendQueryText(PGconnection* conn, const char* query);

// Results.
void* pqResultSpace(PGresult* result, size_t bytes, bool aligned);
char* pqResultCopyText(PGresult* result, const char* text);
void pqAddErrorField(PGresult* result, char code, const char* text);
int pqSetResultAttrs(PGresult* result, int count, const PGresColumn* descriptors);
PGresult* PQcopyResult(const PGresult* source, int flags);
int PQsetvalue(PGresult* result, int row, int column, const char* bytes, int length);
// Makes room for one more row: 0 with the message on failure.
bool pqGrowRows(PGresult* result, const char** errorMessage);

// Character encodings.
int pg_char_to_encoding(const char* name);
const char* pg_encoding_to_char(int encoding);
int pg_encoding_char_length(int encoding, const unsigned char* character);
int pg_encoding_display_width(int encoding, const unsigned char* character);
int pg_encoding_max_char_length(int encoding);
// Unlike the length function, this is told how many bytes remain, so it can detect a truncated
// character: UTF-8 lead byte E2 needs three bytes and fails with two.
int pg_encoding_verify(int encoding, const unsigned char* character, int available);
// The conversions to and from 32-bit character codes (encodings 0 to 34); both terminate their output.
int pg_encoding_to_wide(int encoding, const unsigned char* bytes, uint32_t* output, int count);
int pg_encoding_from_wide(int encoding, const uint32_t* codes, unsigned char* output, int count);
int pg_utf_mblen(const unsigned char* character);
uint32_t pg_utf8_to_unicode(const unsigned char* character);
// No output size is passed, so the caller must provide room for up to four bytes; U+20AC takes
// three, E2 82 AC.
unsigned char* pg_unicode_to_utf8(uint32_t code, unsigned char* output);
bool pg_utf8_is_legal(const unsigned char* sequence, int length);
int pg_unicode_display_width(uint32_t code);
int pg_base64_encode(const unsigned char* bytes, int length, char* output);
int pg_base64_decode(const char* characters, int length, unsigned char* output);
// An upper bound, not the exact length: 1 byte gives 4, but 3 bytes give 6 where 4 are used. It
// has no room for a terminator, and the int arithmetic holds up to a count of 536,870,909.
inline int pg_base64_encoded_length(int count) { return (4 * count + 8) / 3; }
// Also an upper bound, since padding is counted: 8 characters give 6 even if two of them are
// padding and only 4 bytes result. The product fits an int up to 715,827,882.
inline int pg_base64_decoded_length(int count) { return (3 * count) / 4; }
int pg_resolve_address(const char* host, const char* service, const addrinfo* hints, addrinfo** list);
void pg_free_address_list(int family, addrinfo* list);
int pg_address_to_text(const sockaddr* address, socklen_t length, char* host, size_t hostSize, char* service,
   size_t serviceSize, int flags);

// Transport and platform services.
pqTransport* pqTransportCreate(int family, int type, int protocol);
int pqTransportConnect(pqTransport* transport, const sockaddr* address, socklen_t length);
ssize_t pqTransportRecv(pqTransport* transport, void* buffer, size_t length, int flags);
// A stream socket may accept fewer bytes than offered, so the caller must keep the rest and send
// it later.
ssize_t pqTransportSend(pqTransport* transport, const void* data, size_t length, int flags);
int pqTransportClose(pqTransport* transport);
bool pqTransportSetNonBlocking(pqTransport* transport);
const char* pqSocketErrorText(int code, char* buffer, size_t size);
const char* pqAddrInfoErrorText(int code);
const char* pqFormatNetAddress(int family, const void* address, int prefixBits, char* buffer, size_t size);
int pqEncodingFromLocale(const char* localeName, bool writeMessage);
bool pqStrongRandom(void* buffer, size_t length);
int pqStrCaseCmp(const char* a, const char* b);
size_t pqStrlcpy(char* destination, const char* source, size_t size);
// The socket file a local-pipe host entry names: a "\\.\pipe\NAME" path maps to nordad's socket of
// NAME, a directory to its ".s.PGSQL.<port>" socket, any other path is the socket file.
bool pqLocalSocketPath(const char* path, const char* port, std::string& socketPath, std::string& error);

// Protocol 2.
void pqProcessMessagesV2(PGconnection* conn);
int pqGetCopyRowV2(PGconnection* conn, char** buffer, int async);
PollingStatus pqEnvironmentSetupPollV2(PGconnection* conn);

// The shared protocol constants.
constexpr int sslRequestCode = 80877103;
// Sent where a start-up packet has its protocol version. It equals 1234 * 65536 + 5678, so its
// major part is 1234 and cannot be mistaken for version 2 or 3.
constexpr int cancelRequestCode = 80877102;
// A limit for redirectCount, so that servers redirecting to each other cannot keep a client going
// forever.
constexpr int maxRedirects = 10;
constexpr int maxRedirectAddresses = 10;
// Messages longer than this end the connection; nothing larger is ever reserved for a peer.
constexpr int maxMessageLength = 1 << 30;

}
