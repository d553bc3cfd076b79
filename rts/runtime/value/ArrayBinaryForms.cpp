// The binary forms of array values: the PostgreSQL binary array (big-endian header, then every
// element's own binary form behind its byte count), the engine's own form (the value's bytes,
// checked and shared) and the lazy-binary columnar form, which arrays do not have.
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/value/ElementOutput.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/ValueInputTable.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstring>
#include <limits>

namespace norda {

namespace {

// Converts array values between their wire forms and the engine's in-memory layout: dimension
// count, bound and length pairs, element slots, NULL bitmap, then the bytes of variable-size
// elements. Reading the PostgreSQL form validates the header first, then walks the elements with a
// cursor and hands each to its type's own input function. Writing it measures all elements,
// reserves the total at the sink once and then prints the same elements again. The engine's own
// form is only checked on input and written out unchanged, and the columnar entry points throw.
constexpr const char* modulePath = "rts/runtime/ArrayRuntime";
// Also sizes the two stack arrays in readPGBinaryArray, so the dimension count has to be checked
// against it before they are filled.
constexpr int32_t maxDimensions = 10;
// Returned for an input header with zero dimensions, and given to ArrayReader when an array
// without dimensions is written, so that the reader has a well-formed value to look at.
constexpr uint8_t emptyArray[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

[[noreturn]] void invalidRepresentation() {
   throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid array representation"));
}

// Values have 32-bit lengths.
[[noreturn]] void tooLarge() {
   throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "array size exceeds the maximum allowed (4 GiB)"));
}

// Goes through unsigned bytes, since a plain char of 0x80 or more could be sign-extended and spoil
// the higher bits. The bytes 00 00 04 13 give 1043 on a host of either byte order.
uint32_t readWord(const char* at) {
   const auto* bytes = reinterpret_cast<const uint8_t*>(at);
   return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The inverse of readWord: the shifts are 24, 16, 8 and 0, so the highest byte comes first.
void putWord(char* at, uint32_t word) {
   for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(word >> (24 - 8 * i));
}

void writeWord(OutputForward& out, uint32_t word) {
   char bytes[4];
   putWord(bytes, word);
   out.write(bytes, 4);
}

// Writes in host byte order, unlike putWord. The copy through memcpy allows a destination of any
// alignment.
template <typename T>
void store(char* at, T value) {
   std::memcpy(at, &value, sizeof(T));
}

// Scratch memory of the query's region, given back on every way out.
class RegionScratch {
   public:
   RegionScratch(MemoryRegion& memory, uint64_t size) : memory(memory), size(size), bytes(memory.allocateLocked(size, false, false)) {}
   ~RegionScratch() { memory.deallocateLocked(bytes, size); }
   // A copy would give the same memory back a second time in its destructor.
   RegionScratch(const RegionScratch&) = delete;
   RegionScratch& operator=(const RegionScratch&) = delete;
   void* data() const { return bytes; }

   private:
   MemoryRegion& memory;
   uint64_t size;
   void* bytes;
};

// The elements of a PostgreSQL binary array, one after the other.
class ElementCursor {
   public:
   ElementCursor(const char* at, const char* end) : at(at), end(end) {}

   // False for a NULL element; else bytes and length frame the element's binary form.
   bool next(const char*& bytes, uint32_t& length) {
      if (end - at < 4) invalidRepresentation();
      const auto count = static_cast<int32_t>(readWord(at));
      at += 4;
      // -1 has to be told apart before the test for negative counts, which refuses -2 and below.
      if (count == -1) return false;
      if (count < 0) throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid array entry length"));
      if (static_cast<uint64_t>(count) > static_cast<uint64_t>(end - at)) invalidRepresentation();
      bytes = at;
      length = static_cast<uint32_t>(count);
      at += count;
      return true;
   }

   // Called once all elements are read, so that bytes left over after the last one are refused and
   // not silently dropped.
   void expectEnd() const {
      if (at != end) invalidRepresentation();
   }

   private:
   const char* at;
   const char* end;
};

// Whether an array's element oid names its element type. A string without a length is text and also
// unbounded varchar, which drivers send as varchar[] (oid 1015, elements 1043) in the same binary form.
bool namesElementType(uint32_t oid, const Type& elementType) {
   constexpr uint32_t text = 25, varchar = 1043;
   const uint32_t own = elementType.getPGType().oid;
   return oid == own || (own == text && oid == varchar);
}

RuntimeString readPGBinaryArray(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length) {
   // The fixed header is three words: the number of dimensions, the flags and the element oid.
   if (length < 12) invalidRepresentation();
   const auto n = static_cast<int32_t>(readWord(bytes));
   if (n < 0) throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid number of dimensions: {0}", n));
   if (n > maxDimensions)
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString(modulePath, "number of array dimensions ({0}) exceeds the maximum allowed ({1})", n, maxDimensions));
   // The flags may be 0 or 1 but are not used further; which elements are NULL is told by their
   // counts alone.
   if (readWord(bytes + 4) > 1) throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid array flags"));
   const Type elementType = elementTypeOf(arrayType);
   if (!namesElementType(readWord(bytes + 8), elementType))
      throw RuntimeException(makeSqlstate("42804"), LocalizedString(modulePath, "wrong element type"));
   if (n == 0) return RuntimeString(reinterpret_cast<const char*>(emptyArray), sizeof emptyArray);
   const char* end = bytes + length;
   const char* at = bytes + 12;
   // Each dimension takes two words. Checking all of them here lets the loop below read without a
   // test of its own.
   if (static_cast<uint64_t>(end - at) < 8 * uint64_t(n)) invalidRepresentation();

   int32_t lowerBounds[maxDimensions];
   uint32_t lengths[maxDimensions];
   uint64_t count = 1;
   bool tooMany = false;
   for (int32_t d = 0; d < n; ++d, at += 8) {
      lengths[d] = readWord(at);
      lowerBounds[d] = static_cast<int32_t>(readWord(at + 4));
      // The last subscript must fit 32 bits: lower bound 2147483647 with length 1 passes, with
      // length 2 it would end at 2147483648 and is refused. An empty dimension has no last
      // subscript and is skipped.
      if (lengths[d] && int64_t{lowerBounds[d]} + lengths[d] - 1 > std::numeric_limits<int32_t>::max())
         throw RuntimeException(makeSqlstate("22003"), LocalizedString(modulePath, "integer out of range"));
      // The flag is kept across dimensions because a wrapped product can look harmless: lengths
      // 2^31, 2^31 and 4 multiply to 2^64, which wraps to 0 and would pass for an empty array.
      tooMany |= __builtin_mul_overflow(count, uint64_t{lengths[d]}, &count);
   }
   if (tooMany || count > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid array"));
   // Every element takes at least its 4-byte count, so a header promising more elements than
   // that is refused before the value is allocated for them.
   if (count > static_cast<uint64_t>(end - at) / 4) invalidRepresentation();

   // Looked up only when there are elements, so an empty array is accepted even if its element
   // type has no binary input.
   const InputFunction input = count ? findPGBinaryInput(elementType.getTag()) : nullptr;
   if (count && !input)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "arrays of type tag {0} have no binary input", unsigned{elementType.getTagCode()}));
   const bool isText = elementType.getBasicType() == BasicType::Varlen;
   const uint32_t slot = getCompactWidth(elementType);
   // The layout in 64 bits, where these sums can't overflow. Three text elements in one dimension:
   // the header ends at 12, three 4-byte slots put the bitmap at 24, and its single byte makes
   // fixedPart 25.
   const uint64_t header = 4 + 8 * uint64_t(n);
   const uint64_t bitmap = header + count * slot;
   const uint64_t fixedPart = bitmap + (count + 7) / 8;
   // The order within a dimension changes here: the wire has length then lower bound, the engine's
   // form has lower bound then length.
   auto writeHeader = [&](char* value) {
      store(value, static_cast<uint32_t>(n));
      for (int32_t d = 0; d < n; ++d) {
         store(value + 4 + 8 * d, lowerBounds[d]);
         store(value + 8 + 8 * d, lengths[d]);
      }
   };
   // If the view holds its bytes inline, it no longer needs the buffer, which is given back at
   // once; otherwise the result keeps pointing into it.
   auto finish = [&](char* value, uint64_t total) {
      RuntimeString result = RuntimeString::view(value, static_cast<uint32_t>(total));
      if (result.isInline()) allocator.deallocate(value, static_cast<uint32_t>(total));
      return result;
   };
   ElementCursor elements(at, end);

   if (!isText) {
      if (fixedPart > std::numeric_limits<uint32_t>::max()) tooLarge();
      char* value = allocator.allocate(static_cast<uint32_t>(fixedPart), StringLifetime::Query);
      // The bitmap bits are only ever switched on below, so they must start at zero; the slots of
      // NULL elements keep this zero too.
      std::memset(value, 0, fixedPart);
      try {
         writeHeader(value);
         for (uint64_t e = 0; e < count; ++e) {
            const char* element;
            uint32_t elementLength;
            if (!elements.next(element, elementLength)) {
               // Bits count from the lowest of each byte: element 9 sets bit 1 of the second byte.
               value[bitmap + e / 8] |= static_cast<char>(1u << (e % 8));
               continue;
            }
            const data128_t word = input(allocator, elementType, RuntimeString::view(element, elementLength));
            std::memcpy(value + header + e * slot, &word, slot);
         }
         elements.expectEnd();
      } catch (...) {
         // An element's input function, the cursor or the end check may throw after the value was
         // allocated. The variable-size path needs no such handler, since its checks and
         // conversions all come before its allocation.
         allocator.deallocate(value, static_cast<uint32_t>(fixedPart));
         throw;
      }
      return finish(value, fixedPart);
   }

   // Variable-size elements: read first, so that the value is allocated once at its exact size.
   RegionScratch scratch(allocator.getMemory(), 16 * count);
   auto* texts = static_cast<RuntimeString*>(scratch.data());
   uint64_t total = fixedPart;
   for (uint64_t e = 0; e < count; ++e) {
      const char* element;
      uint32_t elementLength;
      if (!elements.next(element, elementLength)) {
         texts[e] = RuntimeString::nullMarker();
         continue;
      }
      const data128_t word = input(allocator, elementType, RuntimeString::view(element, elementLength));
      // The input function returns a string as its 16-byte representation, which is why the
      // scratch holds 16 bytes per element.
      std::memcpy(static_cast<void*>(&texts[e]), &word, sizeof word);
      total += texts[e].length();
   }
   elements.expectEnd();
   // Can be tested only now, as the converted lengths, not the wire's byte counts, make up the
   // total.
   if (total > std::numeric_limits<uint32_t>::max()) tooLarge();
   char* value = allocator.allocate(static_cast<uint32_t>(total), StringLifetime::Query);
   std::memset(value, 0, total);
   writeHeader(value);
   uint64_t offset = fixedPart;
   for (uint64_t e = 0; e < count; ++e) {
      if (texts[e].isNullMarker()) {
         value[bitmap + e / 8] |= static_cast<char>(1u << (e % 8));
      } else if (texts[e].length()) {
         std::memcpy(value + offset, texts[e].data(), texts[e].length());
         offset += texts[e].length();
      }
      // Each slot stores where its element ends, and NULL or empty elements repeat the previous
      // end. For "ab", NULL, "c" with fixedPart 25 the slots are 27, 27, 28, and 28 is the total.
      store(value + header + 4 * e, static_cast<uint32_t>(offset));
   }
   return finish(value, total);
}

// An element's writer that turns the element's reservation into its 4-byte count and passes its
// bytes on to the sink.
char* forwardElement(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   auto& out = *static_cast<OutputForward*>(context);
   if (!destination && !bytes) {
      writeWord(out, static_cast<uint32_t>(count));
      return static_cast<char*>(context);
   }
   out.write(bytes, count);
   return destination;
}

// 4 + 8n bytes at least; fixed-size elements fill the value exactly, variable-size ones end at the
// last slot, their end offsets rising from the end of the bitmap.
bool isEngineArray(const Type& arrayType, const char* bytes, uint32_t length) {
   if (length < 4) return false;
   const uint64_t n = ArrayReader::load<uint32_t>(bytes);
   const uint64_t header = 4 + 8 * n;
   if (length < header) return false;
   uint64_t count = 1;
   for (uint64_t d = 0; d < n; ++d)
      if (__builtin_mul_overflow(count, uint64_t{ArrayReader::load<uint32_t>(bytes + 8 + 8 * d)}, &count)) return false;
   const Type elementType = elementTypeOf(arrayType);
   const uint64_t slot = getCompactWidth(elementType);
   // Dividing the remaining bytes, instead of multiplying count by slot, keeps a huge count from
   // overflowing; past this test the sum for fixedPart is small enough for 64 bits.
   if (count > (length - header) / (slot ? slot : 1)) return false;
   const uint64_t fixedPart = header + count * slot + (count + 7) / 8;
   if (elementType.getBasicType() != BasicType::Varlen || !count) return length == fixedPart;
   // The first element starts where the bitmap ends. With fixedPart 25 and length 28, the ends 27,
   // 27, 28 pass, while 27, 26, 28 fail at the second.
   uint64_t previous = fixedPart;
   for (uint64_t e = 0; e < count; ++e) {
      const uint32_t end = ArrayReader::load<uint32_t>(bytes + header + 4 * e);
      if (end < previous || end > length) return false;
      previous = end;
   }
   return previous == length;
}

// Being noreturn, it lets the two input functions below consist of this call without returning a
// value.
[[noreturn]] void noLazyBinaryForm() {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "LazyBinaryColumnarSerDe does not recognize array data type"));
}

}

RuntimeString ArrayRuntime::inputPGBinaryArray(StringAllocator& allocator, const Type& arrayType, RuntimeString bytes) {
   return readPGBinaryArray(allocator, arrayType, bytes.data(), bytes.length());
}

RuntimeString ArrayRuntime::inputPGBinaryArrayRaw(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length) {
   return readPGBinaryArray(allocator, arrayType, bytes, length);
}

void ArrayRuntime::outputPGBinaryArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type& arrayType,
   RuntimeString array) {
   const Type elementType = elementTypeOf(arrayType);
   const uint32_t n = array.length() ? ArrayReader::load<uint32_t>(array.data()) : 0;
   // With no dimensions the reader sees emptyArray, but count and the dimension count written out
   // are both 0, so nothing of it reaches the sink.
   const ArrayReader reader(n ? array : RuntimeString(reinterpret_cast<const char*>(emptyArray), sizeof emptyArray), elementType);
   const uint64_t count = n ? reader.count : 0;
   const OutputFunction output = count ? findValueOutput(elementType.getTag(), ValueOutputFormat::PGBinary) : nullptr;
   // Checked before anything is reserved, so the sink never holds a partial value.
   if (count && !output)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "arrays of type tag {0} have no binary output", unsigned{elementType.getTagCode()}));
   // First pass: a count word per element, plus the bytes of those not NULL. The second pass must
   // print exactly the same bytes, as the sink is told the total beforehand. For the int4 array
   // {7,NULL} that is 20 + 8 + 4 = 32.
   OutputMeasure measure;
   for (uint64_t e = 0; e < count; ++e) {
      measure.length += 4;
      if (reader.isNull(e)) continue;
      reader.printElement(e, &allocator, &OutputMeasure::write, &measure, output);
   }
   OutputForward out{allocator, sink, state, sink(allocator, state, nullptr, nullptr, 12 + 8 * uint64_t{n} + measure.length)};
   writeWord(out, n);
   // The flags word is 0 even when there are NULL elements; those are marked by their counts.
   writeWord(out, 0);
   writeWord(out, elementType.getPGType().oid);
   for (uint32_t d = 0; d < n; ++d) {
      writeWord(out, reader.lengthOf(d));
      writeWord(out, static_cast<uint32_t>(reader.lowerBoundOf(d)));
   }
   for (uint64_t e = 0; e < count; ++e) {
      if (reader.isNull(e)) {
         // This is the -1 that ElementCursor::next takes for NULL; no bytes follow it.
         writeWord(out, 0xFFFFFFFFu);
         continue;
      }
      reader.printElement(e, &allocator, &forwardElement, &out, output);
   }
}

// The allocator goes unused: once the check passes, the argument itself is the value.
RuntimeString ArrayRuntime::inputBinaryArray(StringAllocator&, const Type& arrayType, RuntimeString bytes) {
   if (!isEngineArray(arrayType, bytes.data(), bytes.length())) invalidRepresentation();
   return bytes;
}

RuntimeString ArrayRuntime::inputBinaryArrayRaw(StringAllocator&, const Type& arrayType, const char* bytes, uint32_t length) {
   if (!isEngineArray(arrayType, bytes, length)) invalidRepresentation();
   return StringRuntime::borrowBytes(bytes, length);
}

// The value's bytes are already the engine's own form, so neither the type nor the elements are
// looked at.
void ArrayRuntime::outputBinaryArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, RuntimeString array) {
   writeOutput(allocator, sink, state, array.data(), array.length());
}

RuntimeString ArrayRuntime::inputHiveBinaryArray(StringAllocator&, const Type&, RuntimeString) { noLazyBinaryForm(); }

RuntimeString ArrayRuntime::inputHiveBinaryArrayRaw(StringAllocator&, const Type&, const char*, uint32_t) { noLazyBinaryForm(); }

void ArrayRuntime::outputHiveBinaryArray(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString) { noLazyBinaryForm(); }

// Accepts one dimension with lower bound 0 and no NULL bit set, so that first to end is a gapless
// run of elements. Bytes must hold a well-formed value and slotSize its element width. Three
// doubles give 12 + 3 * 8, so first is at 12 and end at 36. On false, first and end are left
// untouched.
bool ArrayRuntime::qualifiesAsVector(const char* bytes, uint32_t, uint32_t slotSize, const char*& first, const char*& end) {
   if (ArrayReader::load<uint32_t>(bytes) != 1 || ArrayReader::load<int32_t>(bytes + 4) != 0) return false;
   const uint32_t count = ArrayReader::load<uint32_t>(bytes + 8);
   const char* nulls = bytes + 12 + uint64_t{count} * slotSize;
   for (uint32_t i = 0; i < (count + 7) / 8; ++i)
      if (nulls[i]) return false;
   first = bytes + 12;
   end = nulls;
   return true;
}

}
