// The registry of operator translators by operator kind.
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ConstructNames.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/SpoolingTempTranslator.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"

#include <unordered_map>

namespace norda::codegen {

namespace {

// Each table is a static local of its accessor because registrations come from static
// initialisers, whose order between source files is not fixed. The first call constructs the map,
// so a registration cannot reach one that is not constructed yet.
std::unordered_map<algebra::OperatorKind, TranslationMapping::Factory>& factories() {
   static std::unordered_map<algebra::OperatorKind, TranslationMapping::Factory> table;
   return table;
}

std::unordered_map<algebra::OperatorKind, TranslationMapping::SharedFactory>& sharedFactories() {
   static std::unordered_map<algebra::OperatorKind, TranslationMapping::SharedFactory> table;
   return table;
}

std::unordered_map<algebra::OperatorKind, TranslationMapping::OrderProbe>& orderProbes() {
   static std::unordered_map<algebra::OperatorKind, TranslationMapping::OrderProbe> table;
   return table;
}

}

// emplace keeps an existing entry and answers false, so a second probe for a kind fails loudly
// instead of the winner depending on which initialiser ran first. The two translator registrations
// below work the same way.
void TranslationMapping::registerOrderProbe(algebra::OperatorKind kind, OrderProbe probe) {
   if (!orderProbes().emplace(kind, probe).second) RuntimeException::throwAssertionFailed("an operator kind got a second order probe");
}

// A kind without a probe answers false, which is the cautious answer: the sort above it stays. The
// end check must come first, as there is no probe to call behind an end iterator.
bool TranslationMapping::deliversOrderedBy(const algebra::Operator& op, std::span<const uint32_t> columns) {
   auto found = orderProbes().find(op.getKind());
   return found != orderProbes().end() && found->second(op, columns);
}

// Both creation functions call this before anything else, so a too deep plan fails before the next
// constructor descends further. On a thread without a recorded stack base the depth test is
// skipped, but the cancellation check still runs.
void TranslationMapping::checkStackDepth() {
   // Every translator creates its inputs' translators in its constructor, so a deep plan or expression
   // descends here once per level. Statements are compiled on threads that recorded their stack base (they
   // passed the analysis' guard); code generated elsewhere, such as a tool's plan, cannot be measured.
   if (Thread::hasStackBase() && Thread::isStackOverflowImminent(0))
      throw RuntimeException(makeSqlstate("54001"), LocalizedString("norda/cts/codegen/querycompilation/TranslationMapping",
                                                                    "stack limit exceeded: statement too complex"));
   // A statement's time limit and a cancel request reach its code generation here.
   TransactionBase::checkCurrentForCancelation();
}

void TranslationMapping::registerSharedTranslator(algebra::OperatorKind kind, SharedFactory factory) {
   if (!sharedFactories().emplace(kind, factory).second)
      RuntimeException::throwAssertionFailed("an operator kind got a second shared translator");
}

// Three outcomes, tried in this order: the kind's own shared factory, a temporary result, or
// 0A000.
std::unique_ptr<MaterializingOperatorTranslator> TranslationMapping::createSharedTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                                           Pipeline& pipeline, int32_t consumerCount,
                                                                                           Pipeline* feedingPipeline) {
   checkStackDepth();
   auto found = sharedFactories().find(op.getKind());
   // A registered factory is used with or without a feeding pipeline and gets the pointer as it
   // came, so it must cope with null.
   if (found != sharedFactories().end()) return found->second(op, context, pipeline, consumerCount, feedingPipeline);
   // The result of an operator that does not store it anyway is stored once in a temporary result.
   if (!feedingPipeline) return createTempTranslator(op, context, pipeline, algebra::IUSet(), consumerCount);
   // Reached only with a feeding pipeline and no factory of the kind's own. The temporary result
   // above is created without being told of a feeding pipeline, so it cannot stand in here.
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/TranslationMapping",
                                                                 "Code for shared results of {0} cannot be generated yet.",
                                                                 describeOperatorKind(op.getKind())));
}

void TranslationMapping::registerTranslator(algebra::OperatorKind kind, Factory factory) {
   if (!factories().emplace(kind, factory).second)
      RuntimeException::throwAssertionFailed("an operator kind got a second translator");
}

std::unique_ptr<OperatorTranslator> TranslationMapping::createTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                         Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
   checkStackDepth();
   // The root's translator depends on the context's target and not on the kind alone, so it
   // bypasses the table. A factory registered for this kind would not be reached.
   if (op.getKind() == algebra::OperatorKind::ExecutionTarget) return context.getTarget().createTranslator(op, context, pipeline, requiredIUs);
   // Refused ahead of the lookup to give this kind its own SQLSTATE, 0AS01, instead of the general
   // 0A000 below.
   if (op.getKind() == algebra::OperatorKind::ParquetScan)
      throw RuntimeException(makeSqlstate("0AS01"), LocalizedString("norda/cts/codegen/querycompilation/TranslationMapping",
                                                                    "Scanning parquet files not supported, yet."));
   auto found = factories().find(op.getKind());
   if (found == factories().end())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/TranslationMapping",
                                                                    "Code for {0} cannot be generated yet.",
                                                                    describeOperatorKind(op.getKind())));
   // The factory runs the translator's constructor, which may come back here for the operator's
   // inputs before this call returns.
   return found->second(op, context, pipeline, requiredIUs);
}

}
