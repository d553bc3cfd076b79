// The byte-string run time's outputs behind the output table's writer convention: the writer and its
// context travel as the run time's sink state.
#include "rts/runtime/bytea/ByteaValueForms.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/WriterSink.hpp"

#include <cstring>

namespace norda::byteavalueforms {

namespace {

template <void (*output)(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString)>
void writeThrough(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   WriterSink sink{writer, context, allocator};
   // The outputs allocate nothing; a writer without an allocator still gets the null one it was given.
   output(sink.outputAllocator(), &WriterSink::write, &sink, type, *reinterpret_cast<const RuntimeString*>(value));
}

}

void outputText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   writeThrough<&ByteaRuntime::outputBytea>(allocator, writer, context, type, value);
}

void outputPGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   writeThrough<&ByteaRuntime::outputPGBinaryBytea>(allocator, writer, context, type, value);
}

data128_t inputPGBinary(StringAllocator& allocator, const Type&, RuntimeString input) {
   // The wire buffer is reused: a value longer than the inline form is copied.
   if (!input.isInline()) input = allocator.createString(input.data(), input.length(), StringLifetime::Query);
   return data128_t{input.words[0], input.words[1]};
}

RuntimeString castToText(StringAllocator& allocator, const Type& type, RuntimeString value) {
   struct Collected {
      char* bytes = nullptr;
      uint32_t length = 0;
   } text;
   // The output reserves its whole length once, then writes into the reservation.
   auto collect = [](StringAllocator& allocator, void* state, void* token, const char* bytes, uint64_t count) -> void* {
      auto* collected = static_cast<Collected*>(state);
      if (!token && !bytes) {
         if (count > 0x7FFFFFFFu)
            throw RuntimeException(makeSqlstate("54000"), LocalizedString("rts/runtime/ByteaValueForms", "bytes data too large"));
         collected->length = static_cast<uint32_t>(count);
         collected->bytes = count ? allocator.allocate(collected->length, StringLifetime::Query) : nullptr;
         return collected->bytes;
      }
      std::memcpy(token, bytes, count);
      return static_cast<char*>(token) + count;
   };
   ByteaRuntime::outputBytea(allocator, collect, &text, type, value);
   if (text.length <= RuntimeString::maxInlineLength) {
      RuntimeString result = text.length ? RuntimeString(text.bytes, text.length) : RuntimeString();
      if (text.bytes) allocator.deallocate(text.bytes, text.length);
      return result;
   }
   return RuntimeString::view(text.bytes, text.length);
}

}
