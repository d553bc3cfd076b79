// The argument list written in DROP FUNCTION, held against the signature of the function its name found.
#pragma once

#include "cts/infra/UDFFunctionInterface.hpp"

#include <string>
#include <vector>

namespace norda {

namespace sqlparser {
struct Node;
}
class SemanticAnalysis;

// The function's name and the argument types as written, unquoted, "s.f(text,bytea)"; "f()" when no list is written.
std::string writtenSignatureOf(const sqlparser::Node& drop);
// The same as a skipped drop names it: the types of the SQL keywords by their qualified catalog names,
// "f(pg_catalog.int4,text[])", modifiers left out.
std::string skippedSignatureOf(const sqlparser::Node& drop);
// Whether the statement writes an argument list (also an empty one) that the found function's arguments do not
// match; never when no list is written. Type modifiers and NOT NULL play no part, as a function is known by its
// argument types alone.
bool mismatchesSignature(SemanticAnalysis& analysis, const sqlparser::Node& drop, const std::vector<UDFParameter>& declared);

}
