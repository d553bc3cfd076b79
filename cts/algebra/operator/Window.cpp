// The Window operator: its functions' expression slots and results, unnesting by partitioning per outer binding,
// estimates and the JSON form.
#include "cts/algebra/operator/Window.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/Setting.hpp"

#include <cmath>

namespace norda::algebra {

// Asked by combineIntoInput on every call, so a change applies to the next plan optimised; when
// off, stacked Windows stay separate operators.
Setting<bool> combineWindowOperators(SettingOptions::Public | SettingOptions::Mutable, "combine_window_operators",
                                     "Should Window operators be optimized by combining them?", true);

namespace {

// These names are the plan's spelling of the operations. The numbers have to agree with the
// enumerators of WindowOperation, and a renamed entry would no longer match plans written with the
// old name.
constexpr EnumMapper::Entry operationNames[] = {
   {"aggregate", 0}, {"cumedist", 1},     {"denserank", 2},          {"lag", 3},          {"lead", 4},          {"ntile", 5},
   {"percentrank", 6}, {"rank", 7},       {"rownumber", 8},          {"modifiedrank", 9}, {"nthvalue", 10},     {"nthvaluefromlast", 11},
   {"lastvalueignorenulls", 12},          {"percentcont", 13},       {"percentdisc", 14}, {"percentmode", 15}};
constexpr EnumMapper operationMapper(operationNames);
constexpr EnumMapper::Entry boundNames[] = {{"unbounded", 0}, {"currentrow", 1}, {"value", 2}};
constexpr EnumMapper boundMapper(boundNames);
constexpr EnumMapper::Entry exclusionNames[] = {{"noothers", 0}, {"currentrow", 1}, {"group", 2}, {"ties", 3}};
constexpr EnumMapper exclusionMapper(exclusionNames);

const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Window, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Window>(reader); });
   return true;
}();

using Op = AggregateInfo::WindowOperation;

// The expression slots of one function in their fixed order.
void forEachSlot(AggregateInfo& info, const std::function<void(std::unique_ptr<Expression>&)>& callback) {
   // The other methods reach a function's expressions through this walk: enumeration, re-pointing
   // in unnest, optimisation and the check for inner results. A new expression member has to be
   // added here, or it would keep reading outer IUs after unnesting and never be optimised.
   for (auto& value : info.partitionBy) callback(value.value);
   for (auto& entry : info.frameOrderBy) callback(entry.value);
   for (auto& entry : info.operationOrderBy) callback(entry.value);
   // These slots are optional and null ones are skipped, so callbacks may dereference what they
   // get. The values of the aggregation count only for Aggregate.
   for (auto* slot : {&info.value, &info.defaultValue, &info.offset, &info.startExp, &info.endExp})
      if (*slot) callback(*slot);
   if (info.operation == Op::Aggregate)
      for (auto& value : info.aggregation.getValues()) callback(value.value);
}

}

// The overload is chosen by the type of the argument alone; its value is ignored.
const EnumMapper& enumMapperOf(AggregateInfo::WindowOperation) { return operationMapper; }
const EnumMapper& enumMapperOf(AggregateInfo::BoundMode) { return boundMapper; }
const EnumMapper& enumMapperOf(AggregateInfo::Exclusion) { return exclusionMapper; }

AggregateInfo::AggregateInfo() : aggregation(AggregationLogic::Behavior::Static) {}
AggregateInfo::AggregateInfo(AggregateInfo&&) noexcept = default;
AggregateInfo& AggregateInfo::operator=(AggregateInfo&&) noexcept = default;
AggregateInfo::~AggregateInfo() = default;

bool AggregateInfo::usesFrame() const {
   // The first four operations evaluate the rows of the frame itself. The others depend on it only
   // when they rank within it: Rank with both bounds unbounded and no exclusion gives false, and
   // with an end at the current row it gives true.
   switch (operation) {
      case Op::Aggregate:
      case Op::NthValue:
      case Op::NthValueFromLast:
      case Op::LastValueIgnoreNulls: return true;
      default: return ranksWithinFrame();
   }
}

bool AggregateInfo::ranksWithinFrame() const {
   switch (operation) {
      case Op::NthValue:
      // Picking the n-th row needs a ranking only when the function has an ordering of its own;
      // otherwise the order of the frame already decides which row is the n-th.
      case Op::NthValueFromLast: return !operationOrderBy.empty();
      case Op::CumeDist:
      case Op::Lag:
      case Op::Lead:
      case Op::ModifiedRank:
      case Op::Ntile:
      case Op::PercentCont:
      case Op::PercentDisc:
      case Op::PercentRank:
      case Op::Rank:
      // The widest frame, unbounded on both sides with nothing excluded, is the whole partition,
      // so ranking within it needs no separate treatment. Any narrower bound or an exclusion makes
      // the answer true.
      case Op::RowNumber: return startMode != BoundMode::Unbounded || endMode != BoundMode::Unbounded || exclude != Exclusion::NoOthers;
      default: return false;
   }
}

bool AggregateInfo::isPartitionedBy(const std::vector<const AggregationLogic::Value*>& values, ExpressionAnalysisContext& context) const {
   if (partitionBy.size() != values.size()) return false;
   // Each partition value may be matched once, in any order. Partitioning by (a, b) matches the
   // values (b, a). For the values (a, a) the first takes position 0, and the second finds that
   // used and b different, so the answer is false; without the marks it would be true. Two empty
   // lists match.
   std::vector<bool> used(partitionBy.size(), false);
   for (const auto* value : values) {
      bool matched = false;
      for (size_t i = 0; i < partitionBy.size() && !matched; ++i) {
         const auto& candidate = partitionBy[i];
         if (!used[i] && candidate.collate == value->collate && context.equals(*value->value, *candidate.value)) used[i] = matched = true;
      }
      if (!matched) return false;
   }
   return true;
}

bool AggregateInfo::hasSamePartitioning(const AggregateInfo& other, ExpressionAnalysisContext& context) const {
   // The pointers refer to the other function's partition values, which stay owned there and need
   // to live only for this call.
   std::vector<const AggregationLogic::Value*> values;
   for (const auto& value : other.partitionBy) values.push_back(&value);
   return isPartitionedBy(values, context);
}

bool AggregateInfo::equalOrderings(const std::vector<SortOrder::OrderByEntry>& a, const std::vector<SortOrder::OrderByEntry>& b,
                                   ExpressionAnalysisContext& context) {
   // Unlike partition values, order entries are compared position by position, because sorting by
   // (a, b) is not sorting by (b, a). Collation, direction and the place of NULLs each change the
   // row order, so all of them must agree.
   if (a.size() != b.size()) return false;
   for (size_t i = 0; i < a.size(); ++i)
      if (a[i].collate != b[i].collate || a[i].descending != b[i].descending || a[i].nullFirst != b[i].nullFirst ||
          !context.equals(*a[i].value, *b[i].value))
         return false;
   return true;
}

const std::vector<SortOrder::OrderByEntry>& AggregateInfo::getEffectiveOrdering() const {
   switch (operation) {
      case Op::Aggregate:
      case Op::PercentCont:
      case Op::PercentDisc: return frameOrderBy;
      case Op::DenseRank:
      case Op::PercentMode: return operationOrderBy;
      default: break;
   }
   // For the remaining operations the frame's ordering wins as soon as there is one or the frame
   // is narrower than the partition, even if that ordering is empty. Rank with an operation
   // ordering, no frame ordering and the widest frame yields the operation ordering; with an end
   // at the current row it yields the empty frame ordering.
   if (!frameOrderBy.empty() || startMode != BoundMode::Unbounded || endMode != BoundMode::Unbounded) return frameOrderBy;
   return exclude != Exclusion::NoOthers ? frameOrderBy : operationOrderBy;
}

Window::Window(std::unique_ptr<Operator>&& input, AggregateInfo&& info) : UnaryOperator(std::move(input)) { windowInfos.push_back(std::move(info)); }

Window::Window(PlanReader&) : UnaryOperator(nullptr) {}

Window::~Window() = default;

bool Window::hasOnlyWholePartitionFunctions() const {
   // Every function has to pass two tests: an operation whose result can be the same for a whole
   // partition, which the ranking ones and Lag or Lead are not, and the widest frame with nothing
   // excluded. A Window without functions passes.
   for (const auto& info : windowInfos) {
      switch (info.operation) {
         case Op::Aggregate:
         case Op::NthValue:
         case Op::NthValueFromLast:
         case Op::LastValueIgnoreNulls:
         case Op::PercentCont:
         case Op::PercentDisc:
         case Op::PercentMode: break;
         default: return false;
      }
      if (info.startMode != AggregateInfo::BoundMode::Unbounded || info.endMode != AggregateInfo::BoundMode::Unbounded ||
          info.exclude != AggregateInfo::Exclusion::NoOthers)
         return false;
   }
   return true;
}

bool Window::isSingleWholePartitionPercentile() const {
   // The size test comes first, as front must not be called on an empty list.
   if (windowInfos.size() != 1 || aggregatePartitions) return false;
   const AggregateInfo& info = windowInfos.front();
   return (info.operation == Op::PercentCont || info.operation == Op::PercentDisc) && info.startMode == AggregateInfo::BoundMode::Unbounded &&
          info.endMode == AggregateInfo::BoundMode::Unbounded && info.exclude == AggregateInfo::Exclusion::NoOthers;
}

void Window::aggregatePartitionsWith(AggregateInfo&& grouping) {
   // The flag changes what the operator yields, from one row per input row to one per partition.
   // It also keeps combineIntoInput from moving functions into or out of this Window.
   aggregatePartitions = true;
   windowInfos.push_back(std::move(grouping));
}

void Window::enumerateExpressions(const ExpressionSlotCallback& callback) {
   auto rows = [this] { return input->estimateOutputCardinality(); };
   for (auto& info : windowInfos) forEachSlot(info, [&](std::unique_ptr<Expression>& slot) { callback(slot, rows); });
}

std::vector<std::unique_ptr<Expression>*> Window::getExpressions() {
   std::vector<std::unique_ptr<Expression>*> result;
   // The pointers lead into windowInfos and the vectors of its functions, so they are stale once a
   // function is added, removed or moved or a partition value is appended. Callers fetch them anew
   // and use them at once.
   for (auto& info : windowInfos) forEachSlot(info, [&](std::unique_ptr<Expression>& slot) { result.push_back(&slot); });
   return result;
}

void Window::getProduced(IUSet& out) const {
   for (auto& info : windowInfos) {
      // An Aggregate has its result IUs in the aggregation, possibly several; every other
      // operation has the single IU of the function.
      if (info.operation == Op::Aggregate)
         info.aggregation.getProduced(out);
      else
         out.insert(info.iu.get());
   }
   input->getProduced(out);
}

void Window::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& info : windowInfos) {
      if (info.operation == Op::Aggregate)
         info.aggregation.getProducedIUs(out);
      else
         out.push_back(&info.iu);
   }
}

void Window::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // When this returns false, the order below matters: unnesting the input settles the
   // replacements, the expressions are then switched to them, and only after that are the
   // partition values compared with them.
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   for (auto* expression : getExpressions()) updateIUsRecursively(expression->get(), info.getReplacements());
   // The input now holds the rows of all outer bindings together, so each function must also
   // partition by the outer values. A row number without partitioning would otherwise run on from
   // the rows of one binding into those of the next; with the replacement as partition value it
   // restarts at 1 for each.
   for (const IU* outerIU : info.outer) {
      const IU* replacement = info.getReplacement(outerIU);
      for (auto& function : windowInfos) {
         bool present = false;
         // A value that already is the plain replacement is not added twice. One under a collation
         // does not count, because it treats different values as equal and could merge the rows of
         // two bindings.
         for (auto& value : function.partitionBy)
            present |= !value.collate && value.value->getKind() == ExpressionKind::IURef &&
                       static_cast<const IURef&>(*value.value).getIU() == replacement;
         if (!present) function.partitionBy.push_back({std::make_unique<IURef>(replacement), nullptr});
      }
   }
}

uint64_t Window::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   // Only the kind and the input's signature enter, with 0 for an input that has none. Windows
   // with different functions over the same input therefore share a signature, which narrows a
   // search but proves nothing about the functions.
   uint64_t words[2] = {static_cast<uint64_t>(OperatorKind::Window), found == signatures.end() ? 0 : found->second};
   return hashWords(words, words + 2);
}

namespace {

// Whether some row's frame may hold no row: a bound at an offset, or the row itself excluded.
bool mayHaveEmptyFrames(const AggregateInfo& info) {
   // Bounds that are unbounded or at the current row always take in the row itself. Excluding ties
   // is missing here because it removes the row's peers and keeps the row.
   return info.startMode == AggregateInfo::BoundMode::Value || info.endMode == AggregateInfo::BoundMode::Value ||
          info.exclude == AggregateInfo::Exclusion::CurrentRow || info.exclude == AggregateInfo::Exclusion::Group;
}

// The aggregates of the function that need no window, as expressions for a Map above: all of them when every
// partition is one row whose frame holds it, else those over partition columns alone. A partition value under a
// collation stands for all values equal under it, so it is no column of the partition.
void takeWindowlessAggregates(AggregateInfo& info, const FDInfo& fds, std::vector<Map::Column>& computed) {
   IUSet keys;
   IUMapping identity;
   for (auto& value : info.partitionBy)
      if (const IU* iu = value.collate ? nullptr : referencedIU(*value.value)) {
         keys.insert(iu);
         // The Window passes its input's columns through unchanged, so each partition column
         // stands for itself above it.
         identity.set(iu, iu);
      }
   bool emptyFrames = mayHaveEmptyFrames(info);
   // If the partition columns are a key of the input, each partition is one row, and a sum of v
   // over it can be computed from that row's v alone. This fails when the frame may be empty, as
   // with the current row excluded, so that case takes the other path, which is told about it.
   AggregationLogic::Computations taken = fds.isKey(keys) && !emptyFrames ? info.aggregation.convertToSingleRowExpressions()
                                                                           : info.aggregation.rewriteKeyDependentAggregates(identity, emptyFrames);
   for (auto& column : taken) computed.push_back(std::move(column));
}

bool readsAny(AggregateInfo& info, const IUSet& ius) {
   IUSet read;
   forEachSlot(info, [&](std::unique_ptr<Expression>& slot) { slot->collectInputs(read); });
   return read.intersects(ius);
}

bool hasResults(AggregateInfo& info) {
   if (info.operation != Op::Aggregate) return info.iu->hasUsers();
   // This test also changes the function: unused aggregates are removed first, so a function that
   // stays carries only results that are read.
   info.aggregation.removeUnusedAggregates();
   return !info.aggregation.getEntries().empty();
}

}

void Window::combineIntoInput() {
   // A Window that yields one row per partition keeps its functions, which are all that hold its partitioning.
   if (!combineWindowOperators.get() || aggregatePartitions || input->getKind() != OperatorKind::Window) return;
   auto& inner = static_cast<Window&>(*input);
   if (inner.windowInfos.empty() || inner.aggregatePartitions) return;
   // Collected before anything is moved in. A function that reads one of these results needs the
   // inner Window's finished output and therefore has to stay above it.
   const IUSet innerResults = inner.getDefinedIUSet();
   NonCachingExpressionAnalysisContext analysis;
   std::vector<AggregateInfo> kept;
   for (auto& info : windowInfos) {
      // Looked up anew for each function: appending may move the inner functions.
      const AggregateInfo& first = inner.windowInfos.front();
      // Functions of one Window share its partitioning and row order, so the first inner function
      // is compared on behalf of all. Moving a function in saves partitioning and sorting the same
      // rows a second time.
      if (info.hasSamePartitioning(first, analysis) && AggregateInfo::equalOrderings(info.getEffectiveOrdering(), first.getEffectiveOrdering(), analysis) &&
          !readsAny(info, innerResults))
         inner.windowInfos.push_back(std::move(info));
      else
         kept.push_back(std::move(info));
   }
   // May leave this Window without functions, in which case optimize removes it. Each call merges
   // one level; a deeper stack is handled when the input's own optimize runs.
   windowInfos = std::move(kept);
}

void Window::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   // Merging comes before the input is optimised, so that moved functions are optimised as part of
   // the inner Window. Dropping functions without users comes next, before any pointer to their
   // expressions is taken.
   combineIntoInput();
   std::erase_if(windowInfos, [](AggregateInfo& info) { return !hasResults(info); });
   auto inlineable = input->getInlineableExpressions();
   for (auto* expression : getExpressions()) (*expression)->optimize(pass, *expression, false, inlineable);
   // Every row counts for the frames and ranks above it.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
   // Asked only now, because optimising the input may have replaced it, and its dependencies
   // decide below which aggregates need no window.
   const FDInfo& fds = input->getFDs();
   std::vector<Map::Column> computed;
   for (auto& info : windowInfos) {
      // With both ends unbounded the frame is the whole partition in either mode, so such
      // functions are all brought to the same form.
      if (info.startMode == AggregateInfo::BoundMode::Unbounded && info.endMode == AggregateInfo::BoundMode::Unbounded) info.rowsmode = true;
      // Over a value that is never NULL the last value ignoring NULLs is the frame's last.
      if (info.operation == Op::LastValueIgnoreNulls && info.value && !info.value->getType().isNullable()) info.operation = Op::NthValueFromLast;
      if (info.operation == Op::Aggregate) takeWindowlessAggregates(info, fds, computed);
   }
   // An Aggregate whose results have all moved to the Map has nothing left to compute. The other
   // operations stay, as each still has its one result.
   std::erase_if(windowInfos, [](const AggregateInfo& info) { return info.operation == Op::Aggregate && info.aggregation.getEntries().empty(); });
   if (!windowInfos.empty()) {
      if (computed.empty()) return;
      // The slot owns this Window, and assigning to it directly would destroy the object while its
      // method runs. Moving it out first lets the Map take it as input and compute the extracted
      // columns on top.
      std::unique_ptr<Operator> self = std::move(slot);
      slot = std::make_unique<Map>(std::move(self), std::move(computed));
      return;
   }
   // No function is left, so the Window goes away: its input takes the place, under a Map if
   // aggregates became expressions. The input is moved out beforehand, and no member is touched
   // after the replacement.
   std::unique_ptr<Operator> replacement = computed.empty() ? std::move(input) : std::make_unique<Map>(std::move(input), std::move(computed));
   replaceOperator(std::move(replacement), slot);
}

double Window::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   // Estimated first, because the distinct counts of the partition values rest on distributions
   // set while estimating the input.
   const double rows = input->estimateOutputCardinality();
   std::vector<double> counts;
   // The first function's partitioning stands for the whole Window. Without partition values the
   // entire input is one partition, hence the 1.0 below.
   if (!windowInfos.empty())
      for (const auto& value : windowInfos.front().partitionBy) counts.push_back(value.value->getValueDistribution()->getDistinctCount());
   const double partitions = counts.empty() ? 1.0 : ValueDistribution::combineDistinctCounts(counts, true);
   cardinality = aggregatePartitions ? rows / partitions : rows;
   // A function over whole partitions takes one value per partition.
   for (const auto& info : windowInfos) {
      bool perPartition = !info.partitionBy.empty() && info.startMode == AggregateInfo::BoundMode::Unbounded &&
                          info.endMode == AggregateInfo::BoundMode::Unbounded;
      const double values = perPartition ? rows / partitions : cardinality;
      if (info.operation == Op::Aggregate)
         info.aggregation.updateValueDistributions(values);
      else
         info.iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(values));
   }
   return cardinality;
}

void Window::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // Adds the growth of a sort, n times the natural logarithm of n, to the upper bound only: 100
   // to 100 becomes 100 to about 560.5. Zero is kept out because its logarithm is minus infinity
   // and the product would be NaN.
   if (lower > 0) upper += lower * std::log(lower);
}

}

namespace norda::json {

template <>
struct ValueIO<algebra::AggregateInfo> {
   static void input(IO& io, algebra::AggregateInfo& info) {
      io.expectObject();
      // Read first, because the operation decides whether the results are expected under
      // "aggregation" or under "iu".
      io.field("operation", info.operation, Required);
      if (info.operation == algebra::AggregateInfo::WindowOperation::Aggregate) {
         if (!io.current().tryFindChild("aggregation")) io.throwMissingKey("aggregation");
         io.noteKey("aggregation");
         // The aggregation reads its fields from the current object, so the cursor is moved to the
         // child for the call. It has to be set back afterwards, or the fields below would be
         // looked up inside the aggregation.
         JSONNode*& cursor = io.cursorVariable();
         JSONNode* object = cursor;
         cursor = object->tryFindChild("aggregation");
         io.expectObject();
         info.aggregation.read(io);
         cursor = object;
      } else {
         io.field("iu", info.iu, Required);
      }
      io.field("operationOrderBy", info.operationOrderBy, Optional);
      io.field("value", info.value, Optional);
      io.field("default", info.defaultValue, Optional);
      io.field("offset", info.offset, Optional);
      // A missing key gives 0, which is also the count that output leaves out.
      uint32_t buckets = 0;
      if (io.current().tryFindChild("numBuckets")) algebra::ioUInt32(io, "numBuckets", buckets);
      info.numBuckets = buckets;
      io.field("fraction", info.fraction, Optional);
      io.field("partitionBy", info.partitionBy, Required);
      io.field("frameOrderBy", info.frameOrderBy, Required);
      io.field("rowsmode", info.rowsmode, Required);
      io.field("startMode", info.startMode, Required);
      io.field("startExp", info.startExp, Optional);
      io.field("startNullIfIncomplete", info.startNullIfIncomplete, Optional);
      io.field("endMode", info.endMode, Required);
      io.field("endExp", info.endExp, Optional);
      io.field("endNullIfIncomplete", info.endNullIfIncomplete, Optional);
      io.field("exclude", info.exclude, Required);
   }
   static void output(IO& io, const algebra::AggregateInfo& info) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::Pretty);
      io.field("operation", info.operation);
      // Mirrors the choice made in input: just one of the two keys is written, and reading
      // requires the one that fits the operation.
      if (info.operation == algebra::AggregateInfo::WindowOperation::Aggregate) {
         io.getWriter().objectEntry("aggregation");
         auto aggregation = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
         info.aggregation.write(io);
         io.getWriter().endObject(aggregation);
      } else {
         io.field("iu", info.iu);
      }
      // From here on, members that are empty, null, zero or false are left out where input treats
      // the key as optional, while the keys it requires are written unconditionally.
      if (!info.operationOrderBy.empty()) io.field("operationOrderBy", info.operationOrderBy);
      if (info.value) io.field("value", info.value);
      if (info.defaultValue) io.field("default", info.defaultValue);
      if (info.offset) io.field("offset", info.offset);
      if (info.numBuckets) {
         uint32_t buckets = info.numBuckets;
         algebra::ioUInt32(io, "numBuckets", buckets);
      }
      // Zero, negative zero included, is left out; NaN is written.
      if (info.fraction != 0 || std::isnan(info.fraction)) io.field("fraction", info.fraction);
      io.field("partitionBy", info.partitionBy);
      io.field("frameOrderBy", info.frameOrderBy);
      io.field("rowsmode", info.rowsmode);
      io.field("startMode", info.startMode);
      if (info.startExp) io.field("startExp", info.startExp);
      if (info.startNullIfIncomplete) io.field("startNullIfIncomplete", info.startNullIfIncomplete);
      io.field("endMode", info.endMode);
      if (info.endExp) io.field("endExp", info.endExp);
      if (info.endNullIfIncomplete) io.field("endNullIfIncomplete", info.endNullIfIncomplete);
      io.field("exclude", info.exclude);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

void Window::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("windowInfos", windowInfos, json::Required);
   // Reset before the optional field, so that a plan without the key means one output row per
   // input row whatever the flag was.
   aggregatePartitions = false;
   io.field("aggregatePartitions", aggregatePartitions, json::Optional);
}

void Window::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("windowInfos", windowInfos);
   // Written only when set, which fits the default that read assumes for a missing key.
   if (aggregatePartitions) io.field("aggregatePartitions", aggregatePartitions);
   endOperatorObject(io, *this, state);
}

}
