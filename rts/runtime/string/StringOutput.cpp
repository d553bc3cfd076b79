// The output writers that build a string value in a 16-byte slot from what an output function writes, the
// finishing of that slot, the writer of a character(1) value's code point, and the unknown type's input and output.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/RuntimeFunctions";

// The slot while it is written: the length in the low 32 bits of its first word; a long string's lifetime in byte 4
// and its buffer in the second word, a short one's bytes from byte 4 on.
char* writeIntoSlot(StringAllocator* allocator, void* target, char* cursor, const char* data, uint64_t length, StringLifetime lifetime) {
   auto* slot = static_cast<unsigned char*>(target);
   // A call with neither cursor nor data opens the value: its length is the total to come, and the
   // result is where the first piece goes. Later calls append a piece and return the new cursor.
   // The pieces must add up to the announced length, because finishing reads the length from the
   // slot and not from the cursor.
   if (!cursor && !data) {
      // Checked on the 64-bit length, before the cast to 32 bits could cut it down to one that
      // passes.
      if (length > RuntimeString::maxLength) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
      const auto size = static_cast<uint32_t>(length);
      std::memcpy(slot, &size, 4);
      // A short text is written straight into the slot, so the allocator is not used.
      if (size <= RuntimeString::maxInlineLength) return reinterpret_cast<char*>(slot + 4);
      char* buffer = allocator->allocate(size, lifetime);
      slot[4] = static_cast<unsigned char>(lifetime);
      std::memcpy(slot + 8, &buffer, sizeof buffer);
      return buffer;
   }
   // An empty piece may come with a null pointer, which memcpy does not accept even for zero
   // bytes.
   if (length) std::memcpy(cursor, data, length);
   return cursor + length;
}

}

char* RuntimeFunctions::stringOutput(StringAllocator* allocator, void* target, char* cursor, const char* data, uint64_t length) {
   return writeIntoSlot(allocator, target, cursor, data, length, StringLifetime::Query);
}

char* RuntimeFunctions::stringOutputTransient(StringAllocator* allocator, void* target, char* cursor, const char* data, uint64_t length) {
   return writeIntoSlot(allocator, target, cursor, data, length, StringLifetime::Temporary);
}

// Either writer's slot is finished by the same stringOutputFinish, which finds the lifetime in the
// slot.
OutputWriter RuntimeFunctions::getStringOutput(bool transient) { return transient ? &stringOutputTransient : &stringOutput; }

// A long result is a view of the buffer the writer filled, not a copy, so it is valid only as long
// as that buffer. A short one is built from the bytes in the slot.
RuntimeString RuntimeFunctions::stringOutputFinish(void* target) {
   const auto* slot = static_cast<const unsigned char*>(target);
   uint32_t length;
   std::memcpy(&length, slot, 4);
   if (length <= RuntimeString::maxInlineLength) return length ? RuntimeString(reinterpret_cast<const char*>(slot + 4), length) : RuntimeString();
   const char* buffer;
   std::memcpy(&buffer, slot + 8, sizeof buffer);
   RuntimeString result = RuntimeString::view(buffer, length);
   // The view is made from pointer and length alone, so the temporary lifetime has to be added to
   // the value here.
   if (slot[4] == static_cast<unsigned char>(StringLifetime::Temporary)) result.words[1] |= RuntimeString::temporaryBit;
   return result;
}

RuntimeString RuntimeFunctions::stringOutputFinishPadded(void* target) { return StringRuntime::trimString(stringOutputFinish(target)); }

// The limit applies to the finished value, so the slot must first take the output at its full
// length.
RuntimeString RuntimeFunctions::stringOutputFinishAndTruncate(void* target, uint32_t limit, bool trimBlanks) {
   return StringRuntime::limitString(stringOutputFinish(target), limit, trimBlanks);
}

// The target is a 32-bit code point and the cursor only a marker: while it equals target no piece
// has come yet. The first piece moves it on by one and later pieces are ignored, so the character
// must be whole in the first.
char* RuntimeFunctions::char1Output(StringAllocator*, void* target, char* cursor, const char* data, uint64_t length) {
   auto* word = static_cast<uint32_t*>(target);
   if (!cursor && !data) {
      *word = 0;
      return static_cast<char*>(target);
   }
   if (cursor != static_cast<char*>(target)) return cursor;
   uint32_t codePoint = 0;
   if (length) {
      const auto lead = static_cast<unsigned char>(data[0]);
      const unsigned sequence = lead < 0x80 ? 1 : std::max(1, __builtin_clz(~(static_cast<unsigned>(lead) << 24)));
      // A sequence longer than the piece leaves the code point 0. The bytes C3 A9 have a sequence
      // of 2 and give 0xE9.
      if (sequence <= length) codePoint = sequence == 1 ? lead : utf8::decodeSequence(reinterpret_cast<const unsigned char*>(data), lead, sequence);
   }
   *word = codePoint;
   return cursor + 1;
}

// Returns the cursor as it came, so the opening call gives back null.
char* RuntimeFunctions::ignoreOutput(StringAllocator*, void*, char* cursor, const char*, uint64_t) { return cursor; }

uint8_t RuntimeFunctions::inputUnknown(StringAllocator&, const Type&, RuntimeString) { return 0; }

// The value itself is not looked at: inputUnknown stores 0 for every text, so there is nothing to
// print but a placeholder.
void RuntimeFunctions::outputUnknown(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t) {
   writeValueOutput(allocator, writer, context, "?", 1);
}

}
