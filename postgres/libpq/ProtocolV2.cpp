// The protocol-2 fallback for servers that refuse version 3: its message loop, rows, errors,
// COPY OUT lines and the environment set-up after authentication.
#include "postgres/libpq/Internal.hpp"

#include <cstdlib>
#include <cstring>

namespace norda::pq {

namespace {

// Parses protocol-2 server messages, which carry no length word, and turns them into results,
// notices and connection states. A message is read from inputStart and committed by moving
// inputStart up to inputCursor, so a partial one is read again from its type byte when more bytes
// have come. asyncStatus decides how far the message loop goes: it stops at COPY OUT, whose raw
// lines pqGetCopyRowV2 takes instead. After authentication, pqEnvironmentSetupPollV2 steps through
// setenvState, sending one query at a time and collecting its reply before the next.
void discardInput(PGconnection* conn) { conn->inputStart = conn->inputCursor = conn->inputEnd = 0; }

// One error or notice text: 0 read, -1 incomplete.
int readErrorNoticeV2(PGconnection* conn, bool isError) {
   ScopedPQExpBuffer text;
   // The text is read before anything else changes, so an incomplete message can be parsed again
   // without side effects.
   if (pqConsumeString(text.get(), conn) != 0) return -1;
   PGresult* result = PQmakeEmptyPGresult(conn, isError ? PGRES_FATAL_ERROR : PGRES_NONFATAL_ERROR);
   if (result) {
      result->message = pqResultCopyText(result, text.text());
      std::string work(text.text());
      while (!work.empty() && work.back() == '\n') work.pop_back();
      // Protocol 2 sends one plain text, which is split into fields here. "ERROR:  no such table",
      // a newline and "  near x" give severity "ERROR", primary "no such table" and detail "near
      // x". Without the colon and two spaces, the whole text counts as primary.
      size_t colon = work.find(":  ");
      std::string rest = work;
      if (colon != std::string::npos) {
         pqAddErrorField(result, 'S', work.substr(0, colon).c_str());
         rest = work.substr(colon + 3);
      }
      size_t newline = rest.find('\n');
      if (newline != std::string::npos) {
         pqAddErrorField(result, 'M', rest.substr(0, newline).c_str());
         size_t detail = rest.find_first_not_of(" \t\n", newline + 1);
         if (detail != std::string::npos) pqAddErrorField(result, 'D', rest.substr(detail).c_str());
      } else {
         pqAddErrorField(result, 'M', rest.c_str());
      }
   }
   if (isError) {
      pqDiscardPendingResults(conn);
      // The result may be null when memory ran out; the error text on the connection then has to
      // carry the failure alone.
      conn->result = result;
      if (result && result->message) printfPQExpBuffer(&conn->errorMessage, "%s", result->message);
      else printfPQExpBuffer(&conn->errorMessage, "out of memory");
      // An error spoils an open transaction only; outside one the status stays as it was.
      if (conn->transactionStatus == TransInTrans) conn->transactionStatus = TransInError;
   } else if (result) {
      if (result->noticeHooks.receiver) result->noticeHooks.receiver(result->noticeHooks.receiverArgument, result);
      // The result is released as soon as the receiver returns, so a receiver must not keep the
      // pointer.
      PQclear(result);
   }
   return 0;
}

// Returns 0 when read, -1 when incomplete and -2 when out of memory. conn->result is set only
// after the last column, so a retry never meets a half-built description.
int readRowDescriptionV2(PGconnection* conn) {
   int count;
   if (pqGetInt(&count, 2, conn) != 0) return -1;
   PGresult* result = PQmakeEmptyPGresult(conn, PGRES_TUPLES_OK);
   if (!result) return -2;
   if (count > 0) {
      result->columns = static_cast<PGresColumn*>(pqResultSpace(result, sizeof(PGresColumn) * size_t(count), true));
      if (!result->columns) {
         PQclear(result);
         return -2;
      }
      std::memset(result->columns, 0, sizeof(PGresColumn) * size_t(count));
      result->columnCount = count;
   }
   for (int i = 0; i < count; ++i) {
      int typeId, typeSize, typeModifier;
      if (pqConsumeString(&conn->scratchBuffer, conn) != 0 || pqGetInt(&typeId, 4, conn) != 0 ||
         pqGetInt(&typeSize, 2, conn) != 0 || pqGetInt(&typeModifier, 4, conn) != 0) {
         // The columns read so far are thrown away, as the next attempt starts again from the
         // column count.
         PQclear(result);
         return -1;
      }
      result->columns[i].name = pqResultCopyText(result, conn->scratchBuffer.data);
      if (!result->columns[i].name) {
         PQclear(result);
         return -2;
      }
      result->columns[i].typeId = typeId;
      // pqGetInt returns two-byte values unsigned, so a size of -1 arrives as 65535; the narrowing
      // restores the sign.
      result->columns[i].typeSize = static_cast<int16_t>(typeSize);
      result->columns[i].typeModifier = typeModifier;
   }
   conn->result = result;
   return 0;
}

// One row: 0 read, -1 incomplete.
int readRowV2(PGconnection* conn, bool binary) {
   PGresult* result = conn->result;
   int columns = result->columnCount;
   result->allBinary = binary ? 1 : 0;
   if (binary) {
      for (int i = 0; i < columns; ++i) result->columns[i].format = 1;
   }
   // One bit per column, rounded up to whole bytes: 10 columns take 2 bytes.
   int bitmapLength = (columns + 7) / 8;
   std::vector<char> bitmap(static_cast<size_t>(bitmapLength));
   if (pqConsumeBytes(bitmap.data(), size_t(bitmapLength), conn) != 0) return -1;
   // The row buffer grows but does not shrink, so later rows of the same or smaller width reuse
   // it.
   if (conn->rowBuffer.size() < size_t(columns)) conn->rowBuffer.resize(size_t(columns));
   for (int i = 0; i < columns; ++i) {
      // Column 0 is the highest bit of the first byte; column 9 is in byte 1, shifted down by 6. A
      // clear bit means null, and no length or data follows for that column.
      bool present = (bitmap[size_t(i / 8)] >> (7 - i % 8)) & 1;
      if (!present) {
         // Length -1 marks a null, distinct from an empty value with length 0.
         conn->rowBuffer[size_t(i)] = {-1, nullptr};
         continue;
      }
      int length;
      if (pqGetInt(&length, 4, conn) != 0) return -1;
      // In text rows the length includes its own four bytes, so 9 means 5 bytes of data; in binary
      // rows it counts the data alone.
      if (!binary) length -= 4;
      if (length < 0) length = 0;
      // Points straight into the input buffer without a copy, so the row must be stored before
      // another read can shift or reallocate that buffer.
      conn->rowBuffer[size_t(i)] = {length, conn->inputBuffer + conn->inputCursor};
      if (pqSkipBytes(size_t(length), conn) != 0) return -1;
   }
   const char* error = nullptr;
   // When storing fails, an error result replaces the rows gathered so far. The function still
   // returns 0 because the message itself was fully read and must be committed.
   if (!pqStoreRow(conn, &error)) {
      pqDiscardPendingResults(conn);
      printfPQExpBuffer(&conn->errorMessage, "%s\n", error ? error : "out of memory for query result");
      conn->result = PQmakeEmptyPGresult(conn, PGRES_FATAL_ERROR);
      conn->asyncStatus = AsyncReady;
   }
   return 0;
}

}

void pqProcessMessagesV2(PGconnection* conn) {
   while (true) {
      // COPY OUT data has no type bytes, so parsing it as messages would misread it.
      if (conn->asyncStatus == AsyncCopyOut) return;
      // Drops any progress made on a partial message in an earlier call.
      conn->inputCursor = conn->inputStart;
      char type;
      if (pqConsumeByte(&type, conn) != 0) return;
      // Notifications and notices can come between other messages, so they are handled before the
      // state is looked at.
      if (type == 'A') {
         int pid;
         if (pqGetInt(&pid, 4, conn) != 0 || pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
         conn->notifications.push_back({conn->scratchBuffer.data, pid, ""});
         conn->inputStart = conn->inputCursor;
         continue;
      }
      if (type == 'N') {
         if (readErrorNoticeV2(conn, false) != 0) return;
         conn->inputStart = conn->inputCursor;
         continue;
      }
      if (conn->asyncStatus != AsyncBusy) {
         // In the remaining states, such as a finished result waiting to be fetched, the message
         // stays buffered for a later call.
         if (conn->asyncStatus != AsyncIdle) return;
         if (type == 'E') {
            // No query is running that this error could belong to, so it is passed on as a notice
            // instead of becoming a result.
            if (readErrorNoticeV2(conn, false) != 0) return;
            conn->inputStart = conn->inputCursor;
         } else {
            pqRaiseInternalNotice(&conn->noticeHooks, "message type 0x%02x arrived from server while idle",
               static_cast<unsigned char>(type));
            // Without a length word there is no telling where an unknown message ends, so all
            // buffered input goes.
            discardInput(conn);
         }
         continue;
      }
      switch (type) {
         case 'C': {
            if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
            // After a row description the result already exists and holds the rows; a new one is
            // made only for commands that returned none.
            if (!conn->result) conn->result = PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK);
            const char* tag = conn->scratchBuffer.data;
            if (conn->result) pqStrlcpy(conn->result->commandTag, tag, 64);
            // The ready message brings no transaction status in this protocol, so it is followed
            // through the command tags.
            if (std::strcmp(tag, "BEGIN") == 0 || std::strcmp(tag, "START TRANSACTION") == 0) {
               conn->transactionStatus = TransInTrans;
            } else if (std::strcmp(tag, "COMMIT") == 0 || std::strcmp(tag, "ROLLBACK") == 0) {
               conn->transactionStatus = TransIdle;
            } else if (std::strcmp(tag, "*ABORT STATE*") == 0) {
               conn->transactionStatus = TransInError;
            }
            conn->asyncStatus = AsyncReady;
            break;
         }
         case 'E':
            if (readErrorNoticeV2(conn, true) != 0) return;
            conn->asyncStatus = AsyncReady;
            break;
         // Ends the query cycle; the loop goes on, and later messages are judged as arriving while
         // idle.
         case 'Z': conn->asyncStatus = AsyncIdle; break;
         case 'I': {
            char zero;
            if (pqConsumeByte(&zero, conn) != 0) return;
            if (zero != 0) {
               pqRaiseInternalNotice(&conn->noticeHooks,
                  "unexpected character %c following empty query response (\"I\" message)", zero);
            }
            if (!conn->result) conn->result = PQmakeEmptyPGresult(conn, PGRES_EMPTY_QUERY);
            conn->asyncStatus = AsyncReady;
            break;
         }
         case 'K':
            if (pqGetInt(&conn->backendPid, 4, conn) != 0 || pqGetInt(&conn->backendKey, 4, conn) != 0) return;
            break;
         case 'P':
            // The text is read just to get past it.
            if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
            break;
         case 'T': {
            // A second row description belongs to the next result. Returning without committing
            // leaves it in the buffer, to be parsed again once the current result has been taken.
            if (conn->result) {
               conn->asyncStatus = AsyncReady;
               return;
            }
            int read = readRowDescriptionV2(conn);
            if (read == -1) return;
            // The description was only partly read, so the position of the next message is unknown
            // and the input is dropped along with it.
            if (read == -2) {
               discardInput(conn);
               printfPQExpBuffer(&conn->errorMessage, "out of memory for query result\n");
               pqKeepErrorResult(conn);
               conn->asyncStatus = AsyncReady;
               continue;
            }
            break;
         }
         case 'D':
         case 'B':
            // The column count comes from the description, so without one the row's length can't
            // be worked out.
            if (!conn->result) {
               pqRaiseInternalNotice(&conn->noticeHooks, type == 'D'
                     ? "server sent data (\"D\" message) without prior row description (\"T\" message)"
                     : "server sent binary data (\"B\" message) without prior row description (\"T\" message)");
               discardInput(conn);
               continue;
            }
            if (readRowV2(conn, type == 'B') != 0) return;
            break;
         case 'G': conn->asyncStatus = AsyncCopyIn; break;
         // The commit below still steps past this message; the check at the top of the loop then
         // ends parsing before the first raw line.
         case 'H': conn->asyncStatus = AsyncCopyOut; break;
         default:
            printfPQExpBuffer(&conn->errorMessage,
               "unexpected response from server; first received character was \"%c\"\n", type);
            pqKeepErrorResult(conn);
            discardInput(conn);
            conn->asyncStatus = AsyncReady;
            continue;
      }
      // Commits the message: from here on it will not be read again.
      conn->inputStart = conn->inputCursor;
   }
}

// Returns the line length with its newline, 0 when `async` is set and no full line is there, -1 at
// the end of the copy, and -2 on failure. The caller owns the returned row.
int pqGetCopyRowV2(PGconnection* conn, char** buffer, int async) {
   while (true) {
      // Taken afresh on each round, since pqReadData may shift or reallocate the buffer.
      const char* start = conn->inputBuffer + conn->inputStart;
      const void* newline = std::memchr(start, '\n', size_t(conn->inputEnd - conn->inputStart));
      if (newline) {
         int length = static_cast<int>(static_cast<const char*>(newline) - start) + 1;
         // A line holding just a backslash and a dot ends the data. Going back to busy lets the
         // message loop read the messages that follow.
         if (length == 3 && std::memcmp(start, "\\.\n", 3) == 0) {
            conn->inputStart += 3;
            conn->asyncStatus = AsyncBusy;
            return -1;
         }
         auto* row = static_cast<char*>(std::malloc(size_t(length) + 1));
         if (!row) {
            printfPQExpBuffer(&conn->errorMessage, "out of memory");
            // The line has not been consumed, so a later call can still fetch it.
            return -2;
         }
         std::memcpy(row, start, size_t(length));
         row[length] = 0;
         conn->inputStart += length;
         *buffer = row;
         return length;
      }
      if (async) return 0;
      if (pqWaitSocket(true, false, conn) < 0 || pqReadData(conn) < 0) return -2;
   }
}

PollingStatus pqEnvironmentSetupPollV2(PGconnection* conn) {
   auto failed = [conn]() {
      // 8 is also the state after success, and polling again from it gives PollingOk, so a caller
      // must act on the failure when it is returned.
      conn->setenvState = 8;
      return PollingFailed;
   };
   while (true) {
      int state = conn->setenvState;
      // Odd states wait for a reply, so new bytes are fetched for them first; even states send a
      // query or choose the next step.
      if (state == 1 || state == 3 || state == 5 || state == 7) {
         int read = pqReadData(conn);
         if (read < 0) return failed();
         // Zero bytes read is no reason to wait if a complete reply was already buffered.
         if (read == 0 && PQisBusy(conn)) return PollingReading;
      }
      switch (state) {
         case 0:
            if (conn->client_encoding) {
               std::string query = pqStrCaseCmp(conn->client_encoding->c_str(), "default") == 0
                  ? "SET client_encoding = DEFAULT"
                  : "SET client_encoding = '" + conn->client_encoding->substr(0, 60) + "'";
               if (!PQsendQuery(conn, query.c_str())) return failed();
               conn->setenvState = 1;
               return PollingReading;
            }
            conn->setenvState = 2;
            continue;
         case 1:
         case 3: {
            if (PQisBusy(conn)) return PollingReading;
            // Results are taken until null, because the next query may be sent only when the
            // previous one is finished.
            while (PGresult* result = PQgetResult(conn)) {
               bool ok = result->status == PGRES_COMMAND_OK;
               PQclear(result);
               if (!ok) return failed();
            }
            // Only state 3 answers an environment option; state 1 answers the encoding query and
            // must leave the index alone.
            if (state == 3) ++conn->nextEnvOption;
            conn->setenvState = 2;
            continue;
         }
         case 2: {
            // Unset variables are passed over without a query, so the server's own settings stand.
            while (conn->nextEnvOption < 3 && !std::getenv(environmentOptions[conn->nextEnvOption].variable)) {
               ++conn->nextEnvOption;
            }
            if (conn->nextEnvOption >= 3) {
               conn->setenvState = 4;
               continue;
            }
            const EnvironmentOption& option = environmentOptions[conn->nextEnvOption];
            std::string value = std::getenv(option.variable);
            std::string query = pqStrCaseCmp(value.c_str(), "default") == 0
               ? std::string("SET ") + option.option + " = DEFAULT"
               : std::string("SET ") + option.option + " = '" + value.substr(0, 60) + "'";
            if (!PQsendQuery(conn, query.c_str())) return failed();
            conn->setenvState = 3;
            return PollingReading;
         }
         case 4:
            // One string with three commands gives several results: the outer two report plain
            // success and the middle one returns the version row.
            if (!PQsendQuery(conn, "begin; select version(); end")) return failed();
            conn->setenvState = 5;
            return PollingReading;
         case 5: {
            if (PQisBusy(conn)) return PollingReading;
            while (PGresult* result = PQgetResult(conn)) {
               bool ok = result->status == PGRES_COMMAND_OK;
               if (result->status == PGRES_TUPLES_OK && PQntuples(result) == 1) {
                  const char* text = PQgetvalue(result, 0, 0);
                  // The version is the text between this 11-character prefix and the next space,
                  // or all the rest if there is none. A row that does not start this way fails the
                  // set-up.
                  if (std::strncmp(text, "PostgreSQL ", 11) == 0) {
                     std::string version(text + 11);
                     version = version.substr(0, version.find(' '));
                     pqSaveParameterStatus(conn, "server_version", version.c_str());
                     ok = true;
                  }
               }
               PQclear(result);
               if (!ok) return failed();
            }
            conn->setenvState = 6;
            continue;
         }
         case 6: {
            // serverVersion from 70300 up to but not including 70400 gets the schema-qualified
            // function inside a transaction; others get the bare call.
            const char* query = conn->serverVersion >= 70300 && conn->serverVersion < 70400
               ? "begin; select pg_catalog.pg_client_encoding(); end"
               : "select pg_client_encoding()";
            if (!PQsendQuery(conn, query)) return failed();
            conn->setenvState = 7;
            return PollingReading;
         }
         case 7: {
            if (PQisBusy(conn)) return PollingReading;
            while (PGresult* result = PQgetResult(conn)) {
               // The begin and end of the longer query report plain success and are passed over.
               if (result->status != PGRES_COMMAND_OK) {
                  if (result->status == PGRES_TUPLES_OK && PQntuples(result) == 1 && *PQgetvalue(result, 0, 0)) {
                     pqSaveParameterStatus(conn, "client_encoding", PQgetvalue(result, 0, 0));
                  } else {
                     // A failed or empty answer doesn't end the set-up here: the encoding is taken
                     // from the environment, or else recorded as SQL_ASCII.
                     const char* fallback = std::getenv("PGCLIENTENCODING");
                     pqSaveParameterStatus(conn, "client_encoding", fallback && *fallback ? fallback : "SQL_ASCII");
                  }
               }
               PQclear(result);
            }
            conn->setenvState = 8;
            return PollingOk;
         }
         case 8: return PollingOk;
         default:
            printfPQExpBuffer(&conn->errorMessage,
               "invalid setenv state %c, probably indicative of memory corruption\n", state);
            return failed();
      }
   }
}

}
