// SET, RESET, RESET ALL, SHOW and SHOW ALL as statements: on the session of the transaction, or,
// for names beginning "global.", on the server's settings.
#pragma once

#include "rts/statement/Statement.hpp"

#include <string>
#include <vector>

namespace norda {

class ExperimentalFeature;
template <typename T>
class Setting;

// experimental_set_result_format_code: whether SET and RESET may change result_format_code.
extern ExperimentalFeature setResultFormatCodeFeature;

class ChangeParameterStatement final : public Statement {
   public:
   enum class Action : uint8_t { Set = 0, Reset = 1, ResetAll = 2, ResetAllGlobal = 3 };

   // name is empty for ResetAll and ResetAllGlobal; values are SET's.
   ChangeParameterStatement(Action action, std::string name, std::vector<std::string> values)
      : action(action), name(std::move(name)), values(std::move(values)) {}

   // A global setting changes only when it is known (42602: public, or any while developer
   // settings may change), only while enable_runtime_set_settings is on (55P02), only for a
   // superuser (42501) and only when it may change while the server runs (55P02). RESET ALL
   // GLOBAL resets every setting that may change while the server runs, under the same rules.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return action == Action::Set ? StatementKind::Set : StatementKind::Reset; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   Action action;
   std::string name;
   std::vector<std::string> values;
};

// Its result is a table of texts: one column named after the parameter and one row, or for SHOW
// ALL the columns name, setting and description with a row per listed parameter, followed by a
// row "global.<name>" per public global setting that holds no secret.
class ShowParameterStatement final : public Statement {
   public:
   // An empty name shows all.
   explicit ShowParameterStatement(std::string name) : name(std::move(name)) {}

   // 42601 "unrecognized configuration parameter '{0}'" for a name that shows no value; a global
   // setting that holds a secret is not shown (42501).
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Show; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   // Known before execution, so that a client can be told the columns first.
   std::vector<std::string> getColumnNames() const;
   // The rows of the last execution.
   const std::vector<std::vector<std::string>>& getRows() const { return rows; }

   private:
   std::string name;
   std::vector<std::vector<std::string>> rows;
};

}
