// The setting that decides how far searched CASEs over substring tests are rewritten, with its interpreter.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <cstdint>

namespace norda::algebra {

// 0 no rewrite, 1 one CaseContainsAny, 2 a cascade of them, 3 as 1 and hoisting of substring tests at code generation.
enum class CaseContainsOptimizationMode : uint8_t { None = 0, Single = 1, Cascade = 2, Hoist = 3 };

// A decimal number from 0 to 3.
class CaseContainsOptimizationModeSettingInterpreter final : public SettingInterpreter<CaseContainsOptimizationMode> {
   public:
   SettingInterpretationResult<CaseContainsOptimizationMode> interpret(const char* text) const override;
   std::string toString(const CaseContainsOptimizationMode& value) const override;
   std::string toJSON(const CaseContainsOptimizationMode& value) const override;
};

extern Setting<CaseContainsOptimizationMode> caseContainsOptimizationMode; // case_contains_optimization_mode

}
