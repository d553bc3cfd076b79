// Where a symbol of the script grammar stands in the script text. The GLR parser keeps locations in
// unions, so the type is trivial; it converts to the parse tree's span for the nodes the actions build.
#pragma once

#include "cts/parser/ParseTree.hpp"

namespace norda::scriptparser {

struct ScriptLocation {
   const char* begin;
   const char* end;

   operator sqlparser::SourceSpan() const { return {begin, end}; }
};

}
