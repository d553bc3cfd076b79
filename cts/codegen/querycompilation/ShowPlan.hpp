// The show_plan setting: the plan of every compiled query printed to standard error, at a chosen verbosity.
#pragma once

#include "cts/algebra/PlanWriter.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <string>

namespace norda {
class TransactionBase;
}

namespace norda::algebra {
class Operator;
}

namespace norda::codegen {

// Never refuses a text: one starting with "t" is terse; otherwise its leading decimal number (as atoi reads
// it, 0 without one) gives verbose from 3, detailed for 2 and overview for every other number. Written as "3",
// "2", "t" and "1".
class VerbositySettingInterpreter final : public SettingInterpreter<algebra::PlanWriter::Verbosity> {
   public:
   SettingInterpretationResult<algebra::PlanWriter::Verbosity> interpret(const char* text) const override;
   std::string toString(const algebra::PlanWriter::Verbosity& value) const override;
   std::string toJSON(const algebra::PlanWriter::Verbosity& value) const override;
};

extern Setting<algebra::PlanWriter::Verbosity> showPlan; // show_plan

// Prints the plan to standard error where show_plan was set (its default value, overview, set explicitly too).
void showPlanIfSet(const algebra::Operator& plan, TransactionBase* transaction);

}
