// The settings through which the join-ordering algorithm is chosen and its work is logged.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <cstdint>
#include <string>

namespace norda {

// The search run for every join region; the values are stable, the names are the setting's texts.
enum class OptimizerAlgorithm : int32_t { Adaptive = 0, DPhyp, DPsize, DPsub, Goo, LinDP, MinSel, QuickPick, QuickPick1 };

// Exactly one of the algorithm names, case-sensitively.
class OptimizerAlgorithmSettingInterpreter final : public SettingInterpreter<OptimizerAlgorithm> {
   public:
   SettingInterpretationResult<OptimizerAlgorithm> interpret(const char* text) const override;
   std::string toString(const OptimizerAlgorithm& value) const override;
   std::string toJSON(const OptimizerAlgorithm& value) const override;
};

extern Setting<OptimizerAlgorithm> optimizerAlgorithm;
extern Setting<bool> logQueryGraph;
extern Setting<bool> logJoinPlan;
extern Setting<bool> logAdaptiveOptimization;

}
