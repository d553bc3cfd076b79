// The statements of a compiled script, as the statement translators see them: a kind number and, for a
// block, its statements in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

   class Block;

   Statement() = default;
   Statement(const Statement&) = delete;
   Statement& operator=(const Statement&) = delete;
   virtual ~Statement();

   virtual uint32_t getKind() const = 0;
};

// A sequence of statements run in order; it owns them.
class Statement::Block final : public Statement {
   public:
   explicit Block(std::vector<std::unique_ptr<Statement>> statements) : statements(std::move(statements)) {}

   uint32_t getKind() const override { return BlockKind; }
   const std::vector<std::unique_ptr<Statement>>& getStatements() const { return statements; }

   private:
   std::vector<std::unique_ptr<Statement>> statements;
};

}
