// Query submission, result retrieval in whole or in row chunks, and COPY.
#include "postgres/libpq/Internal.hpp"

#include <cstdlib>
#include <cstring>

namespace norda::pq {

namespace {

// Gate for the public send functions. It must run before their own argument checks, because it
// clears errorMessage and would wipe what they write.
bool prepareSend(PGconnection* conn) {
   if (!conn) return false;
   resetPQExpBuffer(&conn->errorMessage);
   if (conn->status != ConnOk) {
      printfPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08003</sqlstate><primary>There is no connection to the server.</primary>");
      return false;
   }
   // Idle is reached again only when the results of the last command have been read to the end, so
   // callers must fetch until PQgetResult returns null.
   if (conn->asyncStatus != AsyncIdle) {
      printfPQExpBuffer(&conn->errorMessage, "Another command is already in progress over the given connection.");
      return false;
   }
   pqDiscardPendingResults(conn);
   // Row mode lasts for one command; PQsetSingleRowMode has to be called again after each send.
   conn->rowMode = 0;
   return true;
}

// What the server already sent is parsed, so that a closing server's last error reaches the notices.
int sendFailed(PGconnection* conn) {
   while (conn->socket && pqReadData(conn) > 0) pqProcessMessages(conn);
   // Zero is the failure value of the send functions, so they can return this call directly.
   return 0;
}

// Common end of a send. queryKind decides later how the parser treats "1", "T" and "n", and
// whether PQputCopyEnd adds a sync, so it is set before anything is flushed.
int finishSend(PGconnection* conn, QueryKind kind, const char* query) {
   conn->queryKind = kind;
   try {
      conn->lastQuery = query ? Text(query) : Text();
   } catch (const std::bad_alloc&) {
      // The text serves only the caret display in error messages; losing it does not stop the
      // query.
      conn->lastQuery.reset();
   }
   // A positive value means output is left to flush later and is no failure. On failure the state
   // is still idle, so an error that sendFailed parses comes out as a notice.
   if (pqFlushOutput(conn) < 0) return sendFailed(conn);
   conn->asyncStatus = AsyncBusy;
   return 1;
}

// The count travels in a two-byte field, which sets the upper limit.
bool validCount(PGconnection* conn, int count) {
   if (count < 0 || count > 65535) {
      printfPQExpBuffer(&conn->errorMessage, "The number of parameters is not between 0 and 65535.");
      return false;
   }
   return true;
}

bool needsProtocol3(PGconnection* conn) {
   if (protocolMajor(conn->protocolVersion) < 3) {
      printfPQExpBuffer(&conn->errorMessage, "This function requires at least protocol version 3.0.");
      return false;
   }
   return true;
}

// Queues the whole extended sequence: parse, bind, describe, execute, sync. A null command skips
// the parse and binds an existing statement, which is how PQsendQueryPrepared uses it;
// PQsendQueryParams passes an empty name for the unnamed statement.
int sendExtended(PGconnection* conn, const char* statementName, const char* command, int count,
   const uint32_t* types, const char* const* values, const int* lengths, const int* formats, int resultFormat) {
   if (!needsProtocol3(conn)) return 0;
   if (command) {
      if (pqBeginMessage('P', false, conn) < 0 || pqAppendString(statementName, conn) < 0 ||
         pqAppendString(command, conn) < 0) {
         return sendFailed(conn);
      }
      // Without types a count of 0 is sent, which leaves the server to infer them.
      if (types && count > 0) {
         if (pqPutInt(count, 2, conn) < 0) return sendFailed(conn);
         for (int i = 0; i < count; ++i) {
            if (pqPutInt(static_cast<int>(types[i]), 4, conn) < 0) return sendFailed(conn);
         }
      } else if (pqPutInt(0, 2, conn) < 0) {
         return sendFailed(conn);
      }
      if (pqEndMessage(conn) < 0) return sendFailed(conn);
   }
   // The first string names the portal, empty for the unnamed one, and the second the statement.
   // Describe and execute below name the same empty portal.
   if (pqBeginMessage('B', false, conn) < 0 || pqAppendString("", conn) < 0 ||
      pqAppendString(statementName, conn) < 0) {
      return sendFailed(conn);
   }
   if (formats && count > 0) {
      if (pqPutInt(count, 2, conn) < 0) return sendFailed(conn);
      for (int i = 0; i < count; ++i) {
         if (pqPutInt(formats[i], 2, conn) < 0) return sendFailed(conn);
      }
   } else if (pqPutInt(0, 2, conn) < 0) {
      return sendFailed(conn);
   }
   if (pqPutInt(count, 2, conn) < 0) return sendFailed(conn);
   for (int i = 0; i < count; ++i) {
      // A null parameter is sent as length -1 with no bytes after it, which keeps it distinct from
      // an empty string of length 0.
      if (!values || !values[i]) {
         if (pqPutInt(-1, 4, conn) < 0) return sendFailed(conn);
         continue;
      }
      int length;
      // Binary values may contain zero bytes, so their length must come from the caller. For text
      // values the lengths array is ignored and strlen is used: "abc" is sent as length 3 without
      // its terminator.
      if (formats && formats[i] != 0) {
         if (!lengths) {
            printfPQExpBuffer(&conn->errorMessage, "The length was not given for a binary parameter.");
            return sendFailed(conn);
         }
         length = lengths[i];
      } else {
         length = static_cast<int>(std::strlen(values[i]));
      }
      if (pqPutInt(length, 4, conn) < 0 || pqAppendBytes(values[i], size_t(length), conn) < 0) {
         return sendFailed(conn);
      }
   }
   // A single result format code applies to all result columns.
   if (pqPutInt(1, 2, conn) < 0 || pqPutInt(resultFormat, 2, conn) < 0 || pqEndMessage(conn) < 0) {
      return sendFailed(conn);
   }
   // Describing the portal makes the server send the "T" message that readDataRow needs before any
   // row.
   if (pqBeginMessage('D', false, conn) < 0 || pqAppendByte('P', conn) < 0 || pqAppendString("", conn) < 0 ||
      pqEndMessage(conn) < 0) {
      return sendFailed(conn);
   }
   // A row limit of 0 asks for all rows in one go.
   if (pqBeginMessage('E', false, conn) < 0 || pqAppendString("", conn) < 0 || pqPutInt(0, 4, conn) < 0 ||
      pqEndMessage(conn) < 0) {
      return sendFailed(conn);
   }
   // The server answers the sync with "Z", which brings the connection back to idle, also after an
   // error in one of the earlier steps.
   if (pqBeginMessage('S', false, conn) < 0 || pqEndMessage(conn) < 0) return sendFailed(conn);
   return finishSend(conn, QueryExtended, command);
}

// Returns 0 once the output is empty and a negative value on failure; a positive flush result
// means the socket took only part, so it waits until writing is possible again.
int flushAndWait(PGconnection* conn) {
   int flushed;
   while ((flushed = pqFlushOutput(conn)) > 0) {
      if (pqWaitSocket(false, true, conn) < 0) return -1;
   }
   return flushed;
}

// Makes errorMessage a pending result and ends the command. Callers take that result at once, and
// the idle state keeps them from waiting for a reply that will not come.
void collectFailure(PGconnection* conn) {
   pqKeepErrorResult(conn);
   conn->asyncStatus = AsyncIdle;
}

}

// Makes no checks of its own: the caller must have an idle connection and a query that is not
// null.
int pqSendQueryText(PGconnection* conn, const char* query) {
   if (pqBeginMessage('Q', false, conn) < 0 || pqAppendString(query, conn) < 0 || pqEndMessage(conn) < 0) {
      return sendFailed(conn);
   }
   return finishSend(conn, QuerySimple, query);
}

int PQsendQuery(PGconnection* conn, const char* query) {
   if (!prepareSend(conn)) return 0;
   if (!query) {
      printfPQExpBuffer(&conn->errorMessage, "The given command string is a null pointer.");
      return 0;
   }
   return pqSendQueryText(conn, query);
}

int PQsendQueryParams(PGconnection* conn, const char* command, int parameterCount, const uint32_t* parameterTypes,
   const char* const* parameterValues, const int* parameterLengths, const int* parameterFormats, int resultFormat) {
   if (!prepareSend(conn)) return 0;
   if (!command) {
      printfPQExpBuffer(&conn->errorMessage, "The given command string is a null pointer.");
      return 0;
   }
   if (!validCount(conn, parameterCount)) return 0;
   return sendExtended(conn, "", command, parameterCount, parameterTypes, parameterValues, parameterLengths,
      parameterFormats, resultFormat);
}

int PQsendPrepare(PGconnection* conn, const char* statementName, const char* query, int parameterCount,
   const uint32_t* parameterTypes) {
   if (!prepareSend(conn)) return 0;
   if (!statementName) {
      printfPQExpBuffer(&conn->errorMessage, "The given statement name is a null pointer.");
      return 0;
   }
   if (!query) {
      printfPQExpBuffer(&conn->errorMessage, "The command string is a null pointer.");
      return 0;
   }
   // A prepare has only the parse message to offer, so protocol 2 is refused before anything is
   // queued. PQsendQueryParams leaves the same check to sendExtended.
   if (!validCount(conn, parameterCount) || !needsProtocol3(conn)) return 0;
   if (pqBeginMessage('P', false, conn) < 0 || pqAppendString(statementName, conn) < 0 ||
      pqAppendString(query, conn) < 0) {
      return sendFailed(conn);
   }
   if (parameterTypes && parameterCount > 0) {
      if (pqPutInt(parameterCount, 2, conn) < 0) return sendFailed(conn);
      for (int i = 0; i < parameterCount; ++i) {
         if (pqPutInt(static_cast<int>(parameterTypes[i]), 4, conn) < 0) return sendFailed(conn);
      }
   } else if (pqPutInt(0, 2, conn) < 0) {
      return sendFailed(conn);
   }
   if (pqEndMessage(conn) < 0 || pqBeginMessage('S', false, conn) < 0 || pqEndMessage(conn) < 0) {
      return sendFailed(conn);
   }
   // QueryPrepare makes the parser treat "1" as the end of the command, since no "C" follows a
   // bare parse.
   return finishSend(conn, QueryPrepare, query);
}

int PQsendQueryPrepared(PGconnection* conn, const char* statementName, int parameterCount,
   const char* const* parameterValues, const int* parameterLengths, const int* parameterFormats, int resultFormat) {
   if (!prepareSend(conn)) return 0;
   if (!statementName) {
      printfPQExpBuffer(&conn->errorMessage, "The given statement name is a null pointer.");
      return 0;
   }
   if (!validCount(conn, parameterCount)) return 0;
   return sendExtended(conn, statementName, nullptr, parameterCount, nullptr, parameterValues, parameterLengths,
      parameterFormats, resultFormat);
}

// Allowed only between the send and the first result, as rows already gathered in one result
// cannot be split afterwards. The value is the number of rows per chunk: 1 gives single rows, 0
// keeps the whole result together.
int PQsetSingleRowMode(PGconnection* conn, int rows) {
   if (!conn || conn->asyncStatus != AsyncBusy) return 0;
   if (conn->queryKind != QuerySimple && conn->queryKind != QueryExtended) return 0;
   if (conn->result) return 0;
   conn->rowMode = rows;
   return 1;
}

// Copies the row in rowBuffer into a result. Whole mode adds to conn->result; row mode fills a
// chunk. With rowMode 2, the first row starts a chunk and parks the description, the second makes
// it ready, and after pqTakePendingResult has restored the description the third row starts a new
// chunk.
int pqStoreRow(PGconnection* conn, const char** errorMessage) {
   PGresult* target = conn->result;
   PGresult* chunk = nullptr;
   if (conn->rowMode != 0 && !conn->nextResult) {
      // The copy has to bring the column list along, because the column count and formats are read
      // from the target below.
      chunk = PQcopyResult(conn->result, 1 | 8);
      if (!chunk) return 0;
      target = chunk;
   }
   int columns = target->columnCount;
   auto* values = static_cast<PGresValue*>(pqResultSpace(target, sizeof(PGresValue) * size_t(columns), true));
   if (!values) {
      PQclear(chunk);
      return 0;
   }
   // Running estimate of the row's memory. A null and a 5-byte value in two columns give 32 + 6 =
   // 38.
   int size = 16 * columns;
   for (int i = 0; i < columns; ++i) {
      const PGdataValue& source = conn->rowBuffer[size_t(i)];
      if (source.length < 0) {
         // Nulls share the result's emptyValue and are recognised by length -1.
         values[i] = {-1, target->emptyValue};
         continue;
      }
      // One byte more than the value, for a terminator that the stored length does not count, so
      // text can be used as a C string.
      auto* copy =
         static_cast<char*>(pqResultSpace(target, size_t(source.length) + 1, target->columns[i].format != 0));
      if (!copy) {
         PQclear(chunk);
         return 0;
      }
      std::memcpy(copy, source.value, size_t(source.length));
      copy[source.length] = 0;
      values[i] = {source.length, copy};
      size += source.length + 1;
   }
   if (!pqGrowRows(target, errorMessage)) {
      // An unfinished chunk belongs to this function and is freed here. In whole mode chunk is
      // null, and the caller discards conn->result.
      PQclear(chunk);
      return 0;
   }
   target->rows[target->rowCount++] = values;
   target->dataSize += size;
   if (conn->rowMode != 0) {
      // First row of a chunk: the description moves to nextResult and the chunk becomes current.
      // This happens after the last step that can fail, so an error leaves the connection's
      // pointers unchanged.
      if (!conn->nextResult) {
         conn->nextResult = conn->result;
         conn->result = target;
      }
      if (static_cast<unsigned>(target->rowCount) >= static_cast<unsigned>(conn->rowMode)) {
         target->status = PGRES_SINGLE_TUPLE;
         conn->asyncStatus = AsyncReady;
      }
   }
   return 1;
}

// In nonblocking mode, waiting output is sent first, because the server may need it before it can
// reply. Reading nothing still counts as success, and the data is parsed only later by PQisBusy or
// PQgetResult.
int PQconsumeInput(PGconnection* conn) {
   if (!conn) return 0;
   if (conn->nonblocking && pqFlushOutput(conn) < 0) return 0;
   return pqReadData(conn) < 0 ? 0 : 1;
}

// Works on what is already buffered and does not read the socket itself, so callers alternate it
// with PQconsumeInput.
int PQisBusy(PGconnection* conn) {
   if (!conn) return 0;
   pqProcessMessages(conn);
   return conn->asyncStatus == AsyncBusy;
}

PGresult* PQgetResult(PGconnection* conn) {
   if (!conn) return nullptr;
   pqProcessMessages(conn);
   while (conn->asyncStatus == AsyncBusy) {
      // The output is flushed before waiting to read; otherwise the client could wait for an
      // answer to a command the server has not fully received.
      if (flushAndWait(conn) < 0 || pqWaitSocket(true, false, conn) < 0 || pqReadData(conn) < 0) {
         collectFailure(conn);
         return pqTakePendingResult(conn);
      }
      pqProcessMessages(conn);
   }
   switch (conn->asyncStatus) {
      case AsyncIdle: return nullptr;
      case AsyncReady: {
         PGresult* result = pqTakePendingResult(conn);
         // Back to busy, not idle: more results may follow, and only the "Z" message ends the
         // command. Callers therefore repeat the call until it returns null.
         conn->asyncStatus = AsyncBusy;
         return result;
      }
      case AsyncCopyIn:
      case AsyncCopyOut:
      case AsyncCopyBoth: {
         // A COPY cannot go on over a lost connection, so the state is ended with an error result.
         if (conn->status != ConnOk) {
            collectFailure(conn);
            return pqTakePendingResult(conn);
         }
         ExecStatus status = conn->asyncStatus == AsyncCopyIn ? PGRES_COPY_IN
            : conn->asyncStatus == AsyncCopyOut              ? PGRES_COPY_OUT
                                                             : PGRES_COPY_BOTH;
         // The first call returns the result of readCopyStart with its column formats. The state
         // stays in COPY, so further calls build a bare result with the same status each time and
         // never return null.
         if (conn->result && conn->result->status == status) return pqTakePendingResult(conn);
         PGresult* result = PQmakeEmptyPGresult(nullptr, status);
         if (result) {
            result->noticeHooks = conn->noticeHooks;
            result->clientEncoding = conn->clientEncoding;
         }
         return result;
      }
      default:
         printfPQExpBuffer(&conn->errorMessage, "unexpected `asyncStatus`: %d", conn->asyncStatus);
         return PQmakeEmptyPGresult(conn, PGRES_FATAL_ERROR);
   }
}

namespace {

// Reads away what the previous command left, so that PQsendQuery finds an idle connection. An open
// COPY has to be ended first, or PQgetResult would go on returning COPY results.
bool drainBeforeExec(PGconnection* conn) {
   while (PGresult* result = PQgetResult(conn)) {
      ExecStatus status = result->status;
      PQclear(result);
      if (status == PGRES_COPY_IN) {
         if (protocolMajor(conn->protocolVersion) >= 3) {
            // The message makes the server abandon the COPY, so incomplete data is not stored.
            // PQputCopyEnd sets the state to busy, and the loop then reads the resulting error.
            if (PQputCopyEnd(conn, "COPY was terminated by a new `PQexec`.") < 0) return false;
         } else {
            printfPQExpBuffer(&conn->errorMessage, "The COPY IN state must be terminated first.");
            return false;
         }
      } else if (status == PGRES_COPY_OUT) {
         if (protocolMajor(conn->protocolVersion) >= 3) {
            // The busy state hands the remaining data to the main parser, which skips "d" and "c"
            // messages until the command ends.
            conn->asyncStatus = AsyncBusy;
         } else {
            printfPQExpBuffer(&conn->errorMessage, "The COPY OUT state must be terminated first.");
            return false;
         }
      } else if (status == PGRES_COPY_BOTH) {
         printfPQExpBuffer(&conn->errorMessage, "`PQexec` is not allowed during COPY BOTH.");
         return false;
      }
      if (conn->status == ConnBad) return false;
   }
   return true;
}

// Keeps the last result of a query string: "SELECT 1; SELECT 2" returns the second. Consecutive
// errors are the exception and are merged into one text.
PGresult* collectExecResult(PGconnection* conn) {
   PGresult* last = nullptr;
   while (PGresult* result = PQgetResult(conn)) {
      if (last && last->status == PGRES_FATAL_ERROR && result->status == PGRES_FATAL_ERROR) {
         std::string joined = std::string(PQresultErrorMessage(last)) + PQresultErrorMessage(result);
         PQclear(result);
         char* copy = pqResultCopyText(last, joined.c_str());
         if (copy) last->message = copy;
         printfPQExpBuffer(&conn->errorMessage, "%s", joined.c_str());
      } else {
         PQclear(last);
         last = result;
      }
      // In a COPY the caller has to transfer data first, and PQgetResult would not return null
      // until then, so the loop must stop here.
      if (last->status == PGRES_COPY_IN || last->status == PGRES_COPY_OUT || last->status == PGRES_COPY_BOTH ||
         conn->status == ConnBad) {
         break;
      }
   }
   return last;
}

}

// A null return means nothing was sent successfully or no result came; for a connection that is
// not null, the reason is in errorMessage.
PGresult* PQexec(PGconnection* conn, const char* query) {
   if (!conn || !drainBeforeExec(conn)) return nullptr;
   if (!PQsendQuery(conn, query)) return nullptr;
   return collectExecResult(conn);
}

// Returns 1 when the data is queued, 0 when a nonblocking connection has no room and the caller
// should try again, and -1 on failure. A count of 0 or less sends nothing and returns 1.
int PQputCopyData(PGconnection* conn, const char* buffer, int count) {
   if (!conn) return -1;
   if (conn->asyncStatus != AsyncCopyIn && conn->asyncStatus != AsyncCopyBoth) {
      printfPQExpBuffer(&conn->errorMessage, "No COPY is in progress.");
      return -1;
   }
   // Notices that arrive during a long COPY are handled here, so they do not pile up in the input
   // buffer.
   pqProcessMessages(conn);
   if (count > 0) {
      // The 5 extra bytes are the type byte and the length word. Flushing is tried before the
      // buffer is enlarged, since it may free enough room.
      if (conn->outputBufferSize - conn->outputCount < count + 5) {
         if (pqFlushOutput(conn) < 0) return -1;
         if (pqEnsureOutputSpace(static_cast<long long>(conn->outputCount) + 5 + count, conn) != 0) {
            return conn->nonblocking ? 0 : -1;
         }
      }
      bool v3 = protocolMajor(conn->protocolVersion) >= 3;
      if (pqBeginMessage(v3 ? 'd' : 0, false, conn) < 0 || pqAppendBytes(buffer, size_t(count), conn) < 0 ||
         pqEndMessage(conn) < 0) {
         return -1;
      }
   }
   return 1;
}

int PQputCopyEnd(PGconnection* conn, const char* errorMessage) {
   if (!conn) return -1;
   if (conn->asyncStatus != AsyncCopyIn && conn->asyncStatus != AsyncCopyBoth) {
      printfPQExpBuffer(&conn->errorMessage, "No COPY is in progress.");
      return -1;
   }
   if (protocolMajor(conn->protocolVersion) >= 3) {
      if (errorMessage) {
         if (pqBeginMessage('f', false, conn) < 0 || pqAppendString(errorMessage, conn) < 0 || pqEndMessage(conn) < 0) {
            return -1;
         }
      } else if (pqBeginMessage('c', false, conn) < 0 || pqEndMessage(conn) < 0) {
         return -1;
      }
      // An extended query needs a new sync after the COPY, because the server discards the one
      // sent along with the command while it is reading COPY data. A simple query ends with "Z"
      // without it.
      if (conn->queryKind != QuerySimple && (pqBeginMessage('S', false, conn) < 0 || pqEndMessage(conn) < 0)) {
         return -1;
      }
   } else {
      if (errorMessage) {
         printfPQExpBuffer(&conn->errorMessage, "This function requires at least protocol version 3.0.");
         return -1;
      }
      // Protocol 2 has no message for the end of the data; a line with a backslash and a dot marks
      // it, so an error text cannot be passed on.
      if (pqBeginMessage(0, false, conn) < 0 || pqAppendBytes("\\.\n", 3, conn) < 0 || pqEndMessage(conn) < 0) {
         return -1;
      }
   }
   // In COPY BOTH only the sending half is closed and data can still be received. Otherwise the
   // state becomes busy and PQgetResult collects the outcome.
   conn->asyncStatus = conn->asyncStatus == AsyncCopyBoth ? AsyncCopyOut : AsyncBusy;
   resetPQExpBuffer(&conn->errorMessage);
   if (pqFlushOutput(conn) < 0) return -1;
   return 1;
}

namespace {

// The length of the next CopyData message (body + 4), 0 when incomplete, -1 at the end of the
// COPY, -2 on failure.
int nextCopyDataMessage(PGconnection* conn) {
   while (true) {
      // On a positive return the cursor stands at the body and inputStart still at the type byte;
      // the caller must advance inputStart to consume the message.
      conn->inputCursor = conn->inputStart;
      char type;
      int length;
      if (pqConsumeByte(&type, conn) != 0 || pqGetInt(&length, 4, conn) != 0) return 0;
      if (length < 4 || length > maxMessageLength) {
         pqLostSync(conn, type, length);
         return -2;
      }
      int bodyLength = length - 4;
      if (conn->inputEnd - conn->inputCursor < bodyLength) {
         if (pqEnsureInputSpace(static_cast<long long>(conn->inputCursor) + bodyLength, conn) != 0) {
            pqLostSync(conn, type, bodyLength);
            return -2;
         }
         return 0;
      }
      int messageEnd = conn->inputCursor + bodyLength;
      switch (type) {
         case 'A':
         case 'N':
         case 'S': {
            // The shared parser handles these in every state; it consumes exactly this message.
            int status = conn->asyncStatus;
            // The parser takes "S" only when idle or busy, so the COPY state is set aside for this
            // call.
            conn->asyncStatus = AsyncIdle;
            int end = conn->inputEnd;
            // Hiding the bytes behind this message keeps the parser from also taking the COPY data
            // that may follow it.
            conn->inputEnd = messageEnd;
            pqProcessMessagesV3(conn);
            conn->inputEnd = end;
            conn->asyncStatus = status;
            // The parser left the message in place, so it is treated as incomplete.
            if (conn->inputStart != messageEnd) return 0;
            continue;
         }
         case 'd': return length;
         case 'c':
            // The message is not consumed; the main parser reads it once the state is busy. In
            // COPY BOTH the sending half stays open.
            conn->asyncStatus = conn->asyncStatus == AsyncCopyBoth ? AsyncCopyIn : AsyncBusy;
            return -1;
         // Any other type, such as an error or a command end, finishes the COPY and is left for
         // PQgetResult to read.
         default: conn->asyncStatus = AsyncBusy; return -1;
      }
   }
}

}

// Returns the length of one data message, 0 if none is complete yet (only with async set), -1 at
// the end and -2 on failure. After -1 the caller has to fetch the final status with PQgetResult.
int PQgetCopyData(PGconnection* conn, char** buffer, int async) {
   *buffer = nullptr;
   if (!conn) return -2;
   if (conn->asyncStatus != AsyncCopyOut && conn->asyncStatus != AsyncCopyBoth) {
      printfPQExpBuffer(&conn->errorMessage, "No COPY is in progress.");
      return -2;
   }
   if (protocolMajor(conn->protocolVersion) < 3) return pqGetCopyRowV2(conn, buffer, async);
   while (true) {
      int length = nextCopyDataMessage(conn);
      if (length < 0) return length;
      if (length == 0) {
         if (async) return 0;
         if (pqWaitSocket(true, false, conn) < 0 || pqReadData(conn) < 0) return -2;
         continue;
      }
      int bodyLength = length - 4;
      // An empty message is skipped, since returning its length 0 would look like "no data yet".
      if (bodyLength == 0) {
         conn->inputStart = conn->inputCursor;
         continue;
      }
      // The caller owns the block and has to free it. The extra byte holds a terminator that is
      // not part of the returned length.
      auto* row = static_cast<char*>(std::malloc(size_t(bodyLength) + 1));
      if (!row) {
         printfPQExpBuffer(&conn->errorMessage, "out of memory");
         // inputStart has not moved, so the same row is returned if the caller tries again.
         return -2;
      }
      std::memcpy(row, conn->inputBuffer + conn->inputCursor, size_t(bodyLength));
      row[bodyLength] = 0;
      conn->inputStart = conn->inputCursor + bodyLength;
      *buffer = row;
      return bodyLength;
   }
}

}
