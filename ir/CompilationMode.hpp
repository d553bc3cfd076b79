// The compilation modes of generated code, the setting that picks the mode a query starts in, and
// how the adaptive backend turns the setting into that mode.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <string>

namespace norda::codegen {

// The value of initial_compilation_mode; values 0 to 2 are the CompilationMode they name.
enum class InitialCompilationMode : int32_t {
   VMCode = 0,
   CheapMachineCode = 1,
   OptimizedMachineCode = 2,
   // The adaptive backend's suggestion.
   Default = 3,
   // The suggestion for large execution graphs and for spooling sessions, VMCode otherwise.
   DefaultForLargePlans = 4
};

// The one-letter form: 'v' (or the empty text), 'c', 'o', 'd' and 'f'; only the first character counts.
class InitialCompilationModeSettingInterpreter final : public SettingInterpreter<InitialCompilationMode> {
   public:
   SettingInterpretationResult<InitialCompilationMode> interpret(const char* text) const override;
   std::string toString(const InitialCompilationMode& value) const override;
   std::string toJSON(const InitialCompilationMode& value) const override;
};

extern Setting<InitialCompilationMode> initialCompilationMode; // initial_compilation_mode

// "VMCode", "CheapMachineCode" or "OptimizedMachineCode", as the logs name the modes.
const char* getCompilationModeName(CompilationMode mode) noexcept;

// What the adaptive backend's heuristic makes of a query: the size of its execution graph and the
// mode it suggests.
struct CompilationHeuristic {
   uint64_t executionGraphNodes = 0;
   CompilationMode suggestion = CompilationMode::VMCode;
};

// Execution graphs of at least this many nodes start in the suggested mode under DefaultForLargePlans.
inline constexpr uint64_t largePlanNodeCount = 25;

// The mode a query starts in. Without a heuristic (null) the suggestion-based modes give VMCode;
// useSpoolingOperators is the session's use_spooling_operators.
CompilationMode pickInitialCompilationMode(InitialCompilationMode initial, const CompilationHeuristic* heuristic,
                                           bool useSpoolingOperators) noexcept;

}
