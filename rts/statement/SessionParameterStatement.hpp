// SET, RESET and RESET ALL as statements: on the session of the transaction, or,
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
   // SetDefault is SET ... TO DEFAULT (and SET TIME ZONE LOCAL): a reset that answers as a SET.
   enum class Action : uint8_t { Set = 0, Reset = 1, ResetAll = 2, ResetAllGlobal = 3, SetDefault = 4 };

   // name is empty for ResetAll and ResetAllGlobal; values are SET's.
   ChangeParameterStatement(Action action, std::string name, std::vector<std::string> values)
      : action(action), name(std::move(name)), values(std::move(values)) {}

   // A global setting changes only when it is known (42602: public, or any while developer
   // settings may change), only while enable_runtime_set_settings is on (55P02), only for a
   // superuser (42501) and only when it may change while the server runs (55P02). RESET ALL
   // GLOBAL resets every setting that may change while the server runs, under the same rules.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override {
      return action == Action::Set || action == Action::SetDefault ? StatementKind::Set : StatementKind::Reset;
   }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   Action action;
   std::string name;
   std::vector<std::string> values;
};

}
