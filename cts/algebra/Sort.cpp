// The Sort operator: its keys optimized, its row estimate under LIMIT and OFFSET, and its JSON form.
#include "cts/algebra/Sort.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionCost.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/UnnestingInfo.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/Collator.hpp"

#include <algorithm>
#include <cmath>

namespace norda::json {

// Collated keys are written with their collation's name, which plans cannot be read back with.
void ValueIO<algebra::SortOrder::OrderByEntry>::input(IO& io, algebra::SortOrder::OrderByEntry& entry) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("value", entry.value, Required);
   // The field can be present and still yield no expression, which the code using the keys could
   // not dereference.
   if (!entry.value) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   io.field("descending", entry.descending, Required);
   io.field("nullFirst", entry.nullFirst, Required);
   // An absent or null collation is accepted; a named one is refused rather than dropped, since
   // the key would then sort differently.
   if (const JSONNode* collate = io.current().tryFindChild("collate"); collate && collate->type != JSONNode::Null)
      throw JSONException(LocalizedString("norda/cts/algebra/Expression", "invalid collation name {0}", collate->asString()));
}

void ValueIO<algebra::SortOrder::OrderByEntry>::output(IO& io, const algebra::SortOrder::OrderByEntry& entry) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("value", entry.value);
   io.field("descending", entry.descending);
   io.field("nullFirst", entry.nullFirst);
   // Left out for keys without a collation, so that those can be read back.
   if (entry.collate) {
      io.getWriter().objectEntry("collate");
      io.getWriter().stringValue(entry.collate->name);
   }
   io.getWriter().endObject(state);
}

}

namespace norda::algebra {

namespace {
const bool registered = [] {
   // Runs during static initialization, so the reader knows the operator before any plan is read.
   // The operator is created empty and filled by read.
   PlanReader::registerOperator(OperatorKind::Sort, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Sort>(reader); });
   return true;
}();
}

Sort::Sort(std::unique_ptr<Operator>&& input, std::vector<SortOrder::OrderByEntry>&& order, uint64_t count, uint64_t offset, uint32_t distinct)
   : UnaryOperator(std::move(input)), order(std::move(order)), count(count), offset(offset), distinct(distinct) {}

Sort::Sort(PlanReader&) : UnaryOperator(nullptr) {}

Sort::~Sort() = default;

void Sort::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& entry : order) callback(entry.value, [this] { return input->estimateOutputCardinality(); });
}

void Sort::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // LIMIT and OFFSET count the rows of each outer value, not those of the whole domain: passing the unnesting on
   // would cut the rows of all outer values together.
   if (count || offset) {
      // Must run before resolveOuter and the descent, while the input still reads the outer
      // columns themselves. Only an outer column that is really read is refused; an uncorrelated
      // input with a LIMIT passes.
      IUSet reads;
      input->getRequiredIUsRecursively(reads);
      for (const IU* outerIU : info.outer)
         if (reads.contains(outerIU))
            throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/Sort", "LIMIT and OFFSET in correlated subqueries are not supported yet."));
   }
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   // The keys read the input's columns, so they are rewritten last, with the replacements known
   // once the input is unnested.
   for (auto& entry : order) updateIUsRecursively(entry.value.get(), info.getReplacements());
}

// Count, offset and distinct are hashed but the keys are not, so sorts by different keys over the
// same input share a signature. A match still has to be confirmed by comparing the operators.
uint64_t Sort::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   uint64_t words[5] = {static_cast<uint64_t>(OperatorKind::Sort), found == signatures.end() ? 0 : found->second, count, offset, distinct};
   return hashWords(words, words + 5);
}

// The keys are optimized with NULL kept apart from false, unlike a filter condition, because NULL
// has its own place in the order. Without LIMIT and OFFSET the input inherits the duplicate mode
// from above. The cached estimate is dropped at the end because the input may have changed.
void Sort::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   for (auto& entry : order) entry.value->optimize(pass, entry.value, false, input->getInlineableExpressions());
   // LIMIT and OFFSET count rows, duplicates included.
   auto mode = count || offset ? OptimizerContext::DuplicateMode::Sensitive : OptimizerContext::DuplicateMode::Inherit;
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, mode));
   resetEstimates();
}

double Sort::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   // The offset is taken off before the limit applies, and a count of 0 means no limit. With 100
   // input rows, offset 95 and count 10, 5 rows remain; with offset 200 the difference is -100 and
   // the floor makes it 1.
   double rows = input->estimateOutputCardinality() - static_cast<double>(offset);
   if (count) rows = std::min(rows, static_cast<double>(count));
   return cardinality = std::max(rows, 1.0);
}

void Sort::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // At least two rows, so that the logarithm is never below 1 and a sort always costs something.
   double rows = std::max(input->estimateOutputCardinality(), 2.0);
   double costs = 0;
   for (auto& entry : order) costs += estimateExpressionCost(*entry.value);
   // Models n log n comparisons, made dearer by the keys. For 8 rows and key costs of 500 this
   // adds 8 * 3 * 1.5 = 36; the lower bound stays that of the input.
   upper += rows * std::log2(rows) * (1.0 + costs / 1000.0);
}

bool Sort::isSingleton(bool strict) const {
   // LIMIT 1 ensures at most one row but not that there is one, so it is enough only for the
   // non-strict question.
   if (!strict && count == 1) return true;
   // An offset could skip the input's only row, so a singleton input counts only without one.
   return offset == 0 && input->isSingleton(strict);
}

void Sort::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("order", order, json::Required);
   // Counts are written as signed 64-bit numbers; LIMIT and OFFSET never exceed them.
   int64_t values[3] = {};
   io.field("count", values[0], json::Required);
   io.field("offset", values[1], json::Required);
   io.field("distinct", values[2], json::Required);
   // Tested before the casts, as a negative number would turn into a huge unsigned one. The
   // distinct number may not exceed the number of keys: with two keys, 3 is refused. The keys must
   // have been read by then.
   if (values[0] < 0 || values[1] < 0 || values[2] < 0 || static_cast<uint64_t>(values[2]) > order.size())
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "invalid sort counts"));
   count = static_cast<uint64_t>(values[0]);
   offset = static_cast<uint64_t>(values[1]);
   distinct = static_cast<uint32_t>(values[2]);
}

void Sort::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("order", order);
   // Same order and signed form as in read, which refuses negative numbers.
   int64_t values[3] = {static_cast<int64_t>(count), static_cast<int64_t>(offset), distinct};
   io.field("count", values[0]);
   io.field("offset", values[1]);
   io.field("distinct", values[2]);
   endOperatorObject(io, *this, state);
}

}
