// Chooses the translator class of a script statement by the statement's kind.
#include "cts/script/TranslationMapping.hpp"

#include "cts/script/SqlStatementTranslator.hpp"
#include "cts/script/StatementTranslator.hpp"
#include "infra/util/RuntimeException.hpp"

#include <string>

namespace norda::codegen::script {

namespace {

// Turns a statement's kind into a new translator object. The kind picks the case, a checked cast
// confirms that the statement really has the class the translator will read, and the translator is
// built on the statement and the shared context. Kinds without a case fall through to the block
// translator, which accepts only block statements. Both mismatches raise XX000 before any
// translator exists.
constexpr const char* modulePath = "norda/cts/script/TranslationMapping";

// A statement reporting a kind but of another class is a fault of the code that built it, refused before its
// translator would read it as that class.
template <class S>
const S& as(const norda::script::Statement& statement) {
   // The pointer form of the cast yields null on a mismatch, which lets the error name the kind
   // instead of raising std::bad_cast.
   if (auto* typed = dynamic_cast<const S*>(&statement)) return *typed;
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "Script statement of kind {0} is not of its kind's class.",
                                                                 std::to_string(statement.getKind())));
}

}

TranslationMapping::~TranslationMapping() = default;

void TranslationMapping::installAsScriptTranslationMapping() {
   // What is installed is a maker, not an object: each call of it returns a fresh mapping that the
   // caller owns.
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
      case Statement::YieldKind: return std::make_unique<T::Yield>(as<Statement::Yield>(statement), context);
      case Statement::ReturnKind: return std::make_unique<T::Return>(as<Statement::Return>(statement), context);
      // Rollback, like Control below, takes the statement as its base class, so no cast checks its
      // class here.
      case Statement::RollbackKind: return std::make_unique<T::Rollback>(statement, context);
      case Statement::EvaluateExpressionKind:
         return std::make_unique<T::EvaluateExpression>(as<Statement::EvaluateExpression>(statement), context);
      case Statement::AppendStringKind: return std::make_unique<T::AppendString>(as<Statement::AppendString>(statement), context);
      case Statement::IfKind: return std::make_unique<T::If>(as<Statement::If>(statement), context, pipeline);
      case Statement::LoopKind: return std::make_unique<T::Loop>(as<Statement::Loop>(statement), context, pipeline);
      case Statement::InitializeVariableKind:
         return std::make_unique<T::InitializeVariable>(as<Statement::InitializeVariable>(statement), context);
      case Statement::ControlKind: return std::make_unique<T::Control>(statement, context);
      case Statement::ThrowKind: return std::make_unique<T::Throw>(as<Statement::Throw>(statement), context);
      case Statement::SprintfKind: return std::make_unique<T::Sprintf>(as<Statement::Sprintf>(statement), context);
      case Statement::DebugPrintKind: return std::make_unique<T::DebugPrint>(as<Statement::DebugPrint>(statement), context);
      case Statement::DebugSleepKind: return std::make_unique<T::DebugSleep>(as<Statement::DebugSleep>(statement), context);
      case Statement::SQLKind: return std::make_unique<T::SQL>(as<Statement::SQL>(statement), context);
      case Statement::SelectKind: return std::make_unique<T::Select>(as<Statement::Select>(statement), context, pipeline);
      // Leaves the switch instead of throwing, so that kind 0 and kinds without a case reach the
      // block test. A new kind that is not a block therefore needs a case above, or its statements
      // end in the XX000 below.
      default: break;
   }
   // Block is the translator of kind 0 and of every kind without a class of its own; only a block
   // statement can be translated as one.
   auto* block = dynamic_cast<const Statement::Block*>(&statement);
   if (!block)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "Script statement of kind {0} is not a block.", std::to_string(kind)));
   return std::make_unique<StatementTranslator::Block>(*block, context, pipeline);
}

}
