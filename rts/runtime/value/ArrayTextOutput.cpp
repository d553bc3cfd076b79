// Writing array values in the brace form, and joining their element texts with a delimiter: the bounds prefix when a lower bound is not 1, nested
// braces per dimension, NULL for missing elements and double quotes where an element's text needs them.
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/value/ElementOutput.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <strings.h>

namespace norda {

namespace {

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

// An element's output may write its text in several pieces (a char(n) value writes its padding apart):
// the whole text is gathered first, since whether it needs quotes depends on all of it.
char* gatherElement(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   static_cast<std::string*>(context)->append(bytes, count);
   return destination;
}

void writeQuoted(OutputForward& out, const std::string& text) {
   const char* bytes = text.data();
   const uint64_t count = text.size();
   if (!needsQuotes(bytes, count)) {
      out.write(bytes, count);
      return;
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
}

// The writer of joined element texts into the result's bytes, after counting them.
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
   const Type elementType = elementTypeOf(arrayType);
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
   if (!array.length() || !ArrayReader::load<uint32_t>(array.data())) return writeOutput(allocator, sink, state, "{}", 2);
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
   // The text of element e, in a buffer that every element reuses.
   std::string element;
   auto textOf = [&](uint64_t e) -> const std::string& {
      element.clear();
      reader.printElement(e, &allocator, &gatherElement, &element, output);
      return element;
   };
   for (uint64_t e = 0; e < reader.count; ++e) {
      if (e) total += 1 + 2 * uint64_t{reader.wrapsBefore(e)};
      if (reader.isNull(e)) {
         total += 4;
         continue;
      }
      const std::string& text = textOf(e);
      total += quotedLength(text.data(), text.size());
   }

   OutputForward out{allocator, sink, state, sink(allocator, state, nullptr, nullptr, total)};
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
      writeQuoted(out, textOf(e));
   }
   for (uint32_t d = 0; d < n; ++d) out.write("}");
}

RuntimeString ArrayRuntime::arrayToString(StringAllocator& allocator, RuntimeString array, RuntimeString delimiter, RuntimeString nullText,
   const Type& arrayType) {
   if (!array.length() || !ArrayReader::load<uint32_t>(array.data())) return RuntimeString();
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
         reader.printElement(e, &allocator, writer, context, output);
      }
   };
   OutputMeasure measure;
   walk(&OutputMeasure::write, &measure, [&](RuntimeString text) { measure.length += text.length(); });
   // The text is a string like any other, refused before it is built when longer than a string may be.
   if (measure.length > RuntimeString::maxLength)
      throw RuntimeException(makeSqlstate("54S01"), LocalizedString("rts/runtime/ArrayRuntime", "string value too large"));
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
