// The optimisation barrier, the single-row assertion and the temporary: unnesting, optimisation,
// estimates, equivalence and their JSON form (the one key "input").
#include "cts/algebra/operator/PassThroughOperators.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::algebra {

namespace {

// One initialiser registers all three kinds. Each factory yields an operator with a null input
// that read() must fill before anything else is called.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::OptimizationBarrier,
                                [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<OptimizationBarrier>(reader); });
   PlanReader::registerOperator(OperatorKind::AssertSingle, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<AssertSingle>(reader); });
   PlanReader::registerOperator(OperatorKind::Temp, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Temp>(reader); });
   return true;
}();

// The signature of an operator that adds nothing to its input but its kind.
uint64_t kindOverInput(OperatorKind kind, const Operator* input, const std::unordered_map<Operator*, uint64_t>& signatures) {
   // The map is keyed by non-const pointers; the cast serves the lookup alone and nothing is
   // modified through it.
   auto found = signatures.find(const_cast<Operator*>(input));
   // An input without a signature counts as 0, so two operators of the same kind over such inputs
   // get equal signatures. The kind as first word sets a Temp apart from an AssertSingle over the
   // same input.
   uint64_t words[2] = {static_cast<uint64_t>(kind), found == signatures.end() ? 0 : found->second};
   return hashWords(words, words + 2);
}

// Same kind and equivalent inputs: the inputs' mapping, since neither operator defines IUs.
std::optional<IUMapping> inputMapping(const UnaryOperator& self, Operator& other, EquivalenceInfo& info) {
   // This test has to come first, as it is what makes the cast to UnaryOperator below valid.
   if (other.getKind() != self.getKind()) return std::nullopt;
   return getIUMapping(info, self.getInput(), static_cast<const UnaryOperator&>(other).getInput());
}

void readInput(json::IO& io, std::unique_ptr<Operator>& input) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
}

void writeInput(json::IO& io, const Operator& op, const std::unique_ptr<Operator>& input) {
   // The state links the opening call to the closing one, and the input is written in between
   // under the key that readInput() requires.
   auto state = beginOperatorObject(io, op);
   io.field("input", input);
   endOperatorObject(io, op, state);
}

}

void OptimizationBarrier::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // The input is not visited: either the slot is resolved as a whole or the error below is
   // raised.
   if (info.resolveOuter(slot)) return;
   throw RuntimeException(makeSqlstate("0A000"),
                          LocalizedString("norda/cts/algebra/OptimizationBarrier", "Correlated queries across optimization boundaries are not supported."));
}

double OptimizationBarrier::estimateOutputCardinality() const {
   // The estimate is cached; a negative value stands for not computed yet.
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

void OptimizationBarrier::read(json::IO& io) { readInput(io, input); }

void OptimizationBarrier::write(json::IO& io) const { writeInput(io, *this, input); }

void AssertSingle::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // The input is unnested with an UnnestingInfo of its own built from the outer one, whereas Temp
   // hands the outer one straight on.
   UnnestingInfo child(info);
   input->unnest(child, input);
}

std::optional<IUMapping> AssertSingle::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const { return inputMapping(*this, other, info); }

uint64_t AssertSingle::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   return kindOverInput(OperatorKind::AssertSingle, input.get(), signatures);
}

void AssertSingle::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   // Duplicates matter even if the parent ignores them, because the assertion is about the number
   // of rows. Two equal rows violate it, and an input free to drop or add duplicates could change
   // the outcome.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
   // The question is asked after the input was optimized, so what that pass has simplified already
   // counts.
   if (!input->isSingleton(false)) return;
   // The input is moved out first so that it survives the replacement. This operator may be
   // destroyed along with the old content of the slot, so no member may be touched after the next
   // call.
   std::unique_ptr<Operator> replacement = std::move(input);
   replaceOperator(std::move(replacement), slot);
}

double AssertSingle::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   // The input sets its IUs' distributions on the way.
   input->estimateOutputCardinality();
   // The result is 1 whatever the input estimates: an input of 500 rows still gives 1.
   cardinality = 1;
   return cardinality;
}

void AssertSingle::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // Only the lower bound is replaced, after the input has written both. Input bounds of 40 and
   // 900 become 1 and 900.
   lower = 1.0;
}

const FDInfo& AssertSingle::getFDs() {
   if (!fds) {
      // The input's dependencies are copied because the key added below holds only above the
      // assertion and must not leak into the input's own. The copy is built on the first call and
      // reused afterwards.
      fds = std::make_unique<FDInfo>(input->getFDs());
      // At most one row: the empty set is a key that determines everything.
      fds->addKey(IUSet(), getProducedIUSet());
   }
   return *fds;
}

void AssertSingle::read(json::IO& io) { readInput(io, input); }

void AssertSingle::write(json::IO& io) const { writeInput(io, *this, input); }

void Temp::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // The same info goes down, so whatever the input's unnesting records in it is visible to the
   // caller.
   input->unnest(info, input);
}

std::optional<IUMapping> Temp::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const { return inputMapping(*this, other, info); }

uint64_t Temp::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const { return kindOverInput(OperatorKind::Temp, input.get(), signatures); }

double Temp::estimateOutputCardinality() const {
   // Materialising does not change the number of rows, so the input's estimate is taken over and
   // cached.
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

void Temp::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // The lower bound is added once more to the upper one, while lower itself stays. Input bounds
   // of 10 and 30 become 10 and 40.
   upper = lower + upper;
}

void Temp::read(json::IO& io) { readInput(io, input); }

void Temp::write(json::IO& io) const { writeInput(io, *this, input); }

}
