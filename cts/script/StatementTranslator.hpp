// The translators that emit the code of a script's statements. Their tree mirrors the statement tree and is
// built whole by the constructors, before any translator translates.
#pragma once

#include "cts/script/Statement.hpp"

#include <memory>
#include <vector>

namespace norda::codegen {

class ConsumerContext;
class Pipeline;

namespace script {

class TranslationContext;

class StatementTranslator {
   public:
   class Block;
   class Control;

   StatementTranslator(const StatementTranslator&) = delete;
   StatementTranslator& operator=(const StatementTranslator&) = delete;
   virtual ~StatementTranslator();

   // Emits the statement's code in the given context.
   virtual void translate(ConsumerContext& context) const = 0;

   const norda::script::Statement& getStatement() const { return statement; }
   TranslationContext& getTranslationContext() const { return translationContext; }

   protected:
   StatementTranslator(const norda::script::Statement& statement, TranslationContext& translationContext) noexcept
      : statement(statement), translationContext(translationContext) {}

   private:
   const norda::script::Statement& statement;
   TranslationContext& translationContext;
};

// Translates the statements of a block, each by a child translator of its own kind.
class StatementTranslator::Block final : public StatementTranslator {
   public:
   // Builds the translators of every statement below the block; when one of them fails, none survives.
   Block(const norda::script::Statement::Block& statement, TranslationContext& translationContext, Pipeline& pipeline);
   ~Block() override;

   void translate(ConsumerContext& context) const override;

   const std::vector<std::unique_ptr<StatementTranslator>>& getChildren() const { return children.translators; }

   private:
   // Deletes its translators first to last, also when the block's construction fails half way.
   struct Children {
      Children() = default;
      Children(const Children&) = delete;
      Children& operator=(const Children&) = delete;
      ~Children();
      std::vector<std::unique_ptr<StatementTranslator>> translators;
   };
   Children children;
};

// Translates a control statement (kind 9); built from the statement and the context alone.
class StatementTranslator::Control final : public StatementTranslator {
   public:
   Control(const norda::script::Statement& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}

   void translate(ConsumerContext& context) const override;
};

}
}
