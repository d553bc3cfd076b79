// Output and hashing of string values.
#include "rts/runtime/StringRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/Collator.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"

namespace norda {

void StringRuntime::outputString(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   auto* text = reinterpret_cast<const RuntimeString*>(value);
   char* position = writer(allocator, context, nullptr, nullptr, 0);
   writer(allocator, context, position, text->data(), text->length());
}

uint64_t StringRuntime::hashStringWithCollation(RuntimeString text, uint64_t seed, const Collator* collator) {
   if (collator && collator->strength != Collator::byteWiseStrength)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString("norda/rts/runtime/StringRuntime", "hashing under the collation {0} is not supported", collator->name));
   return RuntimeFunctions::hash64(text.data(), text.length(), seed);
}

}
