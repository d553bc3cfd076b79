// The script parser's side of the generated GLR parser: a syntax error, an ambiguity or an exhausted
// stack ends the parse with 42601 and the parser's message; scripts have no error recovery.
#include "cts/script/ScriptGrammar.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::scriptparser {

void ScriptParser::error(const location_type&, const std::string& message) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString::fromText(std::string(message)));
}

}
