// The one layer over the protocol client: failures become nordaapi::Error, objects are owned, and every
// send first makes sure the server is still reachable.
#pragma once

#include "api/Error.hpp"
#include "postgres/libpq/Libpq.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nordaapi {

struct ResultFree {
   void operator()(norda::pq::PGresult* result) const { norda::pq::PQclear(result); }
};
using Result = std::unique_ptr<norda::pq::PGresult, ResultFree>;

struct ConnectionFree {
   void operator()(norda::pq::PGconnection* connection) const { norda::pq::PQfinish(connection); }
};
using ProtocolConnection = std::unique_ptr<norda::pq::PGconnection, ConnectionFree>;

// A good status: below PGRES_BAD_RESPONSE, or a full chunk.
bool isGoodStatus(int status);

ProtocolConnection connectWithArrays(const char* const* keywords, const char* const* values);
int pingWithArrays(const char* const* keywords, const char* const* values);
bool isBad(norda::pq::PGconnection* connection);
bool isAlive(norda::pq::PGconnection* connection);
// Returns at once while the connection is good and its socket open; reconnects within the window
// that the server announced with connection migration; else 08006.
void ensureConnectionAlive(norda::pq::PGconnection* connection);
void consumeInput(norda::pq::PGconnection* connection);
void sendQuery(norda::pq::PGconnection* connection, const std::string& text);
void sendQueryParams(norda::pq::PGconnection* connection, const std::string& text, int resultFormat);
void sendPrepare(norda::pq::PGconnection* connection, const std::string& name, const std::string& text);
void sendQueryPrepared(norda::pq::PGconnection* connection, const std::string& name, int resultFormat);
void setSingleRowMode(norda::pq::PGconnection* connection, int rows);
Result nextResult(norda::pq::PGconnection* connection);
// Null with size 0 when the COPY has finished; the buffer is given back with PQfreemem.
std::pair<char*, int64_t> getCopyData(norda::pq::PGconnection* connection);
// 1 queued, 0 not queued.
int putCopyData(norda::pq::PGconnection* connection, const char* bytes, int length);
// 0 not queued, 1 done; with an abort message, 57014 once it has been sent.
int putCopyEnd(norda::pq::PGconnection* connection, const char* abortMessage);
// PQcancel blocks until the server has handled the request, so the request can reach only the
// statement running now.
void sendCancel(norda::pq::PGconnection* connection);
void installNoticeReceiver(norda::pq::PGconnection* connection, std::function<void(Error)>* handler);
// No count for SELECT tags or tags without one; counts beyond 32 bits are clamped.
std::optional<int64_t> affectedRowCount(norda::pq::PGresult* result);
// Releases the given result and every further one of the command, stopping at a COPY state.
void discardPendingResults(norda::pq::PGconnection* connection, Result current);
// The live connection's keywords and values; an option without value gives the empty text.
std::map<std::string, std::string> connectionOptions(norda::pq::PGconnection* connection);
// No value for NULL.
std::optional<std::pair<const char*, uint64_t>> fieldValue(const norda::pq::PGresult* result, int row, int column);

}
