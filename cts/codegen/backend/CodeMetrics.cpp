// The cost model's plan inspection, the suggested initial mode and the "code-metrics" entries.
#include "cts/codegen/backend/CodeMetrics.hpp"

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/operator/TableFunction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <algorithm>

namespace norda::codegen {

// Judges from a plan and its generated code whether a unit should start in VM code, cheap machine
// code or optimised machine code. compute fills the measurements and then decides: plans whose
// costs stay below the limit, or which hold no operator that asks for compilation, remain in VM
// code. For the others an estimated compile time is weighed against a limit that grows with the
// leaf cardinalities. The three settings shape that limit and are read at each decision, this one
// being its upper cap. writeTo reports the stored numbers and derives the plan-dependent ones
// again from the root it is given.
Setting<double> optCompileThresholdMax(0, "opt_compile_threshold_max",
   "Threshold for the maximum compile time estimate we tolerate for optimized compilation, over this threshold we will "
   "compile cheap",
   250.0);
Setting<double> optCompileThresholdBase(0, "opt_compile_threshold_base",
   "We compile optimized if: (estimate compile time optimized) < ((opt_compile_threshold_base) + "
   "(opt_compile_threshold_scaling)*(estimated input cardinality))",
   50.0);
Setting<double> optCompileThresholdScaling(0, "opt_compile_threshold_scaling",
   "We compile optimized if: (estimate compile time optimized) < ((opt_compile_base_threshold) + "
   "(opt_compile_scaling)*(estimated input cardinality))",
   1e-08);

namespace {

// Sets skipInputs on every call, so the caller may pass it uninitialised. It becomes true only for
// kinds that have already answered yes.
bool requestsCompilation(const algebra::Operator& op, bool& skipInputs) {
   using algebra::OperatorKind;
   skipInputs = false;
   switch (op.getKind()) {
      case OperatorKind::ApacheArrowScan:
      case OperatorKind::BinaryScan:
      case OperatorKind::CSVScan:
      case OperatorKind::Iteration:
      case OperatorKind::IterationIncrement:
      case OperatorKind::ParquetScan:
      case OperatorKind::RCFileScan:
      case OperatorKind::TableSample:
      case OperatorKind::TableScan:
      case OperatorKind::RVXScan:
      case OperatorKind::UDTableFunction: skipInputs = true; return true;
      case OperatorKind::TableFunction: {
         auto* function = dynamic_cast<const algebra::TableFunction*>(&op);
         // A table function counts only when it is the sequence kind; a failed cast gives false.
         // skipInputs stays false here, so the walk still continues below it.
         return function && function->getFunctionKind() == algebra::TableFunctionKind::Sequence;
      }
      default: return false;
   }
}

}

bool hasOperatorRequestingCompilation(const algebra::Operator& root) {
   bool result = false;
   algebra::enumerateOnceImpl(root, [&](const algebra::Operator& op) {
      bool skipInputs;
      // Only ever set to true, so a later operator that answers no cannot undo an earlier yes.
      if (requestsCompilation(op, skipInputs)) result = true;
      return skipInputs ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   });
   return result;
}

double sumLeafCardinalities(const algebra::Operator& root) {
   double sum = 0;
   algebra::enumerateOnceImpl(root, [&](const algebra::Operator& op) {
      // The comparison drops zero, negative and NaN cardinalities alike, so one leaf without a
      // usable estimate cannot spoil the sum.
      if (dynamic_cast<const algebra::LeafOperator*>(&op) && op.getStoredCardinality() > 0) sum += op.getStoredCardinality();
      return EnumerationMode::Continue;
   });
   return sum;
}

void CodeMetrics::compute(const algebra::Operator& root, uint64_t executionUnits, const ir::IRContainer& container) {
   *this = CodeMetrics();
   executionUnitCount = executionUnits;
   root.estimateCostBounds(cardinality, costs);
   statistics.collect(container, true);
   // Written so that NaN costs go on to the estimate.
   if (costs < vmCodeCostLimit || !hasOperatorRequestingCompilation(root)) {
      suggestedMode = CompilationMode::VMCode;
      return;
   }
   double leaf = sumLeafCardinalities(root);
   double estimate = estimateOptimizedQueryCompileMillis(statistics.instructions);
   // With the defaults, leaves of 1e9 rows give 50 + 10 = 60 ms. Then 800 instructions (about 55
   // ms) are compiled optimised and 1000 (about 69 ms) cheaply. From 2e10 rows on, the cap of 250
   // ms holds.
   double limit = std::min(optCompileThresholdBase.get() + optCompileThresholdScaling.get() * leaf, optCompileThresholdMax.get());
   suggestedMode = estimate < limit ? CompilationMode::OptimizedMachineCode : CompilationMode::CheapMachineCode;
}

// The root should be the plan that compute measured, since the leaf sum and the operator check are
// taken from it afresh while the other values come from the stored members.
void CodeMetrics::writeTo(logging::Log& log, const algebra::Operator& root) const {
   if (!log.active) return;
   JSONWriter& writer = log.writer();
   auto entry = [&](const char* key) { writer.objectEntry(key); };
   entry("cardinality");
   writer.doubleValue(cardinality);
   entry("leaf-cardinality");
   writer.doubleValue(sumLeafCardinalities(root));
   entry("costs");
   writer.doubleValue(costs);
   entry("has-operator-requesting-compilation");
   writer.boolValue(hasOperatorRequestingCompilation(root));
   entry("module-size-bytes");
   writer.uintValue(statistics.baseBytes + statistics.codeBytes + statistics.functionBytes +
                    statistics.instructionListBytes + statistics.typeTableBytes);
   const std::pair<const char*, uint64_t> counts[] = {
      {"num-functions", statistics.definedFunctions},
      {"num-basic-blocks", statistics.blocks},
      {"num-instructions", statistics.instructions},
      {"max-basic-blocks-per-function", statistics.maxBlocksPerFunction},
      {"max-instructions-per-function", statistics.maxInstructionsPerFunction},
      {"max-instructions-per-basic-block", statistics.maxInstructionsPerBlock}};
   for (auto [key, value] : counts) {
      entry(key);
      writer.uintValue(value);
   }
}

}
