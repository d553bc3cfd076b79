// The protocol client: connections to a nordad (or PostgreSQL) server over the frontend/backend
// protocol 3 with the engine's additions, queries, results and COPY.
//
// Everything lives in norda::pq so that a process may also link the system's PostgreSQL client
// library without a clash. Failures are reported by return values (0, null, -1 or -2 by
// operation) with the reason as a structured error text in the connection's error buffer
// (PQerrorMessage): tagged pieces such as "<sqlstate>08003</sqlstate><primary>...</primary>",
// "<detail>", "<hint>", "<severity>", "<position>", "<context>", "<location>" and others, possibly
// several one after the other, or plain text without tags. Nothing throws.
//
// Connection options (keyword/value arrays, "dbname" expansion of key=value strings and
// postgresql:// URIs, services, environment variables PG*, ~/.pgpass) are those of the usual
// PostgreSQL client with these notes:
// - sslmode "prefer" (the default) tries TLS first and silently continues in clear text when the
//   server refuses TLS or the handshake fails; use "require" or "verify-full" when the connection
//   must be encrypted. No TLS is requested over a local (Unix-socket) connection.
// - A host beginning with "/" names a local socket: a directory holding ".s.PGSQL.<port>", or the
//   socket file itself. "\\.\pipe\NAME" (and an empty host) name the server's local pipe NAME,
//   which nordad serves as a Unix-domain socket in its per-user runtime directory.
// - Values put into the start-up option string "options" are quoted with
//   pqAppendStartupOption, so that no value can add an option of its own.
#pragma once

#include "postgres/libpq/PQExpBuffer.hpp"

#include <cstddef>
#include <cstdint>

namespace norda::pq {

struct PGconnection;
struct PGresult;
struct PGcancelHandle;

// PQstatus.
enum ConnStatus : int {
   ConnOk = 0,
   ConnBad = 1,
   ConnStarted = 2,
   ConnMade = 3,
   ConnAwaitingResponse = 4,
   ConnAuthOk = 5,
   ConnSetenv = 6,
   ConnSslStartup = 7,
   ConnNeeded = 8,
   ConnCheckWritable = 9,
   ConnConsume = 10,
   ConnRedirect = 11,
};

// PQconnectPoll.
enum PollingStatus : int { PollingFailed = 0, PollingReading = 1, PollingWriting = 2, PollingOk = 3 };

// PQpingParams.
enum PingStatus : int { PingOk = 0, PingReject = 1, PingNoResponse = 2, PingNoAttempt = 3 };

// PQresultStatus. 5, 6, 7 and anything above 9 are error statuses.
enum ExecStatus : int {
   PGRES_EMPTY_QUERY = 0,
   PGRES_COMMAND_OK = 1,
   PGRES_TUPLES_OK = 2,
   PGRES_COPY_OUT = 3,
   PGRES_COPY_IN = 4,
   PGRES_BAD_RESPONSE = 5,
   PGRES_NONFATAL_ERROR = 6,
   PGRES_FATAL_ERROR = 7,
   PGRES_COPY_BOTH = 8,
   PGRES_SINGLE_TUPLE = 9,
};

using PQnoticeReceiver = void (*)(void* argument, const PGresult* result);
using PQnoticeProcessor = void (*)(void* argument, const char* message);

// One record of an option list; a list ends with a record whose keyword is null.
struct PGconnOption {
   const char* keyword;
   const char* environmentVariable;
   const char* compiledDefault;
   char* value;
   const char* label;
   // "" normal, "*" a password, "D" a debug option.
   const char* displayFlag;
   int displayWidth;
   // Index of the connection field the option fills, -1 for none.
   int field;
};

// Connecting and closing.
PGconnection* PQconnectStartParams(const char* const* keywords, const char* const* values, int expandDbname);
PollingStatus PQconnectPoll(PGconnection* conn);
// Never null unless no object could be made; a failed connection is still freed with PQfinish.
PGconnection* PQconnectdbParams(const char* const* keywords, const char* const* values, int expandDbname);
PingStatus PQpingParams(const char* const* keywords, const char* const* values, int expandDbname);
void PQreset(PGconnection* conn);
void PQfinish(PGconnection* conn);

// The connection's state.
PGconnOption* PQconninfo(PGconnection* conn);
void PQconninfoFree(PGconnOption* options);
const char* PQhost(const PGconnection* conn);
const char* PQport(const PGconnection* conn);
ConnStatus PQstatus(const PGconnection* conn);
const char* PQerrorMessage(const PGconnection* conn);
int PQsocket(const PGconnection* conn);
const char* PQparameterStatus(const PGconnection* conn, const char* name);
PQnoticeReceiver PQsetNoticeReceiver(PGconnection* conn, PQnoticeReceiver receiver, void* argument);
// True while the server has not closed the transport; consumes nothing.
bool pqCheckConnectionAlive(PGconnection* conn);

// Cancelling: the handle copies the address and keys and may be used from any thread.
PGcancelHandle* PQgetCancel(PGconnection* conn);
void PQfreeCancel(PGcancelHandle* handle);
// 1 when delivered; else 0 with the reason in the buffer.
int PQcancel(PGcancelHandle* handle, char* errorBuffer, int errorBufferSize);

// Queries. The send operations return 1 when sent, 0 on failure.
int PQsendQuery(PGconnection* conn, const char* query);
int PQsendQueryParams(PGconnection* conn, const char* command, int parameterCount, const uint32_t* parameterTypes,
   const char* const* parameterValues, const int* parameterLengths, const int* parameterFormats, int resultFormat);
int PQsendPrepare(PGconnection* conn, const char* statementName, const char* query, int parameterCount,
   const uint32_t* parameterTypes);
int PQsendQueryPrepared(PGconnection* conn, const char* statementName, int parameterCount,
   const char* const* parameterValues, const int* parameterLengths, const int* parameterFormats, int resultFormat);
// Row-chunk mode: right after a send, results of `rows` rows each (PGRES_SINGLE_TUPLE), then the
// rest with the command tag (PGRES_TUPLES_OK).
int PQsetSingleRowMode(PGconnection* conn, int rows);
int PQconsumeInput(PGconnection* conn);
int PQisBusy(PGconnection* conn);
// Null when the command is complete.
PGresult* PQgetResult(PGconnection* conn);
PGresult* PQexec(PGconnection* conn, const char* query);

// COPY. PQputCopyData: 1 queued, 0 no room (non-blocking), -1 failure. PQputCopyEnd: 1 / -1.
// PQgetCopyData: bytes of one row (> 0, freed with PQfreemem), 0 none yet (async), -1 end, -2 failure.
int PQputCopyData(PGconnection* conn, const char* buffer, int count);
int PQputCopyEnd(PGconnection* conn, const char* errorMessage);
int PQgetCopyData(PGconnection* conn, char** buffer, int async);

// Results.
PGresult* PQmakeEmptyPGresult(PGconnection* conn, ExecStatus status);
void PQclear(PGresult* result);
ExecStatus PQresultStatus(const PGresult* result);
const char* PQresultErrorMessage(const PGresult* result);
// The field codes of ErrorResponse ('C' SQLSTATE, 'M' primary, 'D' detail, 'H' hint, ...).
const char* PQresultErrorField(const PGresult* result, int fieldCode);
int PQntuples(const PGresult* result);
int PQnfields(const PGresult* result);
int PQresultDataSize(const PGresult* result);
const char* PQfname(const PGresult* result, int column);
uint32_t PQftype(const PGresult* result, int column);
int PQfmod(const PGresult* result, int column);
const char* PQcmdStatus(PGresult* result);
const char* PQcmdTuples(PGresult* result);
char* PQgetvalue(const PGresult* result, int row, int column);
int PQgetlength(const PGresult* result, int row, int column);
int PQgetisnull(const PGresult* result, int row, int column);
void PQfreemem(void* pointer);

// Appends "name=value", after a blank when the buffer holds text already: the value as it is when
// it is not empty and has no blank, quote or backslash, else in single quotes with quotes and
// backslashes escaped. The one quoting rule that nordad's start-up option parser reads back, so
// that a blank, tab, newline, quote or backslash in a value never starts another option; an empty
// value stays an empty value.
void pqAppendStartupOption(PQExpBuffer buffer, const char* name, const char* value);

}
