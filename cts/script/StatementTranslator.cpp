// The translators that emit the code of a script's statements.
#include "cts/script/StatementTranslator.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/script/TranslationContext.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen::script {

StatementTranslator::~StatementTranslator() = default;

StatementTranslator::Block::Children::~Children() {
   for (auto& translator : translators) translator.reset();
}

StatementTranslator::Block::Block(const norda::script::Statement::Block& statement,
   TranslationContext& translationContext, Pipeline& pipeline)
   : StatementTranslator(statement, translationContext) {
   children.translators.reserve(statement.getStatements().size());
   for (const auto& child : statement.getStatements())
      children.translators.push_back(translationContext.createStatementTranslator(*child, pipeline));
}

StatementTranslator::Block::~Block() = default;

void StatementTranslator::Block::translate(ConsumerContext& context) const {
   for (const auto& child : children.translators) {
      {
         ConsumerContext childContext = ConsumerContext::derive(context, true);
         child->translate(childContext);
      }
      // Code after a return, a throw or a jump would be unreachable.
      if (context.getCodeGen().isBlockTerminated()) return;
   }
}

void StatementTranslator::Control::translate(ConsumerContext&) const {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/cts/script/StatementTranslator", "Script control statements cannot be compiled yet."));
}

}
