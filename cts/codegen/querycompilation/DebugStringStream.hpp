// The text of the result rows one worker of a debug execution target produced, kept until the pipeline ends
// and then written to standard error, so that the rows of different workers never interleave.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>
#include <string>

namespace norda {

class [[gnu::visibility("default")]] DebugStringStream {
   public:
   // Called by generated code: a new empty stream, and its release (null does nothing).
   static DebugStringStream* create();
   static void destroy(DebugStringStream* stream) noexcept;
   // Writes the text kept so far to standard error and flushes; the stream is empty afterwards.
   static void print(DebugStringStream* stream);

   // Append the text form of a non-NULL value: a value of up to 64 bits as its word (zero-extended, a
   // double by its bits), and a string or a 128-bit value as its 16 bytes.
   static void printWord(DebugStringStream* stream, const Type* type, uint64_t word);
   static void printWide(DebugStringStream* stream, const Type* type, data128_t value);
   static void printNull(DebugStringStream* stream);
   static void printSpace(DebugStringStream* stream);
   static void printNewline(DebugStringStream* stream);
   // Writes the text and a line end to standard error at once, and flushes.
   static void printLine(RuntimeString text);

   const std::string& getText() const { return text; }

   private:
   std::string text;
};

}
