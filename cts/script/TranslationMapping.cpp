// Chooses the translator class of a script statement by the statement's kind.
#include "cts/script/TranslationMapping.hpp"

#include "cts/script/SqlStatementTranslator.hpp"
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
   using T = StatementTranslator;
   const uint32_t kind = statement.getKind();
   switch (kind) {
      case Statement::YieldKind:
         if (auto* yield = dynamic_cast<const Statement::Yield*>(&statement)) return std::make_unique<T::Yield>(*yield, context);
         break;
      case Statement::ReturnKind: return std::make_unique<T::Return>(static_cast<const Statement::Return&>(statement), context);
      case Statement::RollbackKind: return std::make_unique<T::Rollback>(statement, context);
      case Statement::EvaluateExpressionKind:
         return std::make_unique<T::EvaluateExpression>(static_cast<const Statement::EvaluateExpression&>(statement), context);
      case Statement::AppendStringKind: return std::make_unique<T::AppendString>(static_cast<const Statement::AppendString&>(statement), context);
      case Statement::IfKind: return std::make_unique<T::If>(static_cast<const Statement::If&>(statement), context, pipeline);
      case Statement::LoopKind: return std::make_unique<T::Loop>(static_cast<const Statement::Loop&>(statement), context, pipeline);
      case Statement::InitializeVariableKind:
         return std::make_unique<T::InitializeVariable>(static_cast<const Statement::InitializeVariable&>(statement), context);
      case Statement::ControlKind: return std::make_unique<T::Control>(statement, context);
      case Statement::ThrowKind: return std::make_unique<T::Throw>(static_cast<const Statement::Throw&>(statement), context);
      case Statement::SprintfKind: return std::make_unique<T::Sprintf>(static_cast<const Statement::Sprintf&>(statement), context);
      case Statement::DebugPrintKind: return std::make_unique<T::DebugPrint>(static_cast<const Statement::DebugPrint&>(statement), context);
      case Statement::DebugSleepKind: return std::make_unique<T::DebugSleep>(static_cast<const Statement::DebugSleep&>(statement), context);
      case Statement::SQLKind:
         if (auto* sql = dynamic_cast<const Statement::SQL*>(&statement)) return std::make_unique<T::SQL>(*sql, context);
         break;
      case Statement::SelectKind:
         if (auto* select = dynamic_cast<const Statement::Select*>(&statement)) return std::make_unique<T::Select>(*select, context, pipeline);
         break;
      default: break;
   }
   if (kind == Statement::SQLKind || kind == Statement::SelectKind || kind == Statement::YieldKind)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "Script statement of kind {0} is not of its kind's class.", std::to_string(kind)));
   // Block is the translator of kind 0 and of every kind without a class of its own; only a block
   // statement can be translated as one.
   auto* block = dynamic_cast<const Statement::Block*>(&statement);
   if (!block)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "Script statement of kind {0} is not a block.", std::to_string(kind)));
   return std::make_unique<StatementTranslator::Block>(*block, context, pipeline);
}

}
