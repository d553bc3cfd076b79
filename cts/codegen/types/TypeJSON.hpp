// The JSON form of an SQL type shared by plans and the stored catalog: [name, modifiers..., "nullable"].
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/JSONMapping.hpp"

#include <string_view>

namespace norda {

// The JSON name of a type tag: the base name of the even tag, with "-array" for the odd one;
// null above 69.
const char* getTypeName(unsigned tag);
// The tag of a type name; -1 for a name that is none.
int findTypeTag(std::string_view name);

// The name, the first modifier when it is not 0, the second when both are not 0, then
// "nullable" for a nullable type.
void writeTypeJSON(JSONDocWriter& writer, Type type);
// JSONException "type expected" or "unknown type {0}" for a malformed array.
Type readTypeJSON(const JSONNode& node);

namespace json {

template <>
struct ValueIO<Type> {
   static void input(IO& io, Type& value) { value = readTypeJSON(io.current()); }
   static void output(IO& io, const Type& value) { writeTypeJSON(io.getWriter(), value); }
};

}

}
