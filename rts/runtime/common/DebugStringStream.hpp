// The text of the result rows one worker of a debug execution target produced, kept until the pipeline ends
// and then written to standard error, so that the rows of different workers never interleave.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string>

namespace norda {

class StringAllocator;

class [[gnu::visibility("default")]] DebugStringStream {
   public:
   // Called by generated code: a new empty stream, and its release (null does nothing).
   static DebugStringStream* create();
   static void destroy(DebugStringStream* stream) noexcept;
   // Writes the text kept so far to standard error and flushes; the stream is empty afterwards.
   static void print(DebugStringStream* stream);

   // The output writer (OutputWriter) through which a type's text output function appends a non-NULL value
   // to the stream given as the context; generated code passes the writer's bound address.
   static char* debugOutput(StringAllocator* allocator, void* stream, char* destination, const char* bytes, uint64_t count);
   // Writes the text and a line end to standard error at once, and flushes.
   static void printLine(RuntimeString text);

   const std::string& getText() const { return text; }

   private:
   // The separators and NULL's text are written by the run-time functions of debug printing.
   friend class RuntimeFunctions;
   std::string text;
};

}
