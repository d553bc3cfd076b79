// Recursive queries in plans: the iteration with its seed and recursive input, the increment scan, their
// estimates and their JSON form.
#include "cts/algebra/operator/Iteration.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <utility>

namespace norda::algebra {

namespace {

// Represents recursion as two cooperating operators: an iteration that owns the result columns,
// the seed and the recursive input, and a leaf inside that input that refers back to the
// iteration. The iteration's result IUs, left values, right values and collations run parallel,
// and the scan's values follow the same column order. An iteration can be created from types
// alone, so scans can be built against it before setInputs attaches both inputs. Unnesting appends
// the enclosing query's columns at the end of all these lists, and estimates on both operators
// start from the seed's row count.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Iteration, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<Iteration>(); });
   PlanReader::registerOperator(OperatorKind::IterationIncrement,
                                [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<IterationIncrement>(); });
   return true;
}();

// The result of a recursion over its seed, for estimates only.
constexpr double rowsPerSeedRow = 10;

std::vector<std::unique_ptr<Expression>> referencesTo(const std::vector<const IU*>& ius) {
   std::vector<std::unique_ptr<Expression>> result;
   for (const IU* iu : ius) result.push_back(std::make_unique<IURef>(iu));
   return result;
}

}

// Both inputs stay null until setInputs; the estimates dereference them and must not run earlier.
Iteration::Iteration(const std::vector<Type>& types, bool unionAll) : BinaryOperator(nullptr, nullptr), unionAll(unionAll) {
   for (Type type : types) resultIUs.push_back(std::make_unique<IU>(type));
}

Iteration::Iteration() : BinaryOperator(nullptr, nullptr) {}

Iteration::~Iteration() = default;

// The IUs change in place, so pointers to them stay valid. With three columns and two types, the
// third column keeps its type.
void Iteration::retype(const std::vector<Type>& types) {
   for (size_t i = 0; i < resultIUs.size() && i < types.size(); ++i) resultIUs[i]->setType(types[i]);
}

void Iteration::setInputs(std::unique_ptr<Operator>&& seed, const std::vector<const IU*>& seedColumns, std::unique_ptr<Operator>&& step,
                          const std::vector<const IU*>& stepColumns, std::vector<const Collator*>&& columnCollates) {
   // Checked before anything is moved, so on failure the caller still owns both inputs.
   if (seedColumns.size() != resultIUs.size() || stepColumns.size() != resultIUs.size())
      RuntimeException::throwAssertionFailed("an iteration's inputs do not give every result column");
   left = std::move(seed);
   right = std::move(step);
   leftValues = referencesTo(seedColumns);
   rightValues = referencesTo(stepColumns);
   collates = std::move(columnCollates);
   // Columns without a given collation get null: one collation for three columns leaves the last
   // two null.
   collates.resize(resultIUs.size(), nullptr);
}

void Iteration::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // Each side's values are computed once per row of that side, so each callback gets its own
   // input's estimate.
   for (auto& value : leftValues) callback(value, [this] { return left->estimateOutputCardinality(); });
   for (auto& value : rightValues) callback(value, [this] { return right->estimateOutputCardinality(); });
}

void Iteration::getProduced(IUSet& out) const {
   for (auto& iu : resultIUs) out.insert(iu.get());
}

void Iteration::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   // The slot addresses last only until resultIUs grows, as it does in unnest.
   for (auto& iu : resultIUs) out.push_back(&iu);
}

void Iteration::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // Only the code below fills carriedOuter, so a non-empty list means an earlier enclosing query
   // already added its columns.
   if (!carriedOuter.empty())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/Iteration",
                                                                    "Recursive queries that read columns of two enclosing queries are not supported."));
   // Seed and step each get their own copy of the info, because the same outer IU is replaced by a
   // different column on either side.
   UnnestingInfo seedInfo(info);
   left->unnest(seedInfo, left);
   for (auto& value : leftValues) updateIUsRecursively(value.get(), seedInfo.getReplacements());
   std::vector<Type> types;
   // One column is appended per outer IU, in the same order in every list. With two result columns
   // and one outer IU, resultIUs grows to three and getFirstCarriedColumn gives 2. The right
   // values follow only after the step is unnested.
   for (const IU* outerIU : info.outer) {
      carriedOuter.push_back(outerIU);
      types.push_back(outerIU->getType());
      resultIUs.push_back(std::make_unique<IU>(outerIU->getType()));
      leftValues.push_back(std::make_unique<IURef>(seedInfo.getReplacement(outerIU)));
      collates.push_back(nullptr);
   }
   // Every increment scan of this iteration reads the carried columns too, before the recursive input is unnested.
   enumerateImpl(*right, [&](Operator& op) {
      // Comparing the source leaves the scans of other iterations, such as one nested in the step,
      // unchanged.
      if (op.getKind() == OperatorKind::IterationIncrement && static_cast<IterationIncrement&>(op).getSource() == this)
         static_cast<IterationIncrement&>(op).addValues(types);
      return EnumerationMode::Continue;
   });
   // Passing this iteration lets its scans recognize through isInsideIteration that they may
   // supply the carried columns. They look these up in carriedOuter, which therefore has to be
   // filled by now.
   UnnestingInfo stepInfo(info, this);
   right->unnest(stepInfo, right);
   for (auto& value : rightValues) updateIUsRecursively(value.get(), stepInfo.getReplacements());
   size_t first = getFirstCarriedColumn();
   // Brings the right values back to the length of the left ones and points the enclosing query at
   // the result columns: with first at 2, the first outer IU is replaced by resultIUs[2].
   for (size_t i = 0; i < carriedOuter.size(); ++i) {
      rightValues.push_back(std::make_unique<IURef>(stepInfo.getReplacement(carriedOuter[i])));
      info.setReplacement(carriedOuter[i], resultIUs[first + i].get());
   }
   // The seed may now give rows for each combination of outer values, so the cached estimate no
   // longer holds.
   cardinality = -1;
}

void Iteration::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // The empty map offers no expressions of the inputs for inlining into the values.
   for (auto& value : leftValues) value->optimize(pass, value, false, {});
   for (auto& value : rightValues) value->optimize(pass, value, false, {});
   OptimizerContext inputs = OptimizerContext::forInput(std::as_const(context), *this, OptimizerContext::DuplicateMode::Sensitive);
   // One derived context serves both inputs: the left takes a copy and the right, coming last, the
   // original.
   left->optimize(pass, left, OptimizerContext(inputs));
   right->optimize(pass, right, std::move(inputs));
}

double Iteration::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   // A seed of 50 rows gives 500; a seed estimated below one row counts as one and gives 10.
   cardinality = rowsPerSeedRow * std::max(left->estimateOutputCardinality(), 1.0);
   // Each column is taken to have as many distinct values as the result has rows.
   for (auto& iu : resultIUs) iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(cardinality));
   // The number is dropped; the call is made for its side effects, such as the distributions the
   // increment scans set on their columns.
   right->estimateOutputCardinality();
   return cardinality;
}

void Iteration::estimateCostBounds(double& lower, double& upper) const {
   double leftLower, leftUpper, rightLower, rightUpper;
   left->estimateCostBounds(leftLower, leftUpper);
   right->estimateCostBounds(rightLower, rightUpper);
   // The seed is paid for once and the recursive input ten times: lower bounds of 5 and 3 give 35.
   lower = leftLower + rowsPerSeedRow * rightLower;
   upper = leftUpper + rowsPerSeedRow * rightUpper;
}

const FDInfo& Iteration::getFDs() {
   // Nothing is taken over from the inputs, since a key of the seed need not stay unique once
   // steps add rows.
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void Iteration::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("unionAll", unionAll, json::Required);
   io.field("ius", resultIUs, json::Required);
   io.field("left", left, json::Required);
   io.field("leftValues", leftValues, json::Required);
   io.field("right", right, json::Required);
   io.field("rightValues", rightValues, json::Required);
   if (!left || !right || leftValues.size() != resultIUs.size() || rightValues.size() != resultIUs.size())
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "malformed iteration"));
   // Collations are not among the fields read, so every column gets null, keeping the list as long
   // as resultIUs.
   collates.assign(resultIUs.size(), nullptr);
}

void Iteration::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   bool all = unionAll;
   io.field("unionAll", all);
   io.field("ius", resultIUs);
   io.field("left", left);
   io.field("leftValues", leftValues);
   io.field("right", right);
   io.field("rightValues", rightValues);
   endOperatorObject(io, *this, state);
}

IterationIncrement::IterationIncrement(Iteration& iteration) : source(&iteration) {
   // The scan gets IUs of its own, because its rows are those of the previous step and not the
   // iteration's result. Columns added to the iteration later arrive through addValues.
   for (const auto& iu : iteration.getResultIUs()) values.push_back(std::make_unique<IU>(iu->getType()));
}

IterationIncrement::IterationIncrement() = default;

void IterationIncrement::unnest(UnnestingInfo& info, std::unique_ptr<Operator>&) {
   const Iteration* iteration = getSource();
   // A scan reached while something other than its iteration's step is unnested has no outer
   // values to offer.
   if (!iteration || !info.isInsideIteration(iteration)) return;
   const std::vector<const IU*>& carried = iteration->getCarriedOuterIUs();
   // The carried columns are the last ones: three values and one carried IU give position 2. The
   // iteration must have called addValues before, or the subtraction would wrap around.
   size_t first = values.size() - carried.size();
   for (size_t i = 0; i < carried.size(); ++i)
      if (info.outer.contains(carried[i])) info.setReplacement(carried[i], values[first + i].get());
}

void IterationIncrement::addValues(const std::vector<Type>& types) {
   // The types must come in the order of the iteration's carried IUs, since unnest pairs them by
   // position.
   for (Type type : types) values.push_back(std::make_unique<IU>(type));
}

IterationIncrement::~IterationIncrement() = default;

void IterationIncrement::getProduced(IUSet& out) const {
   for (auto& iu : values) out.insert(iu.get());
}

void IterationIncrement::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& iu : values) out.push_back(&iu);
}

double IterationIncrement::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   const Iteration* iteration = getSource();
   const Operator* seed = iteration ? iteration->getSeed() : nullptr;
   // Asks the seed and not the iteration, whose own estimate descends into the recursive input
   // that holds this scan. Without a source or seed one row is assumed.
   cardinality = seed ? std::max(seed->estimateOutputCardinality(), 1.0) : 1.0;
   for (auto& iu : values) iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(cardinality));
   return cardinality;
}

void IterationIncrement::estimateCostBounds(double& lower, double& upper) const {
   // The cost is simply the number of rows scanned, with no spread between the bounds.
   lower = upper = estimateOutputCardinality();
}

const FDInfo& IterationIncrement::getFDs() {
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void IterationIncrement::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   // The iteration contains this scan in its recursive input, so the scan holds a reference to it
   // and does not own it.
   io.field("source", source, json::Required);
   io.field("values", values, json::Required);
}

void IterationIncrement::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("source", source);
   io.field("values", values);
   endOperatorObject(io, *this, state);
}

}
