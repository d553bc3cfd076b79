// Writing array values in the brace form, and joining their element texts with a delimiter: the bounds prefix when a lower bound is not 1, nested
// braces per dimension, NULL for missing elements and double quotes where an element's text needs them.
#include "cts/codegen/types/CompactLayout.hpp"
#include "rts/runtime/ArrayRuntime.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/ValueOutputTable.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>
#include <strings.h>

namespace norda {

namespace {

template <typename T>
T load(const char* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

bool isSpecial(char c) {
   return c == '\0' || (c >= '\t' && c <= '\r') || c == ' ' || c == '"' || c == ',' || c == '\\' || c == '{' || c == '}';
}

// An empty text and the word NULL in any case would read back as an empty array or a NULL element.
bool needsQuotes(const char* bytes, uint64_t count) {
   if (!count) return true;
   if (count == 4 && strncasecmp(bytes, "null", 4) == 0) return true;
   for (uint64_t i = 0; i < count; ++i)
      if (isSpecial(bytes[i])) return true;
   return false;
}

uint64_t quotedLength(const char* bytes, uint64_t count) {
   if (!needsQuotes(bytes, count)) return count;
   uint64_t length = count + 2;
   for (uint64_t i = 0; i < count; ++i) length += bytes[i] == '"' || bytes[i] == '\\';
   return length;
}

// The writers handed to element output functions: the reserve call gets a dummy position, since the
// element's bytes go to the array's sink, measured or quoted.
struct Measure {
   uint64_t length = 0;
};

char* measureElement(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   static_cast<Measure*>(context)->length += quotedLength(bytes, count);
   return destination;
}

struct Forward {
   StringAllocator& allocator;
   OutputCallback sink;
   void* state;
   void* token;

   void write(const char* bytes, uint64_t count) { token = sink(allocator, state, token, bytes, count); }
   void write(const char* text) { write(text, std::strlen(text)); }
   void writeNumber(int64_t number) {
      char text[24];
      write(text, std::to_chars(text, text + sizeof text, number).ptr - text);
   }
};

char* forwardElement(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   auto& out = *static_cast<Forward*>(context);
   if (!needsQuotes(bytes, count)) {
      out.write(bytes, count);
      return destination;
   }
   out.write("\"");
   uint64_t run = 0;
   for (uint64_t i = 0; i < count; ++i) {
      if (bytes[i] != '"' && bytes[i] != '\\') continue;
      out.write(bytes + run, i - run);
      out.write("\\");
      run = i;
   }
   out.write(bytes + run, count - run);
   out.write("\"");
   return destination;
}

// The decoded shape of a non-empty value and the word an output function takes for each element.
class ArrayReader {
   public:
   ArrayReader(RuntimeString array, Type elementType)
      : array(array), bytes(this->array.data()), elementType(elementType), slotBytes(getCompactWidth(elementType)) {
      dimensionCount = load<uint32_t>(bytes);
      for (uint32_t d = 0; d < dimensionCount; ++d) count *= lengthOf(d);
      slots = bytes + 4 + 8 * uint64_t{dimensionCount};
      nulls = slots + count * slotBytes;
      strings = nulls + (count + 7) / 8;
   }

   int32_t lowerBoundOf(uint32_t d) const { return load<int32_t>(bytes + 4 + 8 * uint64_t{d}); }
   uint32_t lengthOf(uint32_t d) const { return load<uint32_t>(bytes + 8 + 8 * uint64_t{d}); }
   bool isNull(uint64_t e) const { return static_cast<uint8_t>(nulls[e / 8]) & (1u << (e % 8)); }

   // The number of innermost dimensions that close and reopen before element e (0 < e < count).
   uint32_t wrapsBefore(uint64_t e) const {
      uint32_t wraps = 0;
      uint64_t period = 1;
      for (uint32_t d = dimensionCount - 1; d > 0; --d) {
         period *= lengthOf(d);
         if (!period || e % period) break;
         ++wraps;
      }
      return wraps;
   }

   // Variable-size elements come as a string over the value's bytes, marked temporary when the value is.
   uint64_t wordOf(uint64_t e, RuntimeString& text) const {
      const char* slot = slots + e * slotBytes;
      switch (elementType.getBasicType()) {
         case BasicType::Bool: return load<uint8_t>(slot);
         case BasicType::Int16: return load<uint16_t>(slot);
         case BasicType::UInt32:
         case BasicType::Int32: return load<uint32_t>(slot);
         case BasicType::Varlen: {
            const char* start = e ? bytes + load<uint32_t>(slot - 4) : strings;
            text = StringRuntime::substr(array, start, static_cast<uint32_t>(bytes + load<uint32_t>(slot) - start));
            return reinterpret_cast<uint64_t>(&text);
         }
         case BasicType::Fixed128: return reinterpret_cast<uint64_t>(slot);
         default: return load<uint64_t>(slot);
      }
   }

   RuntimeString array;
   const char* bytes;
   Type elementType;
   uint32_t slotBytes;
   uint32_t dimensionCount = 0;
   uint64_t count = 1;
   const char* slots;
   const char* nulls;
   const char* strings;
};

// The writers of joined element texts: counting, then copying into the result's bytes.
char* countText(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   static_cast<Measure*>(context)->length += count;
   return destination;
}

struct Copy {
   char* at;
};

char* copyText(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   auto& copy = *static_cast<Copy*>(context);
   if (count) std::memcpy(copy.at, bytes, count);
   copy.at += count;
   return destination;
}

// The element type of an array type and its text output; 0A000 for a type without one.
std::pair<Type, OutputFunction> elementOutputOf(const Type& arrayType) {
   const Type elementType(static_cast<TypeTag>(arrayType.getTagCode() - 1), false, arrayType.getFirstModifier(), arrayType.getSecondModifier());
   const OutputFunction output = findValueOutput(elementType.getTag(), ValueOutputFormat::Text);
   if (!output)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("rts/runtime/ArrayRuntime", "arrays of type tag {0} have no text output", unsigned{elementType.getTagCode()}));
   return {elementType, output};
}

uint64_t digitsOf(int64_t number) {
   char text[24];
   return std::to_chars(text, text + sizeof text, number).ptr - text;
}

}

void ArrayRuntime::outputArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type& arrayType, RuntimeString array) {
   if (!array.length() || !load<uint32_t>(array.data())) return writeOutput(allocator, sink, state, "{}", 2);
   // Checked before anything is reserved, so the sink never holds a partial value.
   const auto [elementType, output] = elementOutputOf(arrayType);
   const ArrayReader reader(array, elementType);
   const uint32_t n = reader.dimensionCount;

   bool withBounds = false;
   for (uint32_t d = 0; d < n; ++d) withBounds |= reader.lowerBoundOf(d) != 1;
   uint64_t total = 2 * uint64_t{n};
   if (withBounds) {
      ++total;
      for (uint32_t d = 0; d < n; ++d)
         total += 3 + digitsOf(reader.lowerBoundOf(d)) + digitsOf(int64_t{reader.lowerBoundOf(d)} + reader.lengthOf(d) - 1);
   }
   Measure measure;
   for (uint64_t e = 0; e < reader.count; ++e) {
      if (e) total += 1 + 2 * uint64_t{reader.wrapsBefore(e)};
      if (reader.isNull(e)) {
         total += 4;
         continue;
      }
      RuntimeString text;
      output(&allocator, &measureElement, &measure, elementType, reader.wordOf(e, text));
   }
   total += measure.length;

   Forward out{allocator, sink, state, sink(allocator, state, nullptr, nullptr, total)};
   if (withBounds) {
      for (uint32_t d = 0; d < n; ++d) {
         out.write("[");
         out.writeNumber(reader.lowerBoundOf(d));
         out.write(":");
         out.writeNumber(int64_t{reader.lowerBoundOf(d)} + reader.lengthOf(d) - 1);
         out.write("]");
      }
      out.write("=");
   }
   for (uint32_t d = 0; d < n; ++d) out.write("{");
   for (uint64_t e = 0; e < reader.count; ++e) {
      if (e) {
         const uint32_t wraps = reader.wrapsBefore(e);
         for (uint32_t k = 0; k < wraps; ++k) out.write("}");
         out.write(",");
         for (uint32_t k = 0; k < wraps; ++k) out.write("{");
      }
      if (reader.isNull(e)) {
         out.write("NULL");
         continue;
      }
      RuntimeString text;
      output(&allocator, &forwardElement, &out, elementType, reader.wordOf(e, text));
   }
   for (uint32_t d = 0; d < n; ++d) out.write("}");
}

RuntimeString ArrayRuntime::arrayToString(StringAllocator& allocator, RuntimeString array, RuntimeString delimiter, RuntimeString nullText,
   const Type& arrayType) {
   if (!array.length() || !load<uint32_t>(array.data())) return RuntimeString();
   const auto [elementType, output] = elementOutputOf(arrayType);
   const ArrayReader reader(array, elementType);
   // Runs over the contributed items: NULL elements only when the NULL text is not empty.
   auto walk = [&](OutputWriter writer, void* context, auto&& literal) {
      bool first = true;
      for (uint64_t e = 0; e < reader.count; ++e) {
         const bool isNull = reader.isNull(e);
         if (isNull && !nullText.length()) continue;
         if (!first) literal(delimiter);
         first = false;
         if (isNull) {
            literal(nullText);
            continue;
         }
         RuntimeString text;
         output(&allocator, writer, context, elementType, reader.wordOf(e, text));
      }
   };
   Measure measure;
   walk(&countText, &measure, [&](RuntimeString text) { measure.length += text.length(); });
   if (measure.length > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString("rts/runtime/ArrayRuntime", "string size exceeds the maximum allowed (4 GiB)"));
   if (!measure.length) return RuntimeString();
   const auto length = static_cast<uint32_t>(measure.length);
   char* bytes = allocator.allocate(length, StringLifetime::Query);
   Copy copy{bytes};
   walk(&copyText, &copy, [&](RuntimeString text) {
      std::memcpy(copy.at, text.data(), text.length());
      copy.at += text.length();
   });
   RuntimeString result = RuntimeString::view(bytes, length);
   if (result.isInline()) allocator.deallocate(bytes, length);
   return result;
}

}
