// Buffered message I/O: building messages in the output buffer, reading into the input buffer,
// waiting on the transport and the start-up packets.
#include "postgres/libpq/Internal.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace norda::pq {

namespace {

// Moves protocol messages between a connection's two byte buffers and its socket, plain or TLS. On
// the way out, pqBeginMessage opens a message behind the bytes already queued, the append
// functions extend it, and pqEndMessage fills in the length and queues it for pqSendSome. On the
// way in, pqReadData adds bytes at inputEnd, and the consuming functions advance inputCursor while
// inputStart stays at the start of the unfinished message, so a parser can begin again once more
// bytes arrive. Growing or shifting the input buffer makes pointers into it stale.
const char* const serverGoneHint =
   "<hint>The server process may have been shut down or terminated before or while processing the request.</hint>";

// The size that holds `needed`: doubling from the current size, else 8192-byte steps; 0 when
// neither fits a 32-bit size.
int grownSize(int current, long long needed) {
   // 64-bit arithmetic lets the size pass INT_MAX without wrapping, and starting from 1 keeps the
   // doubling going when nothing is allocated yet. With 16384 held and 20000 needed the result is
   // 32768.
   long long size = current > 0 ? current : 1;
   while (size < needed && size <= INT_MAX) size *= 2;
   if (size >= needed && size <= INT_MAX) return static_cast<int>(size);
   // Doubling overshot the 32-bit limit, so smaller steps may still reach a size that fits.
   size = current;
   while (size < needed && size <= INT_MAX) size += 8192;
   if (size >= needed && size <= INT_MAX) return static_cast<int>(size);
   return 0;
}

void leftJustifyInput(PGconnection* conn) {
   if (conn->inputStart < conn->inputEnd) {
      if (conn->inputStart > 0) {
         // The source and target ranges may overlap, hence memmove. Start 100, cursor 120 and end
         // 150 become 0, 20 and 50.
         std::memmove(conn->inputBuffer, conn->inputBuffer + conn->inputStart,
            size_t(conn->inputEnd - conn->inputStart));
         conn->inputEnd -= conn->inputStart;
         conn->inputCursor -= conn->inputStart;
         conn->inputStart = 0;
      }
   } else {
      // Nothing is pending, so the whole buffer is regained without a copy.
      conn->inputStart = conn->inputCursor = conn->inputEnd = 0;
   }
}

// Callers read errno after a negative return, so both paths have to leave it meaningful.
ssize_t readChannel(PGconnection* conn, void* buffer, size_t length) {
   return conn->sslInUse ? pgtls_read(conn, buffer, length) : pqsecure_raw_read(conn, buffer, length);
}

ssize_t writeChannel(PGconnection* conn, const void* data, size_t length) {
   return conn->sslInUse ? pgtls_write(conn, data, length) : pqsecure_raw_write(conn, data, length);
}

void setClosedUnexpectedly(PGconnection* conn, const char* where) {
   printfPQExpBuffer(&conn->errorMessage,
      "<sqlstate>08003</sqlstate><primary>The Norda server closed the connection unexpectedly.</primary><detail>%s</detail>%s",
      where, serverGoneHint);
}

}

// The protocol-3 packet sends these as name and value pairs, protocol 2 as SET commands. The
// protocol-2 loop has the count 3 written into its bounds, so a new entry must change both places.
const EnvironmentOption environmentOptions[3] = {{"PGDATESTYLE", "datestyle"}, {"PGTZ", "timezone"}, {"PGGEQO", "geqo"}};

// Like the other consuming functions, returns -1 without moving the cursor when the buffer holds
// too little, which lets the caller retry after pqReadData.
int pqConsumeByte(char* out, PGconnection* conn) {
   if (conn->inputCursor >= conn->inputEnd) return -1;
   *out = conn->inputBuffer[conn->inputCursor++];
   return 0;
}

int pqConsumeString(PQExpBuffer text, PGconnection* conn) {
   resetPQExpBuffer(text);
   return pqConsumeStringAppend(text, conn);
}

int pqConsumeStringAppend(PQExpBuffer text, PGconnection* conn) {
   const char* start = conn->inputBuffer + conn->inputCursor;
   // The search stops at inputEnd, as bytes beyond it are not received data.
   const void* nul = std::memchr(start, 0, size_t(conn->inputEnd - conn->inputCursor));
   if (!nul) return -1;
   size_t length = static_cast<const char*>(nul) - start;
   appendBinaryPQExpBuffer(text, start, length);
   // The cursor also steps over the terminator: "abc" adds 3 bytes to the text but moves by 4. It
   // moves even if the text buffer is broken, so the parser keeps its place in the stream.
   conn->inputCursor += static_cast<int>(length + 1);
   return 0;
}

int pqConsumeBytes(char* destination, size_t count, PGconnection* conn) {
   // The cursor must not be beyond inputEnd, because a negative difference would become a huge
   // unsigned number and pass this test.
   if (count > size_t(conn->inputEnd - conn->inputCursor)) return -1;
   std::memcpy(destination, conn->inputBuffer + conn->inputCursor, count);
   conn->inputCursor += static_cast<int>(count);
   return 0;
}

int pqSkipBytes(size_t count, PGconnection* conn) {
   if (count > size_t(conn->inputEnd - conn->inputCursor)) return -1;
   conn->inputCursor += static_cast<int>(count);
   return 0;
}

int pqGetInt(int* out, size_t width, PGconnection* conn) {
   // An unsupported width gives the same -1 as missing data; only the notice tells them apart.
   if (width != 2 && width != 4) {
      pqRaiseInternalNotice(&conn->noticeHooks, "integer of size %lu not supported by pqGetInt",
         static_cast<unsigned long>(width));
      return -1;
   }
   if (width > size_t(conn->inputEnd - conn->inputCursor)) return -1;
   auto* p = reinterpret_cast<const unsigned char*>(conn->inputBuffer + conn->inputCursor);
   // Network order, high byte first. Two bytes give 0 to 65535, so FF FF is 65535 and a caller
   // wanting a signed value must narrow it; four bytes FF FF FF FF give -1.
   if (width == 2) {
      *out = (p[0] << 8) | p[1];
   } else {
      *out = static_cast<int>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
   }
   conn->inputCursor += static_cast<int>(width);
   return 0;
}

// `needed` is the total size counted from the start of the buffer, not the number of extra bytes.
int pqEnsureOutputSpace(long long needed, PGconnection* conn) {
   if (needed <= conn->outputBufferSize) return 0;
   int size = grownSize(conn->outputBufferSize, needed);
   char* grown = size ? static_cast<char*>(std::realloc(conn->outputBuffer, size_t(size))) : nullptr;
   // A failed realloc leaves the old block valid, so the connection keeps its buffer and size
   // unchanged.
   if (!grown) {
      printfPQExpBuffer(&conn->errorMessage, "cannot allocate memory for output buffer\n");
      return -1;
   }
   conn->outputBuffer = grown;
   conn->outputBufferSize = size;
   return 0;
}

int pqEnsureInputSpace(long long needed, PGconnection* conn) {
   if (needed <= conn->inputBufferSize) return 0;
   // `needed` was counted with the old offsets, so the bytes about to be shifted out come off
   // first; afterwards inputStart is 0. With inputStart 3000 and a 16384-byte buffer, a need of
   // 18000 drops to 15000 and fits without realloc.
   needed -= conn->inputStart;
   leftJustifyInput(conn);
   if (needed <= conn->inputBufferSize) return 0;
   int size = grownSize(conn->inputBufferSize, needed);
   char* grown = size ? static_cast<char*>(std::realloc(conn->inputBuffer, size_t(size))) : nullptr;
   if (!grown) {
      printfPQExpBuffer(&conn->errorMessage, "cannot allocate memory for input buffer\n");
      return -1;
   }
   conn->inputBuffer = grown;
   conn->inputBufferSize = size;
   return 0;
}

// A zero type writes no type byte. With outputCount 10, a type and protocol 3, the type goes to
// 10, the length to 11 through 14, and the body starts at 15.
int pqBeginMessage(char type, bool forceLength, PGconnection* conn) {
   int end = conn->outputCount + (type ? 1 : 0);
   int lengthAt = -1;
   if (forceLength || protocolMajor(conn->protocolVersion) >= 3) {
      lengthAt = end;
      end += 4;
   }
   if (pqEnsureOutputSpace(end, conn) != 0) return -1;
   if (type) conn->outputBuffer[conn->outputCount] = type;
   // outputCount stays put until pqEndMessage, so a message given up halfway is never sent and the
   // next one overwrites it. A start of -1 means there is no length word to fill in.
   conn->outputMessageStart = lengthAt;
   conn->outputMessageEnd = end;
   return 0;
}

int pqAppendBytes(const void* data, size_t count, PGconnection* conn) {
   // The sum is made in 64 bits so that an oversized message is refused instead of wrapping to a
   // small number.
   if (pqEnsureOutputSpace(static_cast<long long>(conn->outputMessageEnd) + static_cast<long long>(count), conn) != 0) {
      return -1;
   }
   std::memcpy(conn->outputBuffer + conn->outputMessageEnd, data, count);
   conn->outputMessageEnd += static_cast<int>(count);
   return 0;
}

int pqAppendByte(char byte, PGconnection* conn) { return pqAppendBytes(&byte, 1, conn); }

// The terminating zero is part of the message, so "abc" takes 4 bytes.
int pqAppendString(const char* text, PGconnection* conn) { return pqAppendBytes(text, std::strlen(text) + 1, conn); }

int pqPutInt(int value, size_t width, PGconnection* conn) {
   unsigned char bytes[4];
   // Just the low 16 bits are kept: 65537 is written as 00 01.
   if (width == 2) {
      bytes[0] = static_cast<unsigned char>(value >> 8);
      bytes[1] = static_cast<unsigned char>(value);
   } else if (width == 4) {
      uint32_t v = static_cast<uint32_t>(value);
      bytes[0] = static_cast<unsigned char>(v >> 24);
      bytes[1] = static_cast<unsigned char>(v >> 16);
      bytes[2] = static_cast<unsigned char>(v >> 8);
      bytes[3] = static_cast<unsigned char>(v);
   } else {
      pqRaiseInternalNotice(&conn->noticeHooks, "integer of size %lu not supported by pqPutInt",
         static_cast<unsigned long>(width));
      return -1;
   }
   return pqAppendBytes(bytes, width, conn);
}

int pqEndMessage(PGconnection* conn) {
   if (conn->outputMessageStart >= 0) {
      // The length counts its own four bytes but not the type byte. A message with its length word
      // at 11 and its end at 21 has length 10.
      uint32_t length = static_cast<uint32_t>(conn->outputMessageEnd - conn->outputMessageStart);
      uint32_t network = htonl(length);
      std::memcpy(conn->outputBuffer + conn->outputMessageStart, &network, 4);
   }
   conn->outputCount = conn->outputMessageEnd;
   if (conn->outputCount >= 8192) {
      // Sends whole 8192-byte blocks and keeps the tail for later messages or pqFlushOutput: of
      // 20000 bytes, 16384 go out and 3616 stay. A result of 1, unsent data in nonblocking mode,
      // still counts as success here.
      int toSend = conn->outputCount - conn->outputCount % 8192;
      if (pqSendSome(conn, toSend) < 0) return -1;
   }
   return 0;
}

// Returns 0 when `length` bytes went out, 1 when a nonblocking connection has some left, and -1 on
// failure.
int pqSendSome(PGconnection* conn, int length) {
   if (!conn->socket) {
      printfPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08003</sqlstate><primary>The connection to the Norda server is not open.</primary><detail>pqSendSome</detail>%s",
         serverGoneHint);
      conn->outputCount = 0;
      return -1;
   }
   const char* p = conn->outputBuffer;
   int remaining = length;
   int result = 0;
   while (remaining > 0) {
      int chunk = remaining > 65536 ? 65536 : remaining;
      ssize_t sent = writeChannel(conn, p, size_t(chunk));
      if (sent < 0) {
         int error = errno;
         if (error == EINTR) continue;
         if (error != EAGAIN && error != EWOULDBLOCK) {
            conn->outputCount = 0;
            return -1;
         }
         // A full socket counts as zero bytes sent and takes the same path as a partial write.
         sent = 0;
      }
      p += sent;
      remaining -= static_cast<int>(sent);
      if (remaining == 0) break;
      // The server may itself be stalled until its own output is read, so incoming data is drained
      // here; otherwise both sides could wait for each other forever.
      if (pqReadData(conn) < 0) {
         result = -1;
         break;
      }
      if (conn->nonblocking) {
         result = 1;
         break;
      }
      // Waiting for either direction lets arriving data wake the loop too, and the next stalled
      // write reads it.
      if (pqWaitSocket(true, true, conn) < 0) {
         result = -1;
         break;
      }
      // A dropped connection (the read above found the end) has nothing left to send to.
      if (!conn->socket) {
         conn->outputCount = 0;
         return -1;
      }
   }
   // Whatever was not sent, including bytes beyond `length`, moves to the front, since the next
   // send begins at the start of the buffer.
   int unsent = conn->outputCount - static_cast<int>(p - conn->outputBuffer);
   if (unsent > 0) std::memmove(conn->outputBuffer, p, size_t(unsent));
   conn->outputCount = unsent > 0 ? unsent : 0;
   return result;
}

int pqFlushOutput(PGconnection* conn) {
   if (conn->outputCount > 0) return pqSendSome(conn, conn->outputCount);
   return 0;
}

// Returns 1 when bytes were added, 0 when none are there yet, and -1 when the connection is
// unusable or memory ran out.
int pqReadData(PGconnection* conn) {
   if (!conn->socket) {
      printfPQExpBuffer(&conn->errorMessage,
         "<sqlstate>08003</sqlstate><primary>The connection to the Norda server is not open.</primary><detail>pqReadData</detail>%s",
         serverGoneHint);
      return -1;
   }
   leftJustifyInput(conn);
   if (conn->inputBufferSize - conn->inputEnd < 8192) {
      // Failing to grow is tolerated while at least 100 bytes are free, as a smaller read still
      // makes progress.
      if (pqEnsureInputSpace(static_cast<long long>(conn->inputEnd) + 8192, conn) != 0 &&
         conn->inputBufferSize - conn->inputEnd < 100) {
         return -1;
      }
   }
   bool gotData = false;
   while (true) {
      ssize_t n = readChannel(conn, conn->inputBuffer + conn->inputEnd, size_t(conn->inputBufferSize - conn->inputEnd));
      if (n < 0) {
         int error = errno;
         if (error == EINTR) continue;
         if (error == EAGAIN || error == EWOULDBLOCK) return gotData ? 1 : 0;
         if (error == ECONNRESET) goto lost;
         return -1;
      }
      if (n > 0) {
         conn->inputEnd += static_cast<int>(n);
         gotData = true;
         // With a large backlog and room to spare it reads again at once, because each return
         // makes the parser start over at an unfinished message.
         if (conn->inputEnd > 32768 && conn->inputBufferSize - conn->inputEnd >= 8192) continue;
         return 1;
      }
      // Data already received is reported first; the next call meets the end of the stream again.
      if (gotData) return 1;
      break;
   }
   if (conn->sslInUse) return 0;
   {
      // A zero read alone is not taken as the end. If the socket is not readable there is simply
      // no data; if it is, a second read returning zero confirms the close.
      int readable = pqReadable(conn);
      if (readable == 0) return 0;
      if (readable > 0) {
         while (true) {
            ssize_t n = readChannel(conn, conn->inputBuffer + conn->inputEnd,
               size_t(conn->inputBufferSize - conn->inputEnd));
            if (n < 0) {
               int error = errno;
               if (error == EINTR) continue;
               if (error == EAGAIN || error == EWOULDBLOCK) return 0;
               if (error == ECONNRESET) goto lost;
               return -1;
            }
            if (n > 0) {
               conn->inputEnd += static_cast<int>(n);
               return 1;
            }
            break;
         }
      }
   }
   setClosedUnexpectedly(conn, "pqReadData");
// A reset jumps here past the message above, since the plain read path has already stored its own
// text.
lost:
   dropConnection(conn, false);
   conn->status = ConnBad;
   return -1;
}

// `endTime` is an absolute time in seconds: -1 waits without limit, and 0 or a past time only
// polls. Returns a positive number when ready, 0 on timeout, negative on failure.
int pqCheckSocket(PGconnection* conn, bool forRead, bool forWrite, time_t endTime) {
   if (!conn) return -1;
   if (!conn->socket) {
      printfPQExpBuffer(&conn->errorMessage, "The socket is invalid.");
      return -1;
   }
   // Bytes the TLS layer has already taken off the socket are invisible to poll, which could then
   // wait for data that is already here.
   if (forRead && conn->sslInUse && pgtlsPending(conn)) return 1;
   if (!forRead && !forWrite) return 0;
   int result;
   do {
      pollfd entry{conn->socket->handle, static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0)), 0};
      int timeout = -1;
      if (endTime != -1) {
         // Recomputed on each round so that signals don't lengthen the wait: 5 seconds ahead gives
         // 5000 ms, and after an interruption 2 seconds later, 3000.
         time_t now = std::time(nullptr);
         timeout = endTime > now ? static_cast<int>((endTime - now) * 1000) : 0;
      }
      result = ::poll(&entry, 1, timeout);
   } while (result < 0 && errno == EINTR);
   if (result < 0) {
      char text[256];
      printfPQExpBuffer(&conn->errorMessage, "<primary>The call to `poll()` failed.</primary><detail>%s</detail>",
         pqSocketErrorText(errno, text, sizeof(text)));
   }
   return result;
}

int pqReadable(PGconnection* conn) { return pqCheckSocket(conn, true, false, 0); }

// Results differ from pqCheckSocket: 0 is ready, 1 is timeout, -1 is failure.
int pqWaitSocketUntil(bool forRead, bool forWrite, PGconnection* conn, time_t endTime) {
   int result = pqCheckSocket(conn, forRead, forWrite, endTime);
   if (result < 0) return -1;
   if (result == 0) {
      printfPQExpBuffer(&conn->errorMessage, "timeout expired");
      return 1;
   }
   return 0;
}

int pqWaitSocket(bool forRead, bool forWrite, PGconnection* conn) { return pqWaitSocketUntil(forRead, forWrite, conn, -1); }

ssize_t pqsecure_raw_read(PGconnection* conn, void* buffer, size_t length) {
   ssize_t n = pqTransportRecv(conn->socket, buffer, length, 0);
   int error = n < 0 ? errno : 0;
   // Retryable errors leave the stored message alone, as the callers try again.
   if (n < 0 && error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
      if (error == ECONNRESET) {
         setClosedUnexpectedly(conn, "pqsecure_raw_read");
      } else {
         char text[256];
         printfPQExpBuffer(&conn->errorMessage,
            "<sqlstate>08003</sqlstate><primary>Could not receive data from the Norda server.</primary><detail>pqsecure_raw_read: %s</detail>%s",
            pqSocketErrorText(error, text, sizeof(text)), serverGoneHint);
      }
   }
   // Formatting the message overwrites errno, which the caller still needs to choose between
   // retrying and giving up.
   errno = error;
   return n;
}

ssize_t pqsecure_raw_write(PGconnection* conn, const void* data, size_t length) {
   ssize_t n = pqTransportSend(conn->socket, data, length, 0);
   int error = n < 0 ? errno : 0;
   if (n < 0 && error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
      // When sending, a closed peer can show up as EPIPE as well as a reset.
      if (error == EPIPE || error == ECONNRESET) {
         setClosedUnexpectedly(conn, "pqsecure_raw_write");
      } else {
         char text[256];
         printfPQExpBuffer(&conn->errorMessage,
            "<sqlstate>08003</sqlstate><primary>Could not send data to the Norda server.</primary><detail>pqsecure_raw_write: %s</detail>%s",
            pqSocketErrorText(error, text, sizeof(text)), serverGoneHint);
      }
   }
   errno = error;
   return n;
}

bool pqCheckConnectionAlive(PGconnection* conn) {
   if (!conn) return false;
   int readable = pqReadable(conn);
   if (readable < 0) return false;
   if (readable > 0 && conn->socket) {
      char byte;
      ssize_t n;
      do {
         // Peeking leaves the byte in the socket for pqReadData, and the call doesn't block even
         // if the data has gone since the poll.
         n = ::recv(conn->socket->handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      // Zero means the peer closed in an orderly way; would-block means the connection is merely
      // quiet.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
   }
   return true;
}

namespace {

// Measures (buffer null) or fills the protocol-3 start-up packet.
size_t fillStartupPacket(PGconnection* conn, char* buffer) {
   // Both passes must produce the same bytes, because the second writes into a block sized by the
   // first without checking bounds.
   size_t length = 0;
   auto put = [&](const char* bytes, size_t count) {
      if (buffer) std::memcpy(buffer + length, bytes, count);
      length += count;
   };
   uint32_t version = htonl(conn->protocolVersion);
   put(reinterpret_cast<const char*>(&version), 4);
   auto pair = [&](const char* name, const Text& value) {
      if (!nonEmpty(value)) return;
      put(name, std::strlen(name) + 1);
      put(value->c_str(), value->size() + 1);
   };
   pair("user", conn->user);
   pair("database", conn->dbname);
   pair("replication", conn->replication);
   pair("options", conn->options);
   if (conn->sendApplicationName) {
      // The fallback is used just when application_name is unset, even if `pair` then leaves out
      // the value that was set.
      pair("application_name", conn->application_name ? conn->application_name : conn->fallback_application_name);
   }
   pair("client_encoding", conn->client_encoding);
   for (const EnvironmentOption& option : environmentOptions) {
      const char* value = std::getenv(option.variable);
      // "default" in any letter case is left out, so the server keeps its own setting. PGTZ=UTC
      // adds "timezone" and "UTC" with their zeros, 13 bytes.
      if (value && pqStrCaseCmp(value, "default") != 0) {
         put(option.option, std::strlen(option.option) + 1);
         put(value, std::strlen(value) + 1);
      }
   }
   // An empty name ends the list of pairs.
   put("", 1);
   return length;
}

}

// The caller owns the malloc'ed packet; on null, `length` is not written.
char* pqMakeStartupPacketV3(PGconnection* conn, int* length) {
   size_t size = fillStartupPacket(conn, nullptr);
   auto* packet = static_cast<char*>(std::malloc(size));
   if (!packet) return nullptr;
   fillStartupPacket(conn, packet);
   *length = static_cast<int>(size);
   return packet;
}

char* pqMakeStartupPacketV2(PGconnection* conn, int* length) {
   // Fixed layout: 4 bytes of version, then fields of 64, 32, 64, 64 and 64. Bytes 164 to 227 are
   // never filled and stay zero from calloc.
   constexpr size_t size = 292;
   auto* packet = static_cast<char*>(std::calloc(1, size));
   if (!packet) return nullptr;
   uint32_t version = htonl(conn->protocolVersion);
   std::memcpy(packet, &version, 4);
   auto field = [packet](size_t offset, size_t width, const Text& value) {
      // Longer values are cut, so a 40-character user keeps 32. A value that fills its field has
      // no terminating zero.
      if (value) std::memcpy(packet + offset, value->c_str(), std::min(value->size(), width));
   };
   field(4, 64, conn->dbname);
   field(68, 32, conn->user);
   field(100, 64, conn->options);
   field(228, 64, conn->tty);
   *length = static_cast<int>(size);
   return packet;
}

}
