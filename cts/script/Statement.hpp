// The statements of a compiled function body, between its analysis and its code: a kind number by
// which the statement translators are chosen, and what each subtree does (whether control always
// leaves it, what it touches, how far it may jump out), recomputed by walking it.
#pragma once

#include "cts/script/SprintfPattern.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace norda {

struct UDFFunctionInterface;

namespace algebra {
class ExecutionTarget;
class Expression;
class Operator;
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
   class Yield;
   class Return;
   class Rollback;
   class EvaluateExpression;
   class AppendString;
   class InitializeVariable;
   class If;
   class Loop;
   class Control;
   class Throw;
   class Sprintf;
   class DebugStatement;
   class DebugSleep;
   class DebugPrint;
   class SQL;
   class Select;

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

// Hands one row to the consumer of a table-generating function: one value per result column, already
// of the column's type; the function ends when the consumer wants no more rows.
class Statement::Yield final : public Statement {
   public:
   explicit Yield(std::vector<std::unique_ptr<algebra::Expression>> values);
   ~Yield() override;

   uint32_t getBehavior() const override;
   // A consumer that wants no more rows ends the function here.
   ExitScope getExitScope() const override { return ExitScope::Function; }
   uint32_t getKind() const override { return YieldKind; }
   const std::vector<std::unique_ptr<algebra::Expression>>& getValues() const { return values; }

   private:
   std::vector<std::unique_ptr<algebra::Expression>> values;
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

// Rolls the transaction back; the statement that called the function ends with it.
class Statement::Rollback final : public Statement {
   public:
   bool alwaysExits() const override { return true; }
   uint32_t getKind() const override { return RollbackKind; }
};

// Evaluates an expression into a variable, or for its effects only when there is no target.
class Statement::EvaluateExpression final : public Statement {
   public:
   EvaluateExpression(uint32_t target, std::unique_ptr<algebra::Expression> expression);
   explicit EvaluateExpression(std::unique_ptr<algebra::Expression> expression);
   ~EvaluateExpression() override;

   uint32_t getBehavior() const override;
   uint32_t getKind() const override { return EvaluateExpressionKind; }
   const std::optional<uint32_t>& getTarget() const { return target; }
   const algebra::Expression& getExpression() const { return *expression; }

   private:
   std::optional<uint32_t> target;
   std::unique_ptr<algebra::Expression> expression;
};

// Appends string pieces to a string variable in place.
class Statement::AppendString final : public Statement {
   public:
   AppendString(uint32_t target, std::vector<std::unique_ptr<algebra::Expression>> pieces);
   ~AppendString() override;

   uint32_t getBehavior() const override;
   uint32_t getKind() const override { return AppendStringKind; }
   uint32_t getTarget() const { return target; }
   const std::vector<std::unique_ptr<algebra::Expression>>& getPieces() const { return pieces; }

   private:
   uint32_t target;
   std::vector<std::unique_ptr<algebra::Expression>> pieces;
};

// A variable declared without an initial value.
class Statement::InitializeVariable final : public Statement {
   public:
   explicit InitializeVariable(uint32_t variable) : variable(variable) {}

   uint32_t getKind() const override { return InitializeVariableKind; }
   uint32_t getVariable() const { return variable; }

   private:
   uint32_t variable;
};

class Statement::If final : public Statement {
   public:
   // elseBranch may be null.
   If(std::unique_ptr<algebra::Expression> condition, std::unique_ptr<Statement> thenBranch, std::unique_ptr<Statement> elseBranch);
   ~If() override;

   bool alwaysExits() const override;
   uint32_t getBehavior() const override;
   ExitScope getExitScope() const override;
   uint32_t getKind() const override { return IfKind; }
   const algebra::Expression& getCondition() const { return *condition; }
   const Statement& getThen() const { return *thenBranch; }
   const Statement* getElse() const { return elseBranch.get(); }

   private:
   std::unique_ptr<algebra::Expression> condition;
   std::unique_ptr<Statement> thenBranch;
   std::unique_ptr<Statement> elseBranch;
};

// init once, then while preCondition holds: body, postCondition, step. Every part may be null. A condition
// holding a subquery reads a variable that its setup statement fills before each test.
class Statement::Loop final : public Statement {
   public:
   Loop(std::unique_ptr<Statement> init, std::unique_ptr<algebra::Expression> preCondition, std::unique_ptr<Statement> step,
      std::unique_ptr<Statement> body, std::unique_ptr<algebra::Expression> postCondition, std::unique_ptr<Statement> preConditionSetup,
      std::unique_ptr<Statement> postConditionSetup);
   ~Loop() override;

   uint32_t getBehavior() const override;
   // Function when the body may return; a break or continue stays inside the loop.
   ExitScope getExitScope() const override;
   uint32_t getKind() const override { return LoopKind; }
   const Statement* getInit() const { return init.get(); }
   const algebra::Expression* getPreCondition() const { return preCondition.get(); }
   const Statement* getStep() const { return step.get(); }
   const Statement* getBody() const { return body.get(); }
   const algebra::Expression* getPostCondition() const { return postCondition.get(); }
   const Statement* getPreConditionSetup() const { return preConditionSetup.get(); }
   const Statement* getPostConditionSetup() const { return postConditionSetup.get(); }

   private:
   std::unique_ptr<Statement> init;
   std::unique_ptr<algebra::Expression> preCondition;
   std::unique_ptr<Statement> step;
   std::unique_ptr<Statement> body;
   std::unique_ptr<algebra::Expression> postCondition;
   std::unique_ptr<Statement> preConditionSetup;
   std::unique_ptr<Statement> postConditionSetup;
};

// break or continue.
class Statement::Control final : public Statement {
   public:
   enum Kind : uint32_t { Break = 0, Continue = 1 };
   explicit Control(Kind kind) : kind(kind) {}

   bool alwaysExits() const override { return true; }
   ExitScope getExitScope() const override { return kind == Break ? ExitScope::Loop : ExitScope::None; }
   uint32_t getKind() const override { return ControlKind; }
   Kind getControlKind() const { return kind; }

   private:
   Kind kind;
};

// Raises an error of the SQL state (packed in base 36) with the message.
class Statement::Throw final : public Statement {
   public:
   Throw(uint32_t sqlState, std::unique_ptr<algebra::Expression> message);
   ~Throw() override;

   bool alwaysExits() const override { return true; }
   uint32_t getBehavior() const override;
   uint32_t getKind() const override { return ThrowKind; }
   uint32_t getSqlState() const { return sqlState; }
   const algebra::Expression& getMessage() const { return *message; }

   private:
   uint32_t sqlState;
   std::unique_ptr<algebra::Expression> message;
};

// sprintf(target, pattern, values...): the pattern's pieces formatted into the string variable target,
// cut at its length limit. Literal items (flag SprintfLiteral) index literals, the others arguments.
class Statement::Sprintf final : public Statement {
   public:
   Sprintf(uint32_t target, uint32_t targetMaxLength, SprintfPattern pattern, std::vector<std::unique_ptr<algebra::Expression>> arguments);
   ~Sprintf() override;

   // Formatting depends on the session's settings, as a STABLE function's result does.
   uint32_t getBehavior() const override { return CallsStableFunction; }
   uint32_t getKind() const override { return SprintfKind; }
   uint32_t getTarget() const { return target; }
   uint32_t getTargetMaxLength() const { return targetMaxLength; }
   const SprintfPattern& getPattern() const { return pattern; }
   const std::vector<std::unique_ptr<algebra::Expression>>& getArguments() const { return arguments; }

   private:
   uint32_t target;
   uint32_t targetMaxLength;
   SprintfPattern pattern;
   std::vector<std::unique_ptr<algebra::Expression>> arguments;
};

// The base of the statements that help debugging a script.
class Statement::DebugStatement : public Statement {};

// Pauses the call for a number of milliseconds; a cancellation of the statement ends the pause.
class Statement::DebugSleep final : public Statement::DebugStatement {
   public:
   explicit DebugSleep(std::unique_ptr<algebra::Expression> duration);
   ~DebugSleep() override;

   uint32_t getKind() const override { return DebugSleepKind; }
   const algebra::Expression& getDuration() const { return *duration; }

   private:
   std::unique_ptr<algebra::Expression> duration;
};

// Writes the values' texts, separated by spaces, as one line to the server's standard error.
class Statement::DebugPrint final : public Statement::DebugStatement {
   public:
   explicit DebugPrint(std::vector<std::unique_ptr<algebra::Expression>> values);
   ~DebugPrint() override;

   uint32_t getKind() const override { return DebugPrintKind; }
   const std::vector<std::unique_ptr<algebra::Expression>>& getValues() const { return values; }

   private:
   std::vector<std::unique_ptr<algebra::Expression>> values;
};

// An embedded SQL statement without result rows (INSERT, UPDATE, DELETE, COPY), its plan optimised once.
class Statement::SQL : public Statement {
   public:
   explicit SQL(std::unique_ptr<algebra::ExecutionTarget> plan);
   ~SQL() override;

   uint32_t getBehavior() const override;
   uint32_t getKind() const override { return SQLKind; }
   const algebra::ExecutionTarget& getPlan() const { return *plan; }

   // What the plan's operators touch: scans read the database, data changes write it, table functions
   // call functions of their volatility. Expressions inside the operators are not looked at.
   static uint32_t getPlanBehavior(const algebra::Operator& plan);

   private:
   std::unique_ptr<algebra::ExecutionTarget> plan;
};

// An embedded query: column i of each row is stored into variable targets[i]. With a body the query
// is iterated and the body runs once per row; without one it must deliver exactly one row. The else
// branch runs when no row came.
class Statement::Select final : public Statement::SQL {
   public:
   // body and elseBranch may be null.
   Select(std::vector<uint32_t> targets, std::unique_ptr<algebra::ExecutionTarget> plan, std::unique_ptr<Statement> body,
      std::unique_ptr<Statement> elseBranch);
   ~Select() override;

   uint32_t getBehavior() const override;
   // The body's when it may return (a break inside the body only ends the iteration); else the else branch's.
   ExitScope getExitScope() const override;
   uint32_t getKind() const override { return SelectKind; }
   const std::vector<uint32_t>& getTargets() const { return targets; }
   const Statement* getBody() const { return body.get(); }
   const Statement* getElse() const { return elseBranch.get(); }

   private:
   std::vector<uint32_t> targets;
   std::unique_ptr<Statement> body;
   std::unique_ptr<Statement> elseBranch;
};

}
