/*
 * Parses a JSON text from a stream and gives checked access to the values in it. The whole text is
 * read first and scanned for its nesting depth, and only then parsed. Lookups by name or position
 * answer a shared null value for what is absent, while a value of the wrong type raises a
 * DataError. Vertex lookup builds on the index conversion, which turns JSON numbers and booleans
 * into 32-bit positions.
 */
#include "plugins/urbanform/JsonAccess.h"

#include <cmath>
#include <istream>
#include <iterator>

namespace urbanform {

namespace {

// Lookups return references to this object, so it must outlive every call.
const Json nullValue;

[[noreturn]] void typeError(const std::string& expected, const Json& value) {
   throw DataError("type must be " + expected + ", but is " + value.type_name());
}

}  // namespace

/// Refuses a text nested deeper than maximumNestingDepth before the parser builds anything of it.
void checkNestingDepth(const std::string& text) {
   int depth = 0;
   bool inString = false;
   bool escaped = false;
   // Brackets inside strings do not count. An escaped character is skipped, so in "a\"[" the inner
   // quote does not end the string and the bracket adds no depth.
   for (char c : text) {
      if (inString) {
         if (escaped) {
            escaped = false;
         } else if (c == '\\') {
            escaped = true;
         } else if (c == '"') {
            inString = false;
         }
      } else if (c == '"') {
         inString = true;
      } else if (c == '[' || c == '{') {
         if (++depth > maximumNestingDepth)
            throw DataError("The document is nested deeper than " + std::to_string(maximumNestingDepth) + " levels");
      } else if (c == ']' || c == '}') {
         // Surplus closing brackets may take the depth below zero; the parser rejects such a text
         // afterwards.
         --depth;
      }
   }
}

Json parseDocument(std::istream& input) {
   std::string text(std::istreambuf_iterator<char>(input), {});
   if (input.bad()) throw DataError("The file could not be read");
   checkNestingDepth(text);
   return Json::parse(text);
}

// Null in gives null out, so lookups can be chained without testing each step. The result refers
// into the given value.
const Json& memberOrNull(const Json& value, const char* name) {
   if (value.is_null()) return nullValue;
   if (!value.is_object())
      throw DataError(std::string("cannot use operator[] with a string argument with ") + value.type_name());
   auto found = value.find(name);
   return found == value.end() ? nullValue : *found;
}

const Json& entryOrNull(const Json& value, std::int64_t position) {
   if (value.is_null()) return nullValue;
   if (!value.is_array())
      throw DataError(std::string("cannot use operator[] with a numeric argument with ") + value.type_name());
   if (position < 0 || static_cast<std::uint64_t>(position) >= value.size()) return nullValue;
   return value[static_cast<std::size_t>(position)];
}

std::size_t memberCount(const Json& value) {
   if (value.is_null()) return 0;
   if (value.is_array() || value.is_object()) return value.size();
   return 1;
}

std::int32_t indexValue(const Json& value) {
   if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
   // Integers keep their low 32 bits: -1 stays -1, and 4294967295 also becomes -1.
   if (value.is_number_integer() || value.is_number_unsigned())
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
   if (value.is_number_float()) {
      // Truncates toward zero, so 2.9 becomes 2 and -0.5 becomes 0. The negated test also refuses
      // NaN.
      double real = value.get<double>();
      // Beyond the 32-bit range a truncated real has no meaning as a position.
      if (!(real > -2147483649.0 && real < 2147483648.0)) throw DataError("Index " + value.dump() + " is out of range");
      return static_cast<std::int32_t>(real);
   }
   typeError("number", value);
}

double realValue(const Json& value) {
   // Unlike indexValue, this refuses booleans.
   if (!value.is_number()) typeError("number", value);
   return value.get<double>();
}

const Vertex& vertexAt(const std::vector<Vertex>& vertices, const Json& index) {
   std::int32_t position = indexValue(index);
   if (position < 0 || static_cast<std::size_t>(position) >= vertices.size())
      throw DataError("Vertex index " + std::to_string(position) + " lies outside the " +
         std::to_string(vertices.size()) + " vertices of the file");
   return vertices[static_cast<std::size_t>(position)];
}

void requireFinite(const Vertex& vertex, const char* what) {
   if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y) || !std::isfinite(vertex.z))
      throw DataError(std::string(what) + " has a coordinate that is not a finite number");
}

}  // namespace urbanform
