// Lenient reading of CityJSON values with every position checked: a member that is missing and an
// array position past the end read as null, and malformed data raises DataError or the JSON
// library's own error, which the reader's and the writer's operations turn into their failure status.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace urbanform {

using Json = nlohmann::json;

/// Data that the plug-in refuses: a crafted or damaged file, or a value it cannot write.
class DataError : public std::runtime_error {
   public:
   using std::runtime_error::runtime_error;
};

struct Vertex {
   double x;
   double y;
   double z;
};

/// The deepest nesting of arrays and objects a read document may have; deeper files are refused
/// before anything walks them.
inline constexpr int maximumNestingDepth = 256;

/// Parses a whole stream strictly, refusing documents nested deeper than maximumNestingDepth.
Json parseDocument(std::istream& input);

/// The member of an object, or null when missing or when the value is null.
const Json& memberOrNull(const Json& value, const char* name);
/// The entry of an array at a position, or null when past the end, negative or the value is null.
const Json& entryOrNull(const Json& value, std::int64_t position);
/// 0 for null, the entries of an array or object, 1 for any other value.
std::size_t memberCount(const Json& value);
/// An index from a number (a real truncated toward zero, an integer's low 32 bits) or a Boolean.
std::int32_t indexValue(const Json& value);
/// A 64-bit real from a JSON number only.
double realValue(const Json& value);
/// The vertex at an index, refusing indices outside the list.
const Vertex& vertexAt(const std::vector<Vertex>& vertices, const Json& index);
/// Refuses coordinates that are infinite or not a number.
void requireFinite(const Vertex& vertex, const char* what);

/// Calls visit for every entry of an array, every member value of an object in member-name order,
/// a scalar once, and nothing for null.
template <typename Visit>
void forEachValue(const Json& value, Visit&& visit) {
   if (value.is_null()) return;
   if (value.is_array() || value.is_object()) {
      for (const Json& entry : value) visit(entry);
      return;
   }
   visit(value);
}

}  // namespace urbanform
