// The settings of join ordering and the interpreter of the algorithm names.
#include "cts/optimizer/OptimizerSettings.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"

#include <cstring>
#include <utility>

namespace norda {

namespace {

// Binds the join-ordering settings to one table that pairs each algorithm value with its name.
// Parsing scans the table by text, display scans it by value, and the rejection message is built
// from it, so a name added there reaches all three. The setting's description is a separate
// literal and has to be extended by hand.
constexpr const char* modulePath = "norda/cts/optimizer/Optimizer";

// In the order of the setting's description, which the error message repeats.
constexpr std::pair<OptimizerAlgorithm, const char*> algorithmNames[] = {
   {OptimizerAlgorithm::Adaptive, "adaptive"}, {OptimizerAlgorithm::DPhyp, "dphyp"},          {OptimizerAlgorithm::DPsize, "dpsize"},
   {OptimizerAlgorithm::DPsub, "dpsub"},       {OptimizerAlgorithm::QuickPick, "quickpick"},  {OptimizerAlgorithm::QuickPick1, "quickpick1"},
   {OptimizerAlgorithm::MinSel, "minsel"},     {OptimizerAlgorithm::Goo, "goo"},              {OptimizerAlgorithm::LinDP, "lindp"}};

}

// Covers routine records only: findJoinOrder writes the graph as a warning when it refuses an
// exhaustive search, even with this off.
Setting<bool> logQueryGraph(SettingOptions::Public | SettingOptions::Mutable, "log_query_graph", "Log query join graph before optimization?", false);
Setting<bool> logJoinPlan(SettingOptions::Public | SettingOptions::Mutable, "log_join_plan", "Log query join plan after optimization?", false);
// The default reaches runAdaptive through the default branch of findJoinOrder's switch.
Setting<OptimizerAlgorithm> optimizerAlgorithm(SettingOptions::Mutable, "optimizer",
                                               "Optimizer algorithm (adaptive, dphyp, dpsize, dpsub, quickpick, quickpick1, minsel, goo, lindp)",
                                               OptimizerAlgorithm::Adaptive, std::make_unique<OptimizerAlgorithmSettingInterpreter>());
Setting<bool> logAdaptiveOptimization(SettingOptions::Public | SettingOptions::Mutable, "log_adaptive_optimization", "Log usage of adaptive optimization",
                                      false);

// The text must be a non-null, terminated string because strcmp reads it directly; an empty one
// matches no name and gets the error.
SettingInterpretationResult<OptimizerAlgorithm> OptimizerAlgorithmSettingInterpreter::interpret(const char* text) const {
   for (const auto& [value, name] : algorithmNames)
      if (std::strcmp(text, name) == 0) return value;
   std::string list;
   for (const auto& entry : algorithmNames) {
      // The separator goes before every entry but the first, giving 'adaptive', 'dphyp' and so on
      // without a trailing comma.
      if (!list.empty()) list += ", ";
      list += "'";
      list += entry.second;
      list += "'";
   }
   return {LocalizedString(modulePath, "supported optimizer algorithms are {0}", list), false};
}

std::string OptimizerAlgorithmSettingInterpreter::toString(const OptimizerAlgorithm& value) const {
   // Searched by value, not indexed, since the table's order differs from the enum's: Goo is value
   // 4 but sits at index 7.
   for (const auto& [candidate, name] : algorithmNames)
      if (candidate == value) return name;
   // Values come from the table only; a stray one still displays as a number.
   return std::to_string(static_cast<int32_t>(value));
}

// Quoting applies to the numeric fallback too, so the JSON value is a string in either case.
std::string OptimizerAlgorithmSettingInterpreter::toJSON(const OptimizerAlgorithm& value) const { return JSONWriter::quote(toString(value)); }

}
