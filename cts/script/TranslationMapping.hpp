// Chooses the translator class of a script statement by the statement's kind.
#pragma once

#include "rts/runtime/script/ScriptTranslationMapping.hpp"

#include <memory>

namespace norda::script {
class Statement;
}

namespace norda::codegen {

class Pipeline;

namespace script {

class StatementTranslator;
class TranslationContext;

class TranslationMapping : public ScriptTranslationMapping {
   public:
   ~TranslationMapping() override;

   // Makes this the mapping the global infrastructure creates.
   static void installAsScriptTranslationMapping();

   // A new translator of the statement's kind: Block for kind 0 and every kind without a class of its
   // own. A statement that is not of its kind's class is refused (XX000).
   virtual std::unique_ptr<StatementTranslator> createStatementTranslator(const norda::script::Statement& statement,
      TranslationContext& context, Pipeline& pipeline) const;
};

}
}
