// The growable text buffer in which every message and error text of the protocol client is built.
#pragma once

#include <cstddef>

namespace norda::pq {

// A buffer whose capacity is 0 is broken: its data is a shared static empty text and appends do
// nothing, so a caller tests the capacity to learn that memory ran out.
struct PQExpBufferData {
   char* data = nullptr;
   size_t len = 0;
   size_t maxlen = 0;
};
using PQExpBuffer = PQExpBufferData*;

void initPQExpBuffer(PQExpBuffer buffer);
void resetPQExpBuffer(PQExpBuffer buffer);
void termPQExpBuffer(PQExpBuffer buffer);
bool enlargePQExpBuffer(PQExpBuffer buffer, size_t needed);
void printfPQExpBuffer(PQExpBuffer buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendPQExpBuffer(PQExpBuffer buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendPQExpBufferStr(PQExpBuffer buffer, const char* text);
void appendBinaryPQExpBuffer(PQExpBuffer buffer, const char* bytes, size_t count);
void appendPQExpBufferChar(PQExpBuffer buffer, char c);
inline bool PQExpBufferBroken(const PQExpBufferData* buffer) { return buffer == nullptr || buffer->maxlen == 0; }

// Owns an initialised buffer for the scope of a caller.
class ScopedPQExpBuffer {
   public:
   ScopedPQExpBuffer() { initPQExpBuffer(&buffer); }
   ~ScopedPQExpBuffer() { termPQExpBuffer(&buffer); }
   ScopedPQExpBuffer(const ScopedPQExpBuffer&) = delete;
   ScopedPQExpBuffer& operator=(const ScopedPQExpBuffer&) = delete;
   PQExpBuffer get() { return &buffer; }
   const char* text() const { return buffer.data; }

   private:
   PQExpBufferData buffer;
};

}
