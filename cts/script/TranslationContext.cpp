// The translation context of one compiled script.
#include "cts/script/TranslationContext.hpp"

#include "cts/script/StatementTranslator.hpp"
#include "cts/script/TranslationMapping.hpp"

namespace norda::codegen::script {

std::unique_ptr<StatementTranslator> TranslationContext::createStatementTranslator(
   const norda::script::Statement& statement, Pipeline& pipeline) {
   return mapping.createStatementTranslator(statement, *this, pipeline);
}

}
