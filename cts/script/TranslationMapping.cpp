// Chooses the translator class of a script statement by the statement's kind.
#include "cts/script/TranslationMapping.hpp"

#include "cts/script/StatementTranslator.hpp"
#include "infra/util/RuntimeException.hpp"

#include <string>

namespace norda::codegen::script {

namespace {

constexpr const char* modulePath = "norda/cts/script/TranslationMapping";

}

TranslationMapping::~TranslationMapping() = default;

void TranslationMapping::installAsScriptTranslationMapping() {
   ScriptTranslationMapping::installMaker([]() -> std::unique_ptr<ScriptTranslationMapping> {
      return std::make_unique<TranslationMapping>();
   });
}

std::unique_ptr<StatementTranslator> TranslationMapping::createStatementTranslator(
   const norda::script::Statement& statement, TranslationContext& context, Pipeline& pipeline) const {
   using norda::script::Statement;
   const uint32_t kind = statement.getKind();
   if (kind == Statement::ControlKind) return std::make_unique<StatementTranslator::Control>(statement, context);
   if (kind >= Statement::YieldKind && kind <= Statement::SQLKind)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "Script statements of kind {0} cannot be compiled yet.", std::to_string(kind)));
   // Block is the translator of kind 0 and of every kind without a class of its own; only a block
   // statement can be translated as one.
   auto* block = dynamic_cast<const Statement::Block*>(&statement);
   if (!block)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "Script statement of kind {0} is not a block.", std::to_string(kind)));
   return std::make_unique<StatementTranslator::Block>(*block, context, pipeline);
}

}
