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
   class Yield;
   class Control;
   class Return;
   class Rollback;
   class EvaluateExpression;
   class AppendString;
   class InitializeVariable;
   class If;
   class Loop;
   class Throw;
   class Sprintf;
   class DebugSleep;
   class DebugPrint;
   class SQL;
   class Select;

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

// Translates a control statement (kind 9): break or continue through the innermost loop's logic.
class StatementTranslator::Control final : public StatementTranslator {
   public:
   Control(const norda::script::Statement& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}

   void translate(ConsumerContext& context) const override;
};

// Hands a row of a table-generating function to its consumer; the function goes on after it.
class StatementTranslator::Yield final : public StatementTranslator {
   public:
   Yield(const norda::script::Statement::Yield& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Stores the returned value as the function's result and leaves the function.
class StatementTranslator::Return final : public StatementTranslator {
   public:
   Return(const norda::script::Statement::Return& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Ends the statement that called the function with 40000: what it did is rolled back with the
// transaction.
class StatementTranslator::Rollback final : public StatementTranslator {
   public:
   Rollback(const norda::script::Statement& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Evaluates an expression into its variable, or for its effects: an expression without a target that
// calls no stable or volatile function generates nothing.
class StatementTranslator::EvaluateExpression final : public StatementTranslator {
   public:
   EvaluateExpression(const norda::script::Statement::EvaluateExpression& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Appends strings to a string variable: the variable becomes NULL when it or an appended string is NULL.
class StatementTranslator::AppendString final : public StatementTranslator {
   public:
   AppendString(const norda::script::Statement::AppendString& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// A variable declared without a value starts as NULL, or for a type that is not nullable as the
// type's zero.
class StatementTranslator::InitializeVariable final : public StatementTranslator {
   public:
   InitializeVariable(const norda::script::Statement::InitializeVariable& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Runs the then branch when the condition is true, else the else branch; NULL counts as false.
class StatementTranslator::If final : public StatementTranslator {
   public:
   If(const norda::script::Statement::If& statement, TranslationContext& translationContext, Pipeline& pipeline);
   ~If() override;
   void translate(ConsumerContext& context) const override;

   private:
   std::unique_ptr<StatementTranslator> thenTranslator;
   std::unique_ptr<StatementTranslator> elseTranslator;
};

// init; then while the pre-condition holds: body, the cancellation check, the post-condition, step.
// break leaves the loop, continue goes on with the cancellation check.
class StatementTranslator::Loop final : public StatementTranslator {
   public:
   Loop(const norda::script::Statement::Loop& statement, TranslationContext& translationContext, Pipeline& pipeline);
   ~Loop() override;
   void translate(ConsumerContext& context) const override;

   private:
   std::unique_ptr<StatementTranslator> initTranslator;
   std::unique_ptr<StatementTranslator> stepTranslator;
   std::unique_ptr<StatementTranslator> bodyTranslator;
   std::unique_ptr<StatementTranslator> preSetupTranslator;
   std::unique_ptr<StatementTranslator> postSetupTranslator;
};

// Raises the statement's SQL state with the message, "No error message provided" for a NULL message.
class StatementTranslator::Throw final : public StatementTranslator {
   public:
   Throw(const norda::script::Statement::Throw& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Sleeps for the statement's milliseconds; the statement's cancellation ends the sleep.
class StatementTranslator::DebugSleep final : public StatementTranslator {
   public:
   DebugSleep(const norda::script::Statement::DebugSleep& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Builds the target's new string piece by piece in a script string, each value by the sprintf function of its
// type (NULL by its own), the whole cut at the target's length limit, and assigns it.
class StatementTranslator::Sprintf final : public StatementTranslator {
   public:
   Sprintf(const norda::script::Statement::Sprintf& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

// Writes the values' texts as one line to standard error; the values are computed before anything is written.
class StatementTranslator::DebugPrint final : public StatementTranslator {
   public:
   DebugPrint(const norda::script::Statement::DebugPrint& statement, TranslationContext& translationContext) noexcept
      : StatementTranslator(statement, translationContext) {}
   void translate(ConsumerContext& context) const override;
};

}
}
