// Protocol-3 input: the message loop, error and notice reading, the structured error text and
// the server parameters.
#include "postgres/libpq/Internal.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace norda::pq {

namespace {

// Short messages; anything longer is a loss of synchronisation.
constexpr int shortMessageLimit = 30000;

// strchr also matches the terminating zero of its list, so a zero type byte would count as found;
// the second test excludes it.
bool mayBeLong(char type) { return std::strchr("ADENTVd", type) != nullptr && type != 0; }

// The text must be in errorMessage before pqKeepErrorResult, which copies it into the pending
// result. Setting AsyncReady afterwards ends the wait in PQgetResult, so the error is handed out
// on that call.
void setStatusError(PGconnection* conn, const char* format, char type) {
   printfPQExpBuffer(&conn->errorMessage, format, type);
   pqKeepErrorResult(conn);
   conn->asyncStatus = AsyncReady;
}

int getSigned16(int* out, PGconnection* conn) {
   int value;
   // The value is narrowed to 16 bits and sign-extended again, so a field sent as 65535 comes out
   // as -1. Column numbers, type sizes and format codes depend on this.
   if (pqGetInt(&value, 2, conn) != 0) return -1;
   *out = static_cast<int16_t>(value);
   return 0;
}

// A malformed row description or row: the message is skipped and an error result pending.
void rowFailure(PGconnection* conn, int messageEnd, const char* message) {
   // Skipping to the message end keeps the stream aligned; the V3 loop continues with the next
   // message right after this. asyncStatus stays as it is, so the rows that follow are still read,
   // and readDataRow drops them because a fatal result is pending.
   conn->inputStart = messageEnd;
   // Pending results go first, otherwise pqKeepErrorResult could append to an earlier fatal result
   // instead of starting a new one.
   pqDiscardPendingResults(conn);
   printfPQExpBuffer(&conn->errorMessage, "%s\n", message);
   pqKeepErrorResult(conn);
}

// 0 done, 1 incomplete (wait for data).
int readRowDescription(PGconnection* conn, int messageEnd) {
   // After a failure the rest of the result is skipped message by message, so that the first error
   // survives.
   if (conn->result && conn->result->status == PGRES_FATAL_ERROR) {
      conn->inputStart = messageEnd;
      return 0;
   }
   // A finished result still waits to be fetched. Returning 2 leaves inputStart on this message,
   // so the same "T" is read again once PQgetResult has taken the pending result and set the state
   // back to busy.
   if (conn->result && conn->queryKind != QueryDescribe) {
      conn->asyncStatus = AsyncReady;
      return 2;
   }
   // For a describe, the result may already exist: readParameterDescription stored it with the
   // parameter types, and the columns are added to that same object.
   PGresult* result = conn->result;
   bool made = false;
   if (!result) {
      result = PQmakeEmptyPGresult(conn, conn->queryKind == QueryDescribe ? PGRES_COMMAND_OK : PGRES_TUPLES_OK);
      // Records who owns the result on failure. One made here is not yet in conn->result and must
      // be cleared here; an existing one is cleared by rowFailure, so clearing it here too would
      // free it twice.
      made = true;
      if (!result) {
         rowFailure(conn, messageEnd, "out of memory for query result");
         return 0;
      }
   }
   const char* error = nullptr;
   int count;
   if (pqGetInt(&count, 2, conn) != 0) {
      error = "insufficient data in \"T\" message";
   } else if (count > 0) {
      auto* columns = static_cast<PGresColumn*>(pqResultSpace(result, sizeof(PGresColumn) * size_t(count), true));
      if (!columns) {
         error = "out of memory for query result";
      } else {
         std::memset(columns, 0, sizeof(PGresColumn) * size_t(count));
         result->columns = columns;
         result->columnCount = count;
         // Starts as true, and the first column whose format is not 1 clears it. Formats 1, 0, 1
         // therefore leave 0, and a description without columns never sets it here.
         result->allBinary = 1;
         for (int i = 0; i < count && !error; ++i) {
            int tableId, columnNumber, typeId, typeSize, typeModifier, format;
            if (pqConsumeString(&conn->scratchBuffer, conn) != 0 || pqGetInt(&tableId, 4, conn) != 0 ||
               getSigned16(&columnNumber, conn) != 0 || pqGetInt(&typeId, 4, conn) != 0 ||
               getSigned16(&typeSize, conn) != 0 || pqGetInt(&typeModifier, 4, conn) != 0 ||
               getSigned16(&format, conn) != 0) {
               error = "insufficient data in \"T\" message";
               break;
            }
            // The name is copied into the result's own storage because scratchBuffer is
            // overwritten by the next column's name.
            columns[i].name = pqResultCopyText(result, conn->scratchBuffer.data);
            if (!columns[i].name) {
               error = "out of memory for query result";
               break;
            }
            columns[i].tableId = tableId;
            columns[i].columnNumber = columnNumber;
            columns[i].typeId = typeId;
            columns[i].typeSize = typeSize;
            columns[i].typeModifier = typeModifier;
            columns[i].format = format;
            if (format != 1) result->allBinary = 0;
         }
      }
   }
   // All fields were read, but the cursor must also land exactly on the end given by the length
   // word; leftover bytes mean the two sides disagree about the layout.
   if (!error && conn->inputCursor != messageEnd) error = "extraneous data in \"T\" message";
   if (error) {
      if (made) PQclear(result);
      rowFailure(conn, messageEnd, error);
      return 0;
   }
   conn->result = result;
   // The caller continues its loop without the common cursor check, so inputStart has to be
   // advanced here on every path that consumes the message.
   conn->inputStart = messageEnd;
   // No rows follow a describe, so the result is complete. For a query the state stays busy and
   // the "D" messages fill the result.
   if (conn->queryKind == QueryDescribe) conn->asyncStatus = AsyncReady;
   return 0;
}

// Builds a result that holds the parameter types and leaves it pending without setting AsyncReady.
// The "T" or "n" message that follows a describe completes it: "T" adds columns to it, "n" just
// marks it ready.
void readParameterDescription(PGconnection* conn, int messageEnd) {
   PGresult* result = PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK);
   const char* error = nullptr;
   int count = 0;
   if (!result) {
      error = "out of memory";
   } else if (pqGetInt(&count, 2, conn) != 0) {
      error = "insufficient data in \"t\" message";
   } else if (count > 0) {
      result->parameters = static_cast<PGresParam*>(pqResultSpace(result, sizeof(PGresParam) * size_t(count), true));
      if (!result->parameters) {
         error = "out of memory";
      } else {
         result->parameterCount = count;
         for (int i = 0; i < count && !error; ++i) {
            if (pqGetInt(&result->parameters[i].typeId, 4, conn) != 0) error = "insufficient data in \"t\" message";
         }
      }
   }
   if (!error && conn->inputCursor != messageEnd) error = "extraneous data in \"t\" message";
   if (error) {
      PQclear(result);
      rowFailure(conn, messageEnd, error);
      return;
   }
   // The old results are dropped only once the new one is fully parsed.
   pqDiscardPendingResults(conn);
   conn->result = result;
   conn->inputStart = messageEnd;
}

// Splits a row into pointers and lengths in rowBuffer without copying the values; pqStoreRow then
// copies them into the result. The pointers refer to inputBuffer, so nothing may move or refill
// that buffer between the two steps.
void readDataRow(PGconnection* conn, int messageEnd) {
   PGresult* result = conn->result;
   if (result && result->status == PGRES_FATAL_ERROR) {
      conn->inputStart = messageEnd;
      return;
   }
   // Rows need the column list from "T". Without it the message is skipped and a fatal result is
   // left pending, which makes the check above drop the rows that follow.
   if (!result || result->status != PGRES_TUPLES_OK) {
      printfPQExpBuffer(&conn->errorMessage,
         "server sent data (\"D\" message) without prior row description (\"T\" message)\n");
      pqKeepErrorResult(conn);
      conn->inputStart = messageEnd;
      return;
   }
   const char* error = nullptr;
   int count;
   if (pqGetInt(&count, 2, conn) != 0) {
      error = "insufficient data in \"D\" message";
   } else if (count != result->columnCount) {
      error = "unexpected field count in \"D\" message";
   } else {
      // The buffer grows but does not shrink here, so rows of the same width reuse it without
      // another allocation.
      if (conn->rowBuffer.size() < size_t(count)) {
         try {
            conn->rowBuffer.resize(size_t(count));
         } catch (const std::bad_alloc&) {
            error = "out of memory for query result";
         }
      }
      for (int i = 0; i < count && !error; ++i) {
         int length;
         if (pqGetInt(&length, 4, conn) != 0) {
            error = "insufficient data in \"D\" message";
            break;
         }
         conn->rowBuffer[size_t(i)].length = length;
         // The pointer is taken before the bytes are skipped. A negative length marks a null and a
         // zero length an empty value; neither has bytes to skip, and pqStoreRow tells them apart
         // by the length.
         conn->rowBuffer[size_t(i)].value = conn->inputBuffer + conn->inputCursor;
         if (length > 0 && pqSkipBytes(size_t(length), conn) != 0) error = "insufficient data in \"D\" message";
      }
      if (!error && conn->inputCursor != messageEnd) error = "extraneous data in \"D\" message";
   }
   if (!error) {
      conn->inputStart = messageEnd;
      const char* storeError = nullptr;
      if (pqStoreRow(conn, &storeError)) return;
      // pqStoreRow leaves storeError null when an allocation fails, hence the default text.
      error = storeError ? storeError : "out of memory for query result";
   }
   rowFailure(conn, messageEnd, error);
}

// Failure is signalled only by leaving conn->result untouched; the caller looks at that pointer
// together with the cursor. The new result replaces the pending ones after the last field has been
// read.
void readCopyStart(PGconnection* conn, ExecStatus status) {
   PGresult* result = PQmakeEmptyPGresult(conn, status);
   if (!result) return;
   char format;
   int count;
   if (pqConsumeByte(&format, conn) != 0 || pqGetInt(&count, 2, conn) != 0) {
      PQclear(result);
      return;
   }
   // This byte is the overall COPY format. It is kept on the connection as well as in the result;
   // the per-column formats follow separately.
   conn->copyIsBinary = format;
   result->allBinary = format;
   if (count > 0) {
      result->columns = static_cast<PGresColumn*>(pqResultSpace(result, sizeof(PGresColumn) * size_t(count), true));
      if (!result->columns) {
         PQclear(result);
         return;
      }
      std::memset(result->columns, 0, sizeof(PGresColumn) * size_t(count));
      result->columnCount = count;
      for (int i = 0; i < count; ++i) {
         int columnFormat;
         if (getSigned16(&columnFormat, conn) != 0) {
            PQclear(result);
            return;
         }
         result->columns[i].format = columnFormat;
      }
   }
   pqDiscardPendingResults(conn);
   conn->result = result;
}

int readNotification(PGconnection* conn) {
   int pid;
   if (pqGetInt(&pid, 4, conn) != 0 || pqConsumeString(&conn->scratchBuffer, conn) != 0) return -1;
   // The channel is copied out because reading the second string reuses scratchBuffer.
   std::string channel(conn->scratchBuffer.data);
   if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return -1;
   try {
      // If storing fails, the notification is dropped, yet 0 is still returned: both strings are
      // consumed, and the loop can go on with the next message.
      conn->notifications.push_back({std::move(channel), pid, conn->scratchBuffer.data});
   } catch (const std::bad_alloc&) {
   }
   return 0;
}

// The "LINE n: ..." display with the caret under the position.
void appendCursorDisplay(PQExpBuffer text, const char* query, int position, int encoding) {
   std::string work(query);
   // Positions count characters from 1, while the table below is indexed from 0. Offsets are bytes
   // and columns are display cells, so all three differ once the text has multibyte or wide
   // characters.
   int location = position - 1;
   struct Character {
      size_t offset;
      int column;
   };
   std::vector<Character> characters;
   // An encoding outside 0 to 41 is looked up as encoding 0 for this test.
   bool singleByte = pg_encoding_max_char_length(encoding < 0 || encoding > 41 ? 0 : encoding) == 1;
   int column = 0;
   int lineNumber = 1;
   size_t lineStart = 0;
   size_t lineEnd = work.size();
   int lineStartColumn = 0;
   bool previousWasCr = false;
   size_t offset = 0;
   int index = 0;
   while (offset < work.size()) {
      // A tab becomes one blank so that it takes exactly one column and the caret line can be
      // padded with blanks.
      if (work[offset] == '\t') work[offset] = ' ';
      char c = work[offset];
      if (c == '\r' || c == '\n') {
         // A line break before the position starts a new display line; the first break at or after
         // the position ends the displayed line and the scan.
         if (index < location) {
            // A carriage return followed by a line feed counts as one line: the return raises the
            // number and the line feed is skipped. Both still count as characters in the position.
            if (!(c == '\n' && previousWasCr)) ++lineNumber;
            previousWasCr = c == '\r';
            characters.push_back({offset, column});
            ++offset;
            ++index;
            lineStart = offset;
            lineStartColumn = column;
            continue;
         }
         lineEnd = offset;
         break;
      }
      previousWasCr = false;
      int length = 1, width = 1;
      if (!singleByte) {
         auto* p = reinterpret_cast<const unsigned char*>(work.c_str() + offset);
         length = pg_encoding_char_length(encoding, p);
         width = pg_encoding_display_width(encoding, p);
         if (width <= 0) width = 1;
         // A character cut off at the end of the text is clipped, so that the offset cannot run
         // past the string.
         if (offset + size_t(length) > work.size()) length = static_cast<int>(work.size() - offset);
      }
      characters.push_back({offset, column});
      offset += size_t(length);
      column += width;
      ++index;
   }
   // An extra entry for the end of the scan lets a position just behind the last character be
   // shown: for "SEL" and position 4, location 3 finds this entry. Anything further has no place
   // in the text and gives no display.
   characters.push_back({offset, column});
   if (location > index) return;
   int locationColumn = characters[size_t(location)].column;
   // Cut the displayed line to about 60 columns around the position.
   size_t displayStart = lineStart;
   size_t displayEnd = lineEnd;
   int startColumn = lineStartColumn;
   auto columnAt = [&](size_t byteOffset) {
      for (const Character& character : characters) {
         if (character.offset >= byteOffset) return character.column;
      }
      return column;
   };
   int endColumn = columnAt(displayEnd);
   bool startCut = false, endCut = false;
   // Entries are in ascending order, so the last one below byteOffset is the preceding character.
   // Stepping by entries keeps a cut from splitting a multibyte character.
   auto previousOffset = [&](size_t byteOffset) {
      size_t best = displayStart;
      for (const Character& character : characters) {
         if (character.offset < byteOffset) best = character.offset;
      }
      return best;
   };
   auto nextOffset = [&](size_t byteOffset) {
      for (const Character& character : characters) {
         if (character.offset > byteOffset) return character.offset;
      }
      return displayEnd;
   };
   if (endColumn - startColumn > 60) {
      // If the position lies within the first 50 columns, cutting the end is enough. With a
      // 100-column line and the position at column 30, the display ends at column 60.
      if (startColumn + 60 >= locationColumn + 10) {
         while (displayEnd > displayStart && columnAt(displayEnd) - startColumn > 60) {
            displayEnd = previousOffset(displayEnd);
            endCut = true;
         }
      } else {
         // Otherwise the end is cut to 10 columns behind the position, then the start is moved up
         // until 60 columns remain. With 100 columns and the position at column 80, the end goes
         // to 90 and the start to 30.
         while (displayEnd > displayStart && locationColumn + 10 < columnAt(displayEnd)) {
            displayEnd = previousOffset(displayEnd);
            endCut = true;
         }
         while (displayStart < displayEnd && columnAt(displayEnd) - columnAt(displayStart) > 60) {
            displayStart = nextOffset(displayStart);
            startCut = true;
         }
         startColumn = columnAt(displayStart);
      }
   }
   size_t prefixStart = text->len;
   appendPQExpBuffer(text, "LINE %d: ", lineNumber);
   if (startCut) appendPQExpBufferStr(text, "...");
   // Measured after the leading dots, so they shift the caret too. The prefix is plain ASCII, so
   // its bytes equal its columns.
   int prefixWidth = static_cast<int>(text->len - prefixStart);
   appendBinaryPQExpBuffer(text, work.c_str() + displayStart, displayEnd - displayStart);
   if (endCut) appendPQExpBufferStr(text, "...");
   appendPQExpBufferChar(text, '\n');
   int blanks = prefixWidth + (locationColumn - startColumn);
   for (int i = 0; i < blanks; ++i) appendPQExpBufferChar(text, ' ');
   appendPQExpBufferStr(text, "^\n");
}

}

// Both slots are emptied together because nextResult holds the parked column description while
// rows are delivered in chunks. Setting the pointers to null keeps a later call from clearing them
// again.
void pqDiscardPendingResults(PGconnection* conn) {
   PQclear(conn->result);
   PQclear(conn->nextResult);
   conn->result = nullptr;
   conn->nextResult = nullptr;
}

// Turns errorMessage into the pending fatal result. A second error is appended to the first one's
// text; any other pending result, including partly filled rows, is thrown away.
void pqKeepErrorResult(PGconnection* conn) {
   PGresult* result = conn->result;
   if (result && result->status == PGRES_FATAL_ERROR && result->message) {
      std::string joined = std::string(result->message) + conn->errorMessage.data;
      char* copy = pqResultCopyText(result, joined.c_str());
      // The text lives in the result's own storage, so the old one is not freed separately. If the
      // copy fails, the earlier message stays.
      if (copy) result->message = copy;
      return;
   }
   pqDiscardPendingResults(conn);
   conn->result = PQmakeEmptyPGresult(conn, PGRES_FATAL_ERROR);
   if (conn->result && !conn->result->message) conn->result->message = pqResultCopyText(conn->result, conn->errorMessage.data);
}

// Hands the pending result to the caller, who then owns it, and makes errorMessage match it. With
// nothing pending, a fatal result is built from errorMessage, so a failed allocation earlier still
// reports something.
PGresult* pqTakePendingResult(PGconnection* conn) {
   PGresult* result = conn->result;
   if (result) {
      resetPQExpBuffer(&conn->errorMessage);
      if (result->message) appendPQExpBufferStr(&conn->errorMessage, result->message);
   } else {
      result = PQmakeEmptyPGresult(conn, PGRES_FATAL_ERROR);
      if (result && !result->message) result->message = pqResultCopyText(result, conn->errorMessage.data);
   }
   // In chunked mode this restores the parked column description as the current result, from which
   // pqStoreRow copies the next chunk.
   conn->result = conn->nextResult;
   conn->nextResult = nullptr;
   return result;
}

// Without a believable length the next message boundary is unknown, so the connection is given up.
// The error result is stored before the drop, and AsyncReady lets PQgetResult return it.
void pqLostSync(PGconnection* conn, char type, int length) {
   printfPQExpBuffer(&conn->errorMessage, "lost synchronization with server: got message type \"%c\", length %d\n",
      type, length);
   pqKeepErrorResult(conn);
   conn->asyncStatus = AsyncReady;
   dropConnection(conn, true);
   conn->status = ConnBad;
}

void pqProcessMessages(PGconnection* conn) {
   if (protocolMajor(conn->protocolVersion) >= 3) pqProcessMessagesV3(conn);
   else pqProcessMessagesV2(conn);
}

// Handles buffered messages until one is incomplete or the state demands that the caller act
// first. inputStart moves only when a message is finished, so returning early makes the next call
// read the same message from its type byte.
void pqProcessMessagesV3(PGconnection* conn) {
   while (true) {
      conn->inputCursor = conn->inputStart;
      char type;
      int length;
      if (pqConsumeByte(&type, conn) != 0 || pqGetInt(&length, 4, conn) != 0) return;
      // The length word counts itself but not the type byte, so 4 means an empty body. A length of
      // 40000 is accepted here for a row ("D") but not for a parameter status ("S").
      if (length < 4 || (length > shortMessageLimit && !mayBeLong(type)) || length > maxMessageLength) {
         pqLostSync(conn, type, length);
         return;
      }
      int bodyLength = length - 4;
      if (conn->inputEnd - conn->inputCursor < bodyLength) {
         // Room for the whole message is made now, since it cannot be handled until all of it is
         // in the buffer; the return then waits for more data.
         if (pqEnsureInputSpace(static_cast<long long>(conn->inputCursor) + bodyLength, conn) != 0) {
            pqLostSync(conn, type, bodyLength);
         }
         return;
      }
      int messageEnd = conn->inputCursor + bodyLength;
      // Notifications and notices are taken in any state because the server can send them at any
      // time. The other types depend on the state.
      if (type == 'A') {
         if (readNotification(conn) != 0) return;
      } else if (type == 'N') {
         if (pqReadErrorNoticeV3(conn, false) != 0) return;
      } else if (conn->asyncStatus != AsyncBusy && conn->asyncStatus != AsyncIdle) {
         return;
      } else if (conn->asyncStatus == AsyncIdle) {
         // No command is running that could own this error, so it is delivered as a notice.
         if (type == 'E') {
            if (pqReadErrorNoticeV3(conn, false) != 0) return;
         } else if (type == 'S') {
            if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
            std::string name(conn->scratchBuffer.data);
            if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
            pqSaveParameterStatus(conn, name.c_str(), conn->scratchBuffer.data);
         } else {
            pqRaiseInternalNotice(&conn->noticeHooks, "message type 0x%02x arrived from server while idle",
               static_cast<unsigned char>(type));
            conn->inputCursor = messageEnd;
         }
      } else {
         switch (type) {
            case 'C':
               if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
               if (!conn->result) {
                  conn->result = PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK);
                  if (!conn->result) {
                     printfPQExpBuffer(&conn->errorMessage, "out of memory");
                     pqKeepErrorResult(conn);
                  }
               }
               if (conn->result) pqStrlcpy(conn->result->commandTag, conn->scratchBuffer.data, 64);
               // Each command of a query string stops the loop once; the messages of the next one
               // are read after PQgetResult has taken this result.
               conn->asyncStatus = AsyncReady;
               break;
            case 'E':
               if (pqReadErrorNoticeV3(conn, true) != 0) return;
               conn->asyncStatus = AsyncReady;
               break;
            // The only message here that returns the connection to idle, and thus the one that
            // makes PQgetResult return null and allows a new command.
            case 'Z': {
               char state;
               if (pqConsumeByte(&state, conn) != 0) return;
               conn->transactionStatus = state == 'I' ? TransIdle
                  : state == 'T'                      ? TransInTrans
                  : state == 'E'                      ? TransInError
                                                      : TransUndetermined;
               conn->asyncStatus = AsyncIdle;
               break;
            }
            case 'I':
               if (!conn->result) {
                  conn->result = PQmakeEmptyPGresult(conn, PGRES_EMPTY_QUERY);
                  if (!conn->result) {
                     printfPQExpBuffer(&conn->errorMessage, "out of memory");
                     pqKeepErrorResult(conn);
                  }
               }
               conn->asyncStatus = AsyncReady;
               break;
            // Ends a command only for PQsendPrepare. In an extended query the parse is just the
            // first step, and "C" or "E" supplies the end.
            case '1':
               if (conn->queryKind == QueryPrepare) {
                  if (!conn->result) conn->result = PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK);
                  conn->asyncStatus = AsyncReady;
               }
               break;
            case '2':
            case '3':
               break;
            case 'S': {
               if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
               std::string name(conn->scratchBuffer.data);
               if (pqConsumeString(&conn->scratchBuffer, conn) != 0) return;
               pqSaveParameterStatus(conn, name.c_str(), conn->scratchBuffer.data);
               break;
            }
            case 'K':
               if (pqGetInt(&conn->backendPid, 4, conn) != 0 || pqGetInt(&conn->backendKey, 4, conn) != 0) return;
               break;
            case 'T':
               if (readRowDescription(conn, messageEnd) == 2) return;
               // This reader and those for "t" and "D" advance inputStart themselves, even on
               // failure, so the cursor check after the switch is bypassed.
               continue;
            case 'n':
               if (conn->queryKind == QueryDescribe) {
                  if (!conn->result) conn->result = PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK);
                  conn->asyncStatus = AsyncReady;
               }
               break;
            case 't':
               readParameterDescription(conn, messageEnd);
               continue;
            case 'D':
               readDataRow(conn, messageEnd);
               continue;
            case 'G':
               readCopyStart(conn, PGRES_COPY_IN);
               if (conn->inputCursor != messageEnd && !conn->result) return;
               // The COPY state makes the next pass stop at data messages, leaving them to
               // PQgetCopyData.
               conn->asyncStatus = AsyncCopyIn;
               break;
            case 'H':
               readCopyStart(conn, PGRES_COPY_OUT);
               if (conn->inputCursor != messageEnd && !conn->result) return;
               conn->asyncStatus = AsyncCopyOut;
               break;
            case 'W':
               readCopyStart(conn, PGRES_COPY_BOTH);
               if (conn->inputCursor != messageEnd && !conn->result) return;
               conn->asyncStatus = AsyncCopyBoth;
               break;
            // COPY data met in the busy state belongs to a COPY OUT that drainBeforeExec
            // abandoned, so it is skipped.
            case 'd':
               conn->inputCursor = messageEnd;
               break;
            case 'c':
               break;
            default:
               setStatusError(conn, "unexpected response from server; first received character was \"%c\"\n", type);
               conn->inputCursor = messageEnd;
               break;
         }
      }
      if (conn->inputCursor == messageEnd) {
         conn->inputStart = messageEnd;
      } else {
         // The parsed fields and the length disagree. An error is raised, and reading resumes
         // where the length says the next message starts.
         setStatusError(conn, "message contents do not agree with length in message type \"%c\"\n", type);
         conn->inputStart = messageEnd;
      }
   }
}

// Reads coded fields up to a zero code and builds the readable text from them. Returns -1 when the
// input ends too early; the caller then leaves the message in place.
int pqReadErrorNoticeV3(PGconnection* conn, bool isError) {
   if (isError) pqDiscardPendingResults(conn);
   PGresult* result = PQmakeEmptyPGresult(conn, isError ? PGRES_FATAL_ERROR : PGRES_NONFATAL_ERROR);
   // A preset message is dropped, since the text is to be composed from the fields.
   if (result && result->message) result->message = nullptr;
   bool hasPosition = false;
   while (true) {
      char code;
      if (pqConsumeByte(&code, conn) != 0) {
         PQclear(result);
         return -1;
      }
      if (code == 0) break;
      if (pqConsumeString(&conn->scratchBuffer, conn) != 0) {
         PQclear(result);
         return -1;
      }
      // Without a result the fields are still read through to the end, so the stream stays aligned
      // when memory is short.
      if (result) pqAddErrorField(result, code, conn->scratchBuffer.data);
      if (code == 'C') pqStrlcpy(conn->lastSqlstate, conn->scratchBuffer.data, sizeof(conn->lastSqlstate));
      if (code == 'P') hasPosition = true;
   }
   // The position refers to the submitted text, so that text is kept only if a position was sent;
   // pqComposeErrorText needs both for the caret display.
   if (result && hasPosition && conn->lastQuery) result->statementText = pqResultCopyText(result, conn->lastQuery->c_str());
   ScopedPQExpBuffer text;
   pqComposeErrorText(text.get(), result, conn->verbosity, conn->showContext);
   if (isError) {
      if (result) {
         result->message = pqResultCopyText(result, text.text());
         conn->result = result;
      }
      if (PQExpBufferBroken(text.get())) appendPQExpBufferStr(&conn->errorMessage, "out of memory");
      else appendPQExpBufferStr(&conn->errorMessage, text.text());
   } else {
      if (result) {
         result->message = pqResultCopyText(result, text.text());
         // The receiver only borrows the result, which is cleared as soon as it returns.
         if (result->noticeHooks.receiver) result->noticeHooks.receiver(result->noticeHooks.receiverArgument, result);
         PQclear(result);
      }
   }
   return 0;
}

void pqComposeErrorText(PQExpBuffer text, const PGresult* result, int verbosity, int showContext) {
   (void)verbosity;
   (void)showContext;
   if (!result) {
      appendPQExpBufferStr(text, "out of memory");
      return;
   }
   if (!result->fieldList) {
      appendPQExpBufferStr(text,
         result->message && *result->message ? result->message : "no error message available\n");
      return;
   }
   auto field = [result](char code) { return PQresultErrorField(result, code); };
   auto tag = [&](const char* name, char code) {
      if (const char* value = field(code)) appendPQExpBuffer(text, "<%s>%s</%s>", name, value, name);
   };
   tag("severity", 'S');
   tag("sqlstate", 'C');
   tag("primary", 'M');
   const char* display = nullptr;
   const char* displayPosition = nullptr;
   // Position "P" counts in the submitted statement, "p" in the internally generated query sent as
   // "q". Without the matching text the bare number is given instead of a caret display.
   if (const char* position = field('P')) {
      if (result->statementText) {
         display = result->statementText;
         displayPosition = position;
      } else {
         appendPQExpBuffer(text, "<position>%s</position>", position);
      }
   } else if (const char* internal = field('p')) {
      if (const char* query = field('q')) {
         display = query;
         displayPosition = internal;
      } else {
         appendPQExpBuffer(text, "<position>%s</position>", internal);
      }
   }
   appendPQExpBufferChar(text, '\n');
   if (display) {
      int position = std::atoi(displayPosition);
      // atoi gives 0 for text that is not a number, and positions start at 1, so such values
      // produce no display.
      if (position >= 1) appendCursorDisplay(text, display, position, result->clientEncoding);
   }
   tag("detail", 'D');
   tag("hint", 'H');
   tag("query", 'q');
   // The context is given for errors but left out for notices.
   if (result->status == PGRES_FATAL_ERROR) tag("context", 'W');
   tag("schema-name", 's');
   tag("table-name", 't');
   tag("column-name", 'c');
   tag("datatype-name", 'd');
   tag("constraint-name", 'n');
   const char* file = field('F');
   const char* line = field('L');
   const char* routine = field('R');
   if (file || line || routine) {
      appendPQExpBufferStr(text, "<location>");
      if (routine) appendPQExpBuffer(text, "%s, ", routine);
      if (file && line) appendPQExpBuffer(text, "%s:%s", file, line);
      appendPQExpBufferStr(text, "</location>");
   }
}

void pqRaiseInternalNotice(const PGNoticeHooks* hooks, const char* format, ...) {
   if (!hooks->receiver) return;
   char message[1024];
   va_list arguments;
   va_start(arguments, format);
   std::vsnprintf(message, sizeof(message), format, arguments);
   va_end(arguments);
   // The result is made without a connection, so the hooks are copied in by hand. The message is
   // cut at 1023 characters by the buffer above.
   PGresult* result = PQmakeEmptyPGresult(nullptr, PGRES_NONFATAL_ERROR);
   if (!result) return;
   result->noticeHooks = *hooks;
   pqAddErrorField(result, 'M', message);
   pqAddErrorField(result, 'S', "NOTICE");
   pqAddErrorField(result, 'V', "NOTICE");
   std::string text = std::string(message) + "\n";
   result->message = pqResultCopyText(result, text.c_str());
   if (result->message) hooks->receiver(hooks->receiverArgument, result);
   PQclear(result);
}

void pqSaveParameterStatus(PGconnection* conn, const char* name, const char* value) {
   try {
      // Removing the old entry first keeps one value per name when the server reports a change.
      conn->parameterStatus.remove_if([name](const auto& entry) { return entry.first == name; });
      conn->parameterStatus.emplace_front(name, value);
   } catch (const std::bad_alloc&) {
      return;
   }
   if (std::strcmp(name, "client_encoding") == 0) {
      int encoding = pg_char_to_encoding(value);
      // An encoding name that is not recognised falls back to 0.
      conn->clientEncoding = encoding < 0 ? 0 : encoding;
   } else if (std::strcmp(name, "standard_conforming_strings") == 0) {
      conn->stdStrings = std::strcmp(value, "on") == 0;
   } else if (std::strcmp(name, "server_version") == 0) {
      int a = 0, b = 0, c = 0;
      int count = std::sscanf(value, "%d.%d.%d", &a, &b, &c);
      // Versions become comparable numbers: "9.6.24" gives 90624, "9.6" gives 90600, "14.5" gives
      // 140005, and "16beta1", where only the first number is read, gives 160000.
      conn->serverVersion = count == 3 ? (a * 100 + b) * 100 + c
         : count == 2                  ? (a >= 10 ? a * 10000 + b : (a * 100 + b) * 100)
         : count == 1                  ? a * 10000
                                       : 0;
   }
}

}
