// LIKE against a pattern known when the query is compiled: by the pattern's shape an equality, a prefix, suffix
// or containment test, an ordered search of its literal pieces, or the general matcher.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"

#include <string_view>

namespace norda::codegen::stringfunctions {

// Whether the pattern means the same with the escape as without any: the escape is empty, or one byte that the
// pattern does not hold. A longer escape is an error the general matcher raises.
bool readsWithoutEscape(std::string_view pattern, std::string_view escape);
// The truth (a UInt1 raw value) of the text, which is not NULL, matching the pattern without escape byte.
ir::IRValue emitLikeMatch(CodeGen& codegen, values::RawValue text, std::string_view pattern);

}
