// The translation context of one compiled script: what every statement translator of it shares.
#pragma once

#include <memory>

namespace norda::script {
class Statement;
}

namespace norda::codegen {

class Pipeline;

namespace script {

class StatementTranslator;
class TranslationMapping;

class TranslationContext {
   public:
   explicit TranslationContext(const TranslationMapping& mapping) noexcept : mapping(mapping) {}
   TranslationContext(const TranslationContext&) = delete;
   TranslationContext& operator=(const TranslationContext&) = delete;

   // A new translator of the statement in the pipeline, of the class the mapping chooses; exceptions pass
   // through unchanged.
   std::unique_ptr<StatementTranslator> createStatementTranslator(const norda::script::Statement& statement,
      Pipeline& pipeline);

   private:
   const TranslationMapping& mapping;
};

}
}
