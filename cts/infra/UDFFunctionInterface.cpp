// The JSON form and the signature equality of user-defined function interfaces.
#include "cts/infra/UDFFunctionInterface.hpp"

#include "cts/infra/CatalogJSON.hpp"

#include <algorithm>

namespace norda {

// Compares signatures and maps interfaces to and from JSON, both by descending from the interface
// through its parameters to their entries. The JSON carries more than equality looks at: the
// function name and the defaults are mapped but not compared.
bool operator==(const UDFParameterEntry& a, const UDFParameterEntry& b) { return a.type == b.type && a.name == b.name; }

// Renaming an argument from a to b makes two interfaces unequal, while changing its default from 1
// to 2 does not.
bool operator==(const UDFParameter& a, const UDFParameter& b) {
   return a.type == b.type && a.name == b.name && std::ranges::equal(a.entries, b.entries);
}

bool operator==(const UDFFunctionInterface& a, const UDFFunctionInterface& b) {
   return a.resultType == b.resultType && a.behavior == b.behavior && a.strict == b.strict &&
      std::ranges::equal(a.arguments, b.arguments);
}

void mapJSON(json::IO& io, UDFParameterEntry& value) {
   io.field("name", value.name);
   io.field("type", value.type);
}

void mapJSON(json::IO& io, UDFParameter& value) {
   json::mapContainerIfNotEmpty(io, "name", value.name);
   io.field("type", value.type);
   json::mapContainerIfNotEmpty(io, "defaultValue", value.defaultValue);
   io.field("entries", value.entries);
}

void mapJSON(json::IO& io, UDFFunctionInterface& value) {
   io.field("functionName", value.functionName);
   io.field("resultType", value.resultType);
   io.field("arguments", value.arguments);
   io.field("behavior", value.behavior);
   io.field("strict", value.strict);
}

}
