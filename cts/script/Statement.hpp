// The statements of a compiled function body, between its analysis and its code: a kind number by
// which the statement translators are chosen, and what each subtree does (whether control always
// leaves it, what it touches, how far it may jump out), recomputed by walking it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

struct UDFFunctionInterface;

namespace algebra {
class Expression;
}

}

namespace norda::script {

class Statement {
   public:
   // The kinds by which the translation mapping chooses a statement's translator.
   enum Kind : uint32_t {
      BlockKind = 0,
      YieldKind = 1,
      ReturnKind = 2,
      RollbackKind = 3,
      EvaluateExpressionKind = 4,
      AppendStringKind = 5,
      IfKind = 6,
      LoopKind = 7,
      InitializeVariableKind = 8,
      ControlKind = 9,
      ThrowKind = 10,
      SprintfKind = 11,
      DebugSleepKind = 12,
      DebugPrintKind = 13,
      SelectKind = 14,
      SQLKind = 15,
   };

   // What a subtree touches, as bits.
   enum Behavior : uint32_t {
      ReadsDatabase = 1,
      WritesDatabase = 2,
      CallsStableFunction = 4,
      CallsVolatileFunction = 8,
   };

   // How far control can jump out of a subtree; when subtrees combine, the larger one wins.
   enum class ExitScope : uint32_t { None = 0, Loop = 1, Function = 2 };

   class Block;
   class Return;

   Statement() = default;
   Statement(const Statement&) = delete;
   Statement& operator=(const Statement&) = delete;
   virtual ~Statement();

   // Control never continues with the statement after this one. The base answers false.
   virtual bool alwaysExits() const { return false; }
   // The Behavior bits of the statement and everything in it. The base answers none.
   virtual uint32_t getBehavior() const { return 0; }
   // The base answers None.
   virtual ExitScope getExitScope() const { return ExitScope::None; }
   virtual uint32_t getKind() const = 0;
   // The expression the statement returns when it is nothing but the return of one expression,
   // handed over once; null otherwise. The base answers null.
   virtual std::unique_ptr<algebra::Expression> releaseInlineExpression();

   // Checks the root of a body against the function's declaration: a non-void scalar function must
   // not reach its end, and what the body touches must suit the function's volatility (42P13 with
   // the first rule that fails). Answers the body's Behavior bits.
   uint32_t checkBehavior(const UDFFunctionInterface& interface) const;
};

// The Behavior bits of the user-defined functions an expression calls, at any depth.
uint32_t getExpressionBehavior(const algebra::Expression& expression);

// A sequence of statements run in order; it owns them.
class Statement::Block final : public Statement {
   public:
   explicit Block(std::vector<std::unique_ptr<Statement>> statements) : statements(std::move(statements)) {}

   bool alwaysExits() const override;
   uint32_t getBehavior() const override;
   ExitScope getExitScope() const override;
   uint32_t getKind() const override { return BlockKind; }
   // The only statement's, for a block of one statement.
   std::unique_ptr<algebra::Expression> releaseInlineExpression() override;
   const std::vector<std::unique_ptr<Statement>>& getStatements() const { return statements; }

   private:
   std::vector<std::unique_ptr<Statement>> statements;
};

// Leaves the function, with a value or, in a void or table-generating function, without one.
class Statement::Return final : public Statement {
   public:
   explicit Return(std::unique_ptr<algebra::Expression> value);
   ~Return() override;

   bool alwaysExits() const override { return true; }
   uint32_t getBehavior() const override;
   ExitScope getExitScope() const override { return ExitScope::Function; }
   uint32_t getKind() const override { return ReturnKind; }
   std::unique_ptr<algebra::Expression> releaseInlineExpression() override;
   // Null without a value.
   const algebra::Expression* getValue() const { return value.get(); }

   private:
   std::unique_ptr<algebra::Expression> value;
};

}
