// A user-defined function's interface (name, result, arguments, volatility, strictness) apart
// from its language and body: the record, its JSON form and the equality that tells whether two
// interfaces are the same signature.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/FunctionBehavior.hpp"

#include <string>
#include <vector>

namespace norda {

namespace json {
class IO;
}

// A named column of a table-valued argument or result.
struct UDFParameterEntry {
   std::string name;
   Type type;
};

// An argument or the result.
struct UDFParameter {
   // Empty for an unnamed argument.
   std::string name;
   Type type;
   // The argument's default as SQL text; empty when there is none.
   std::string defaultValue;
   // The columns of a table; empty otherwise.
   std::vector<UDFParameterEntry> entries;
};

struct UDFFunctionInterface {
   std::string functionName;
   UDFParameter resultType;
   // In declaration order.
   std::vector<UDFParameter> arguments;
   FunctionBehavior behavior = FunctionBehavior::Volatile;
   bool strict = false;
};

// Signature equality, as CREATE OR REPLACE decides whether a function keeps its signature:
// default values and the function name take no part in it; everything else is compared in order.
bool operator==(const UDFParameterEntry& a, const UDFParameterEntry& b);
bool operator==(const UDFParameter& a, const UDFParameter& b);
bool operator==(const UDFFunctionInterface& a, const UDFFunctionInterface& b);

// One routine per record for both directions (their value forms are in CatalogJSON.hpp). A
// parameter's name and default are written only when not empty and read back as empty when
// absent; reading the vectors appends.
void mapJSON(json::IO& io, UDFParameterEntry& value);
void mapJSON(json::IO& io, UDFParameter& value);
void mapJSON(json::IO& io, UDFFunctionInterface& value);

}
