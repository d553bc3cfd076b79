// Reserving and finishing strings under construction.
#include "rts/runtime/query/RuntimeStringBuilder.hpp"

#include "infra/util/RuntimeException.hpp"

namespace norda {

// Room beyond the inline length comes from the allocator, and finish chooses the string's form
// anew from the bytes really written: 40 bytes reserved but 5 written give an inline string.
RuntimeStringBuilder::RuntimeStringBuilder(StringAllocator& allocator, uint64_t length, bool unchecked, StringLifetime lifetime)
   : length(static_cast<uint32_t>(length)), lifetime(lifetime) {
   // Tests the 64-bit parameter, as the member keeps only the low 32 bits: 4294967301 would look
   // like 5.
   if (!unchecked && length > RuntimeString::maxLength)
      throw RuntimeException(makeSqlstate("54S01"), LocalizedString("rts/runtime/RuntimeString", "string value too large"));
   if (this->length > RuntimeString::maxInlineLength) heapBytes = allocator.allocate(this->length, lifetime);
}

RuntimeString RuntimeStringBuilder::finish(const char* end) {
   const char* begin = data();
   auto resultLength = static_cast<uint32_t>(end - begin);
   if (resultLength <= RuntimeString::maxInlineLength) return resultLength ? RuntimeString(begin, resultLength) : RuntimeString();
   RuntimeString result = RuntimeString::view(begin, resultLength);
   if (lifetime == StringLifetime::Temporary) result.words[1] |= RuntimeString::temporaryBit;
   return result;
}

}
