// The argument list written in DROP FUNCTION, held against the signature of the function its name found.
#pragma once

#include "cts/infra/UDFFunctionInterface.hpp"

#include <optional>
#include <string>
#include <vector>

namespace norda {

namespace sqlparser {
struct Node;
}
class SemanticAnalysis;

// When the statement writes an argument list (also an empty one) that the found function's arguments do not
// match, the signature as written, "f(text)", for the refusal; nothing when no list is written or it matches.
// Type modifiers and NOT NULL play no part, as a function is known by its argument types alone.
// The function's name and the argument types as written, unquoted, "s.f(text,bytea)"; "f()" when no list is written.
std::string writtenSignatureOf(const sqlparser::Node& drop);
std::optional<std::string> findSignatureMismatch(SemanticAnalysis& analysis, const sqlparser::Node& drop,
   const std::vector<UDFParameter>& declared);

}
