// The Sort operator: its keys optimized, the sort groups unnesting gives it, its row estimate under
// LIMIT and OFFSET, and its JSON form.
#include "cts/algebra/operator/Sort.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"
#include "cts/algebra/CollationMember.hpp"

#include <algorithm>
#include <cmath>

namespace norda::json {

// Collated keys are written with their collation's name, which plans cannot be read back with.
void ValueIO<algebra::SortOrder::OrderByEntry>::input(IO& io, algebra::SortOrder::OrderByEntry& entry) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("value", entry.value, Required);
   // A null value can pass the required-field read, but optimize and estimateCostBounds
   // dereference every key's expression without a test, so it is rejected here.
   if (!entry.value) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   io.field("descending", entry.descending, Required);
   io.field("nullFirst", entry.nullFirst, Required);
   if (const JSONNode* collate = io.current().tryFindChild("collate"); collate && collate->type != JSONNode::Null)
      throw JSONException(LocalizedString("norda/cts/algebra/Expression", "invalid collation name {0}", collate->asString()));
}

void ValueIO<algebra::SortOrder::OrderByEntry>::output(IO& io, const algebra::SortOrder::OrderByEntry& entry) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("value", entry.value);
   io.field("descending", entry.descending);
   io.field("nullFirst", entry.nullFirst);
   // Written only for a key that has a collation. Keys in their type's own order therefore carry
   // no such field and can be read back by input.
   algebra::writeCollationIfSet(io, entry.collate);
   io.getWriter().endObject(state);
}

}

namespace norda::algebra {

namespace {
// The variable exists to make the registration run during static initialization. The factory
// returns an empty Sort, which read then fills.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Sort, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Sort>(reader); });
   return true;
}();
}

// distinct counts leading keys, so it must not exceed order.size(); the check for that is in read.
// Sort groups start out empty and come from unnest or from read.
Sort::Sort(std::unique_ptr<Operator>&& input, std::vector<SortOrder::OrderByEntry>&& order, uint64_t count, uint64_t offset, uint32_t distinct)
   : UnaryOperator(std::move(input)), order(std::move(order)), count(count), offset(offset), distinct(distinct) {}

Sort::Sort(PlanReader&) : UnaryOperator(nullptr) {}

// The new key goes last, so the leading keys that distinct counts stay the same. The cached
// estimates are dropped because they were made without this key.
void Sort::appendOrder(SortOrder::OrderByEntry&& entry) {
   order.push_back(std::move(entry));
   resetEstimates();
}

Sort::~Sort() = default;

// The callback gets the owning pointer of each expression, and the row count as a function, so
// that the input's estimate is computed only when asked for.
void Sort::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& entry : order) callback(entry.value, [this] { return input->estimateOutputCardinality(); });
   // Enumerated so that the input keeps producing the group values and their renamings reach them.
   for (auto& group : sortGroups) callback(group, [this] { return input->estimateOutputCardinality(); });
}

void Sort::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // The input is unnested first; the keys and groups are then rewritten with the replacements as
   // they stand after that.
   input->unnest(info, input);
   for (auto& entry : order) updateIUsRecursively(entry.value.get(), info.getReplacements());
   for (auto& group : sortGroups) updateIUsRecursively(group.get(), info.getReplacements());
   // LIMIT, OFFSET and DISTINCT count the rows of each outer value, not those of the whole domain.
   if (!count && !offset && !distinct) return;
   // Collects the columns already grouped by, so that a second unnesting, or two outer columns
   // with the same replacement, adds no duplicate group. Groups that are not plain column
   // references are not recognized here.
   IUSet grouped;
   for (const auto& group : sortGroups)
      if (group->getKind() == ExpressionKind::IURef) grouped.insert(static_cast<const IURef&>(*group).getIU());
   // For LIMIT 1 in a subquery that depends on outer column a, the replacement of a becomes a sort
   // group, and one row is kept for each value of a instead of one row in total.
   for (const IU* outerIU : info.outer) {
      const IU* carrier = info.getReplacement(outerIU);
      if (grouped.contains(carrier)) continue;
      grouped.insert(carrier);
      sortGroups.push_back(std::make_unique<IURef>(carrier));
   }
}

uint64_t Sort::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   // An input without a signature counts as 0. Of the sort groups only the number is hashed, and
   // the keys not at all, so sorts that differ just in their keys get equal signatures: equality
   // here does not prove that two sorts are the same.
   uint64_t words[6] = {static_cast<uint64_t>(OperatorKind::Sort), found == signatures.end() ? 0 : found->second, count, offset, distinct,
      sortGroups.size()};
   return hashWords(words, words + 6);
}

void Sort::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // Each key is passed together with its own slot, so that optimizing can replace the expression.
   // Keys may use what the input offers for inlining before the input itself is optimized.
   for (auto& entry : order) entry.value->optimize(pass, entry.value, false, input->getInlineableExpressions());
   // LIMIT and OFFSET count rows, duplicates included.
   auto mode = count || offset ? OptimizerContext::DuplicateMode::Sensitive : OptimizerContext::DuplicateMode::Inherit;
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, mode));
   // The input may have changed, so a cardinality cached before this point no longer fits.
   resetEstimates();
}

double Sort::estimateOutputCardinality() const {
   // A negative cardinality means not yet computed.
   if (cardinality >= 0) return cardinality;
   // Offset and limit of each group cannot be told from the input's estimate.
   if (!sortGroups.empty()) return cardinality = std::max(input->estimateOutputCardinality(), 1.0);
   // Computed in double, so an offset beyond the input goes below zero instead of wrapping around.
   // With 1000 input rows, offset 20 and count 10 this gives 980, then 10; with 5 input rows it
   // gives -15, which ends up as 1.
   double rows = input->estimateOutputCardinality() - static_cast<double>(offset);
   if (count) rows = std::min(rows, static_cast<double>(count));
   return cardinality = std::max(rows, 1.0);
}

void Sort::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // At least 2 rows keep the logarithm at 1 or more, so even a tiny sort adds some cost.
   double rows = std::max(input->estimateOutputCardinality(), 2.0);
   double costs = 0;
   for (auto& entry : order) costs += estimateExpressionCost(*entry.value);
   // Only the upper bound grows. For 1024 rows and keys costing 500 together it rises by 1024 * 10
   // * 1.5 = 15360.
   upper += rows * std::log2(rows) * (1.0 + costs / 1000.0);
}

bool Sort::isSingleton(bool strict) const {
   // LIMIT 1 still yields no row for an empty input, so it suffices only when strict is not set.
   // With sort groups it keeps one row per group, which can be many.
   if (!strict && count == 1 && sortGroups.empty()) return true;
   // An offset could skip the input's only row.
   return offset == 0 && input->isSingleton(strict);
}

void Sort::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("order", order, json::Required);
   io.field("sortgroups", sortGroups, json::Optional);
   // Counts are written as signed 64-bit numbers; LIMIT and OFFSET never exceed them.
   int64_t values[3] = {};
   io.field("count", values[0], json::Required);
   io.field("offset", values[1], json::Required);
   io.field("distinct", values[2], json::Required);
   // The signs are tested before the casts, which would turn -1 into a huge count. distinct may
   // not exceed the number of keys, so 3 is rejected for two keys; order must therefore be read
   // before this.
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
   // Left out when empty, which read accepts because the field is optional there.
   if (!sortGroups.empty()) io.field("sortgroups", sortGroups);
   int64_t values[3] = {static_cast<int64_t>(count), static_cast<int64_t>(offset), distinct};
   io.field("count", values[0]);
   io.field("offset", values[1]);
   io.field("distinct", values[2]);
   endOperatorObject(io, *this, state);
}

}
