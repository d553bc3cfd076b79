// The show_plan setting and its texts.
#include "cts/codegen/querycompilation/ShowPlan.hpp"

#include "infra/util/JSONWriter.hpp"

#include <cstdlib>
#include <iostream>

namespace norda::codegen {

using Verbosity = algebra::PlanWriter::Verbosity;

// The default level alone prints nothing, since showPlanIfSet() asks whether the setting was set
// explicitly.
Setting<Verbosity> showPlan(SettingOptions::Mutable, "show_plan", "Show query plan (t=terse;1=overview (default);2=detailed;3=verbose)",
                            Verbosity::Overview, std::make_unique<VerbositySettingInterpreter>());

SettingInterpretationResult<Verbosity> VerbositySettingInterpreter::interpret(const char* text) const {
   // Only the first character counts, so "terse" and "true" both select the terse form.
   if (text[0] == 't') return Verbosity::Terse;
   // Text that is no number gives 0 and, like "1" or a negative number, ends as the overview; "7"
   // counts as verbose.
   const int number = std::atoi(text);
   if (number >= 3) return Verbosity::Verbose;
   return number == 2 ? Verbosity::Detailed : Verbosity::Overview;
}

// Each text returned here is read back by interpret() as the same level.
std::string VerbositySettingInterpreter::toString(const Verbosity& value) const {
   switch (value) {
      case Verbosity::Verbose: return "3";
      case Verbosity::Detailed: return "2";
      case Verbosity::Terse: return "t";
      case Verbosity::Overview: break;
   }
   return "1";
}

std::string VerbositySettingInterpreter::toJSON(const Verbosity& value) const { return JSONWriter::quote(toString(value)); }

void showPlanIfSet(const algebra::Operator& plan, TransactionBase* transaction) {
   // The state is tested, not the value, so setting "1" prints the plan although it equals the
   // default.
   if (showPlan.getState() != SettingBase::State::ExplicitlySet) return;
   algebra::printPlan(plan, std::cerr, transaction, showPlan.get());
   std::cerr << '\n';
}

}
