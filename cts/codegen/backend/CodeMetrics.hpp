// The compile-time cost model: measurements of a query's plan and code, the initial compilation
// mode they suggest, and the compile-time estimates of single functions.
#pragma once

#include "infra/util/Setting.hpp"
#include "ir/IRStatistics.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>

namespace norda {
namespace logging {
class Log;
}
namespace algebra {
class Operator;
}
}

namespace norda::codegen {

extern Setting<double> optCompileThresholdMax;     // opt_compile_threshold_max
extern Setting<double> optCompileThresholdBase;    // opt_compile_threshold_base
extern Setting<double> optCompileThresholdScaling; // opt_compile_threshold_scaling

// Below these costs a plan stays in VM code.
inline constexpr double vmCodeCostLimit = 100000;

// Milliseconds, from instruction counts: of a whole unit compiled optimised, and of one function's
// call closure compiled cheaply or optimised.
inline double estimateOptimizedQueryCompileMillis(uint64_t instructions) { return static_cast<double>(instructions) / 14.5; }
inline double estimateCheapCompileMillis(uint64_t instructions) { return 1.5 + 0.02 * static_cast<double>(instructions); }
inline double estimateOptimizedCompileMillis(uint64_t instructions) { return 2.5 + 0.04 * static_cast<double>(instructions); }

// True when the plan reads data the way compiled code pays off for: a scan of a table or file,
// an iteration, a table sample, a user table function or the sequence table function.
bool hasOperatorRequestingCompilation(const algebra::Operator& root);
// The estimated output cardinalities of the plan's leaves; leaves without an estimate add nothing.
double sumLeafCardinalities(const algebra::Operator& root);

struct CodeMetrics {
   ir::IRStatistics statistics;
   double cardinality = 0;
   double costs = 0;
   uint64_t executionUnitCount = 0;
   CompilationMode suggestedMode = CompilationMode::VMCode;

   // Measures the plan and every function of the unit, and picks the suggested mode.
   void compute(const algebra::Operator& root, uint64_t executionUnits, const ir::IRContainer& container);
   // Appends the measurements to an open record; nothing when the record is inactive.
   void writeTo(logging::Log& log, const algebra::Operator& root) const;
};

}
