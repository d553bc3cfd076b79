// The initial_compilation_mode setting, its one-letter text form and the choice of a query's first mode.
#include "ir/CompilationMode.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"

#include <memory>

namespace norda::codegen {

// Defines the setting, translates it between letters and enumerators, and resolves it to the mode
// a query starts in. The interpreter turns the setting's text into an InitialCompilationMode;
// pickInitialCompilationMode then combines such a value with the heuristic and the spooling flag,
// since two of the five values name a policy and not a mode.
Setting<InitialCompilationMode> initialCompilationMode(SettingOptions::Mutable, "initial_compilation_mode",
   "Initial mode with which queries are compiled at first", InitialCompilationMode::DefaultForLargePlans,
   std::make_unique<InitialCompilationModeSettingInterpreter>());

SettingInterpretationResult<InitialCompilationMode> InitialCompilationModeSettingInterpreter::interpret(const char* text) const {
   // The text must not be null, as its first character is read at once. "cheap" selects
   // CheapMachineCode, while "V" is rejected because case matters.
   switch (text[0]) {
      case '\0':
      case 'v': return InitialCompilationMode::VMCode;
      case 'c': return InitialCompilationMode::CheapMachineCode;
      case 'o': return InitialCompilationMode::OptimizedMachineCode;
      case 'd': return InitialCompilationMode::Default;
      case 'f': return InitialCompilationMode::DefaultForLargePlans;
      default:
         // 'f' is accepted too, but as the default it is not offered.
         return {LocalizedString("ir/CompilationMode",
                                 "supported compilation modes are 'v' (VMCode), 'd' (Default), 'c' (CheapMachineCode), 'o' (OptimizedMachineCode)"),
                 false};
   }
}

// Each letter returned here is read back by interpret as the same value, so the two switches must
// change together.
std::string InitialCompilationModeSettingInterpreter::toString(const InitialCompilationMode& value) const {
   switch (value) {
      case InitialCompilationMode::CheapMachineCode: return "c";
      case InitialCompilationMode::OptimizedMachineCode: return "o";
      case InitialCompilationMode::Default: return "d";
      case InitialCompilationMode::DefaultForLargePlans: return "f";
      default: return "v";
   }
}

std::string InitialCompilationModeSettingInterpreter::toJSON(const InitialCompilationMode& value) const {
   return JSONWriter::quote(toString(value));
}

// The results are string literals, so the pointer stays valid for the whole run.
const char* getCompilationModeName(CompilationMode mode) noexcept {
   switch (mode) {
      case CompilationMode::CheapMachineCode: return "CheapMachineCode";
      case CompilationMode::OptimizedMachineCode: return "OptimizedMachineCode";
      default: return "VMCode";
   }
}

CompilationMode pickInitialCompilationMode(InitialCompilationMode initial, const CompilationHeuristic* heuristic,
                                           bool useSpoolingOperators) noexcept {
   switch (initial) {
      case InitialCompilationMode::CheapMachineCode: return CompilationMode::CheapMachineCode;
      case InitialCompilationMode::OptimizedMachineCode: return CompilationMode::OptimizedMachineCode;
      case InitialCompilationMode::Default: return heuristic ? heuristic->suggestion : CompilationMode::VMCode;
      case InitialCompilationMode::DefaultForLargePlans:
         // Null is tested before the members are read. A graph of 25 nodes takes the suggestion;
         // one of 24 gets VMCode unless spooling is on, which makes the size irrelevant.
         if (heuristic && (heuristic->executionGraphNodes >= largePlanNodeCount || useSpoolingOperators)) return heuristic->suggestion;
         return CompilationMode::VMCode;
      default: return CompilationMode::VMCode;
   }
}

}
