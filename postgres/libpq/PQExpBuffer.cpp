// The growable text buffer.
#include "postgres/libpq/PQExpBuffer.hpp"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norda::pq {

namespace {

// Builds zero-terminated text in a heap block that grows by doubling. Formatting tries the space
// at hand and repeats with a larger block until the text fits, while plain appends reserve their
// space first. When memory or the size limit fails, the text is dropped and the buffer points at
// this shared byte with capacity 0, which must never be freed; a reset allocates it anew.
char brokenData[1] = {0};

void markBroken(PQExpBuffer buffer) {
   if (buffer->maxlen > 0) std::free(buffer->data);
   buffer->data = brokenData;
   buffer->len = 0;
   buffer->maxlen = 0;
}

constexpr size_t maxSize = INT_MAX;

// One formatting step: true when done (formatted, or the buffer broke).
bool formatStep(PQExpBuffer buffer, const char* format, va_list arguments) {
   if (buffer->maxlen <= buffer->len + 16) {
      return !enlargePQExpBuffer(buffer, 32);
   }
   size_t available = buffer->maxlen - buffer->len - 1;
   // vsnprintf uses up its argument list, and a retry needs it from the start.
   va_list copy;
   va_copy(copy, arguments);
   errno = 0;
   int produced = std::vsnprintf(buffer->data + buffer->len, available, format, copy);
   va_end(copy);
   // A result that comes close to filling the space is not accepted: with 255 available, 253
   // characters pass and 254 go to the doubling below.
   if (produced >= 0 && static_cast<size_t>(produced) + 1 < available) {
      buffer->len += static_cast<size_t>(produced);
      return true;
   }
   if (produced >= 0 && static_cast<size_t>(produced) > available) {
      if (static_cast<size_t>(produced) > maxSize - 2) {
         markBroken(buffer);
         return true;
      }
      return !enlargePQExpBuffer(buffer, static_cast<size_t>(produced) + 2);
   }
   // Also takes a negative return without a clear error as lack of space; other errors would
   // recur, so they break the buffer.
   if (produced >= 0 || errno == 0 || errno == ENOMEM) {
      size_t grow = available * 2 > maxSize ? maxSize : available * 2;
      return !enlargePQExpBuffer(buffer, grow);
   }
   markBroken(buffer);
   return true;
}

void formatInto(PQExpBuffer buffer, const char* format, va_list arguments) {
   if (PQExpBufferBroken(buffer)) return;
   while (!formatStep(buffer, format, arguments)) {
   }
   if (!PQExpBufferBroken(buffer)) buffer->data[buffer->len] = 0;
}

}

void initPQExpBuffer(PQExpBuffer buffer) {
   buffer->data = static_cast<char*>(std::malloc(256));
   if (!buffer->data) {
      buffer->data = brokenData;
      buffer->maxlen = 0;
      buffer->len = 0;
      return;
   }
   buffer->maxlen = 256;
   buffer->len = 0;
   buffer->data[0] = 0;
}

void resetPQExpBuffer(PQExpBuffer buffer) {
   if (!buffer) return;
   if (buffer->maxlen == 0) {
      initPQExpBuffer(buffer);
      return;
   }
   buffer->len = 0;
   buffer->data[0] = 0;
}

void termPQExpBuffer(PQExpBuffer buffer) {
   // Capacity 0 means the data is the static byte, not heap memory.
   if (buffer->maxlen > 0) std::free(buffer->data);
   buffer->data = brokenData;
   buffer->maxlen = 0;
   buffer->len = 0;
}

bool enlargePQExpBuffer(PQExpBuffer buffer, size_t needed) {
   if (PQExpBufferBroken(buffer)) return false;
   // Subtracting avoids overflow in `len + needed`.
   if (needed >= maxSize - buffer->len) {
      markBroken(buffer);
      return false;
   }
   // One extra byte for the terminator: length 200 plus 100 requires 301, so 256 grows to 512.
   size_t required = buffer->len + needed + 1;
   if (required <= buffer->maxlen) return true;
   size_t size = buffer->maxlen;
   while (size < required) size *= 2;
   if (size > maxSize) size = maxSize;
   char* grown = static_cast<char*>(std::realloc(buffer->data, size));
   if (!grown) {
      markBroken(buffer);
      return false;
   }
   buffer->data = grown;
   buffer->maxlen = size;
   return true;
}

void printfPQExpBuffer(PQExpBuffer buffer, const char* format, ...) {
   // The old text is wiped before formatting, so no argument may point into this buffer.
   resetPQExpBuffer(buffer);
   va_list arguments;
   va_start(arguments, format);
   formatInto(buffer, format, arguments);
   va_end(arguments);
}

void appendPQExpBuffer(PQExpBuffer buffer, const char* format, ...) {
   va_list arguments;
   va_start(arguments, format);
   formatInto(buffer, format, arguments);
   va_end(arguments);
}

void appendPQExpBufferStr(PQExpBuffer buffer, const char* text) {
   appendBinaryPQExpBuffer(buffer, text, std::strlen(text));
}

void appendBinaryPQExpBuffer(PQExpBuffer buffer, const char* bytes, size_t count) {
   if (!enlargePQExpBuffer(buffer, count)) return;
   std::memcpy(buffer->data + buffer->len, bytes, count);
   buffer->len += count;
   buffer->data[buffer->len] = 0;
}

void appendPQExpBufferChar(PQExpBuffer buffer, char c) {
   if (!enlargePQExpBuffer(buffer, 1)) return;
   buffer->data[buffer->len++] = c;
   buffer->data[buffer->len] = 0;
}

}
