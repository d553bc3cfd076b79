// The settings of the optimizer driver's step logging and of fragment deduplication, and the step statistics.
#pragma once

#include <cstdint>
#include <map>

namespace norda {

template <class T>
class Setting;
class JSONWriter;

extern Setting<bool> logOptimizerSteps;           // log_optimizersteps
extern Setting<bool> logOptimizerStatistics;      // log_optimizer_statistics
extern Setting<bool> deduplicateQueryFragments;   // deduplicate_query_fragments

namespace algebra {

class Operator;

// Operators by kind, and the expressions they hold themselves (not their subexpressions) by kind,
// counting an operator reachable along several paths once.
struct StepStatistics {
   std::map<unsigned, uint64_t> operators;
   std::map<unsigned, uint64_t> expressions;

   static StepStatistics collect(Operator& plan);
   // {"kind name": count, ...} in ascending kind code.
   void writeOperators(JSONWriter& writer) const;
   void writeExpressions(JSONWriter& writer) const;
};

}
}
