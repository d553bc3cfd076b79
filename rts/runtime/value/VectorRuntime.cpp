// Reading and writing int2vector and oidvector values in their text and binary forms, and reaching
// their elements.
#include "rts/runtime/value/VectorRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/value/ElementOutput.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"
#include "rts/runtime/query/WriterSink.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace norda {

namespace {

// Parses, prints and indexes vectors, whose values are nothing but packed elements of 2 or 4
// bytes: the element count is the byte length divided by the element size, and the empty vector is
// the empty string. The text inputs all lead to parseVector. The PostgreSQL binary form goes
// through an array value in both directions, with ArrayRuntime reading or writing the array. The
// write functions wrap a writer in a WriterSink and call the output function of the same format.
constexpr const char* modulePath = "rts/runtime/VectorRuntime";

// The kind is decided here and again in elementSizeOf, and the two must agree: parseVector chooses
// the reader by size but passes it this type.
Type elementTypeOf(const Type& type) { return Type(type.getTag() == TypeTag::Int2Vector ? TypeTag::SmallInt : TypeTag::Oid, false); }
uint32_t elementSizeOf(const Type& type) { return type.getTag() == TypeTag::Int2Vector ? 2 : 4; }
// The array type whose PostgreSQL binary form carries the vector.
Type arrayTypeOf(const Type& type) { return Type(static_cast<TypeTag>(elementTypeOf(type).getTagCode() + 1), false); }

// Other white space, such as a carriage return, counts as part of a token and reaches the
// element's text input.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The value of bytes from the allocator, inline when short enough.
RuntimeString finish(StringAllocator& allocator, char* bytes, uint32_t length) {
   // The order matters: an inline view has copied the bytes, so the buffer can be given back,
   // while a longer one refers to the buffer, which then has to stay.
   RuntimeString result = RuntimeString::view(bytes, length);
   if (result.isInline()) allocator.deallocate(bytes, length);
   return result;
}

// Goes over the text twice, first to count the tokens and then to read them into a buffer of
// exactly that size. Both loops must split the text alike, or slot would run past the buffer. As
// an int2vector, "1 2  3" counts 3 tokens and takes 6 bytes.
RuntimeString parseVector(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length) {
   const char* end = bytes + length;
   // Kept in 64 bits so that the size check below sees the true product: a text with a 32-bit
   // length can hold up to 2^31 tokens, which makes 2^33 bytes of oids.
   uint64_t count = 0;
   for (const char* at = bytes; at < end;) {
      while (at < end && isSeparator(*at)) ++at;
      // Separators at the end of the text lead here and must not count as another token.
      if (at == end) break;
      ++count;
      while (at < end && !isSeparator(*at)) ++at;
   }
   // Text that is empty or has only separators ends here, before anything is allocated.
   if (!count) return RuntimeString();
   const Type elementType = elementTypeOf(type);
   const uint32_t size = elementSizeOf(type);
   // Values have 32-bit lengths; a text of many short tokens could make more.
   if (count * size > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "vector size exceeds the maximum allowed (4 GiB)"));
   const auto total = static_cast<uint32_t>(count * size);
   char* value = allocator.allocate(total, StringLifetime::Query);
   std::memset(value, 0, total);
   // The element inputs raise on a bad token; the buffer is given back before the error passes on.
   try {
      char* slot = value;
      for (const char* at = bytes; at < end;) {
         while (at < end && isSeparator(*at)) ++at;
         if (at == end) break;
         const char* token = at;
         while (at < end && !isSeparator(*at)) ++at;
         const auto tokenLength = static_cast<unsigned>(at - token);
         if (size == 2) {
            const int16_t element = NumericRuntime::inputSmallIntRaw(allocator, elementType, token, tokenLength);
            std::memcpy(slot, &element, 2);
         } else {
            const uint32_t element = OidRuntime::inputOidRaw(allocator, elementType, token, tokenLength);
            std::memcpy(slot, &element, 4);
         }
         slot += size;
      }
   } catch (...) {
      allocator.deallocate(value, total);
      throw;
   }
   return finish(allocator, value, total);
}

// Widens without a sign, so a smallint of -1 becomes 65535, the same word that text input stores
// for it. The copy by memcpy puts no demand on the alignment of the address.
uint64_t elementWord(const char* at, uint32_t size) {
   if (size == 2) {
      uint16_t element;
      std::memcpy(&element, at, 2);
      return element;
   }
   uint32_t element;
   std::memcpy(&element, at, 4);
   return element;
}

// The word is the address of a string object and not the string itself; the object must stay alive
// during the output.
const RuntimeString& vectorAt(uint64_t value) { return *reinterpret_cast<const RuntimeString*>(value); }

// Being noreturn, it lets the Hive functions that have a result type end in this call without a
// return statement.
[[noreturn]] void noLazyBinaryForm() {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "LazyBinaryColumnarSerDe does not recognize vector data type"));
}

}

RuntimeString VectorRuntime::inputVector(StringAllocator& allocator, const Type& type, RuntimeString text) {
   return parseVector(allocator, type, text.data(), text.length());
}

// Sets invalid on failure but does not clear it on success, so the caller must initialise it.
// Oversized vectors count as invalid too; exceptions of other kinds pass through.
RuntimeString VectorRuntime::inputVectorMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& invalid) {
   try {
      return parseVector(allocator, type, text.data(), text.length());
   } catch (const RuntimeException&) {
      invalid = true;
      return RuntimeString();
   }
}

RuntimeString VectorRuntime::inputVectorKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text) {
   // Parses with the same checks as inputVector, so a bad token would still raise.
   return parseVector(allocator, type, text.data(), text.length());
}

RuntimeString VectorRuntime::inputVectorRaw(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length) {
   return parseVector(allocator, type, bytes, length);
}

void VectorRuntime::outputVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString vector) {
   const Type elementType = elementTypeOf(type);
   const uint32_t size = elementSizeOf(type);
   const uint32_t count = vector.length() / size;
   const OutputFunction output = findValueOutput(elementType.getTag(), ValueOutputFormat::Text);
   const char* elements = vector.data();
   // The first run only adds up the lengths, because the sink is told the total before any text is
   // written. Both runs must therefore produce the same text.
   OutputMeasure measure;
   for (uint32_t e = 0; e < count; ++e) output(&allocator, &OutputMeasure::write, &measure, elementType, elementWord(elements + e * size, size));
   // The separators are added to the measured length: "1 22 333" has 6 digits and 2 spaces, so 8
   // bytes are reserved. The test of count keeps the unsigned count - 1 from wrapping for an empty
   // vector.
   OutputForward out{allocator, sink, state, sink(allocator, state, nullptr, nullptr, measure.length + (count ? count - 1 : 0))};
   if (!count) out.write("", 0);
   for (uint32_t e = 0; e < count; ++e) {
      if (e) out.write(" ", 1);
      output(&allocator, &OutputForward::forward, &out, elementType, elementWord(elements + e * size, size));
   }
}

void VectorRuntime::writeText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   // Adapts one callback shape to the other: the sink object carries the writer and its context
   // and is itself the state passed to outputVector.
   WriterSink sink{writer, context, allocator};
   outputVector(sink.outputAllocator(), &WriterSink::write, &sink, type, vectorAt(value));
}

void VectorRuntime::writeBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   WriterSink sink{writer, context, allocator};
   outputBinaryVector(sink.outputAllocator(), &WriterSink::write, &sink, type, vectorAt(value));
}

void VectorRuntime::writePGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   WriterSink sink{writer, context, allocator};
   outputPGBinaryVector(sink.outputAllocator(), &WriterSink::write, &sink, type, vectorAt(value));
}

RuntimeString VectorRuntime::inputBinaryVector(StringAllocator&, const Type&, RuntimeString bytes) { return bytes; }

RuntimeString VectorRuntime::inputBinaryVectorRaw(StringAllocator&, const Type&, const char* bytes, uint32_t length) {
   return StringRuntime::borrowBytes(bytes, length);
}

void VectorRuntime::outputBinaryVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, RuntimeString vector) {
   writeOutput(allocator, sink, state, vector.data(), vector.length());
}

RuntimeString VectorRuntime::inputPGBinaryVector(StringAllocator& allocator, const Type& type, RuntimeString bytes) {
   return inputPGBinaryVectorRaw(allocator, type, bytes.data(), bytes.length());
}

RuntimeString VectorRuntime::inputPGBinaryVectorRaw(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length) {
   const RuntimeString array = ArrayRuntime::inputPGBinaryArrayRaw(allocator, arrayTypeOf(type), bytes, length);
   const char* first;
   const char* end;
   // On success first and end delimit the packed elements inside the array value. That value is
   // local and may hold its bytes inline, so the elements are copied out below.
   if (!ArrayRuntime::qualifiesAsVector(array.data(), array.length(), elementSizeOf(type), first, end))
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid binary representation for vector data"));
   const auto total = static_cast<uint32_t>(end - first);
   if (!total) return RuntimeString();
   char* value = allocator.allocate(total, StringLifetime::Query);
   std::memcpy(value, first, total);
   return finish(allocator, value, total);
}

void VectorRuntime::outputPGBinaryVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type,
   RuntimeString vector) {
   // One dimension with lower bound 0 whose slots are the vector's elements, with an all-clear bitmap.
   const uint32_t size = elementSizeOf(type);
   const uint32_t count = vector.length() / size;
   // A 12-byte header, the elements and one bitmap bit for each element, rounded up to whole
   // bytes: three oids take 12 + 12 + 1 = 25 bytes. The zero fill already leaves the bitmap clear,
   // which marks no element as NULL.
   std::string array(12 + uint64_t{count} * size + (count + 7) / 8, '\0');
   const uint32_t header[3] = {1, 0, count};
   std::memcpy(array.data(), header, sizeof header);
   if (count) std::memcpy(array.data() + 12, vector.data(), uint64_t{count} * size);
   // The view borrows the local buffer, so the array must be written out before this call returns.
   ArrayRuntime::outputPGBinaryArray(allocator, sink, state, arrayTypeOf(type),
      RuntimeString::view(array.data(), static_cast<uint32_t>(array.size())));
}

RuntimeString VectorRuntime::inputHiveBinaryVector(StringAllocator&, const Type&, RuntimeString) { noLazyBinaryForm(); }

RuntimeString VectorRuntime::inputHiveBinaryVectorRaw(StringAllocator&, const Type&, const char*, uint32_t) { noLazyBinaryForm(); }

void VectorRuntime::outputHiveBinaryVector(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString) { noLazyBinaryForm(); }

const void* VectorRuntime::accessVector(RuntimeString vector, uint32_t elementSize, uint32_t subscriptCount, const int* subscripts) {
   // Negative subscripts have to be turned away before the cast below, which would make them large
   // positive ones.
   if (subscriptCount != 1 || !vector.length() || subscripts[0] < 0) return nullptr;
   const uint64_t s = static_cast<uint32_t>(subscripts[0]);
   // Computed in 64 bits: with s = 1073741823 and 4-byte elements the product is 2^32, which would
   // wrap to 0 in 32 bits and pass. In a 6-byte int2vector s = 2 gives 6 and is accepted, s = 3
   // gives 8 and is not.
   if ((s + 1) * elementSize > vector.length()) return nullptr;
   // This address points to the vector's own bytes and is good for as long as they are.
   if (!vector.isInline()) return vector.data() + s * elementSize;
   thread_local uint64_t inlineElement;
   // Writes only elementSize bytes, which must be at most 8. The rest of the slot keeps what an
   // earlier access left, so callers must read no more than the element.
   std::memcpy(&inlineElement, vector.data() + s * elementSize, elementSize);
   return &inlineElement;
}

}
