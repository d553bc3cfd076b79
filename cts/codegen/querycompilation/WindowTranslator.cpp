// The in-memory window operator: the stored row, the generated comparisons, the one sort of its functions, the
// figures of each function with the results of all but the last stored with the rows at the end of the input
// pipeline, and the walk over the sorted rows computing the last function.
#include "cts/codegen/querycompilation/WindowTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/proxy/WindowProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/SpoolingWindowTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/querycompilation/WindowAggregateTranslator.hpp"
#include "cts/codegen/querycompilation/WindowDistinctAggregates.hpp"
#include "cts/codegen/querycompilation/WindowHolisticTranslators.hpp"
#include "cts/codegen/querycompilation/WindowRankingTranslators.hpp"
#include "cts/codegen/querycompilation/WindowValueTranslators.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace norda::codegen {

namespace {

using P = proxy::Window;
using Info = algebra::AggregateInfo;
using Op = Info::WindowOperation;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The value a loop-state member starts with before a translator sets it.
ir::IRValue zeroOf(ir::IRCodegen& ir, const ir::Type& type) {
   switch (type.getKind()) {
      case ir::Type::Int1: return ir.constInt1(false);
      case ir::Type::Int16: return ir.constInt16(0);
      case ir::Type::Int32: return ir.constInt32(0);
      case ir::Type::Int64: return ir.constInt64(0);
      case ir::Type::Float64: return ir.constFloat64(0.0);
      case ir::Type::Data128: return ir.constData128(data128_t{0, 0});
      default: RuntimeException::throwAssertionFailed("a window loop-state member of an unexpected type");
   }
}

// A percentile over whole partitions spools under spooling operators; a shared window stays in memory.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::Window,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             if (useSpoolingOperators() && SpoolingWindowTranslator::handles(op))
                                                return std::make_unique<SpoolingWindowTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<WindowTranslator>(op, context, pipeline, requiredIUs);
                                          });
   TranslationMapping::registerSharedTranslator(algebra::OperatorKind::Window,
                                                [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, int32_t consumerCount,
                                                   Pipeline*) -> std::unique_ptr<MaterializingOperatorTranslator> {
                                                   return std::make_unique<WindowTranslator>(op, context, pipeline, algebra::IUSet(), consumerCount);
                                                });
   return true;
}();

// Above this many estimated rows several workers walk the rows, whole partitions each.
constexpr double parallelWalkRows = 100000.0;

bool isOrderedSet(Op operation) { return operation == Op::PercentCont || operation == Op::PercentDisc || operation == Op::PercentMode; }

bool isNthValue(Op operation) { return operation == Op::NthValue || operation == Op::NthValueFromLast; }

using Ordering = std::vector<algebra::SortOrder::OrderByEntry>;

// The orderings the rows of a partition are sorted in: the first decides which rows are peers, the second only
// orders peers. Over the whole partition an ordered-set function reads its own (WITHIN GROUP) ordering, and a
// ranking function or lead/lag ranks by its own ordering with ties in the window's order; a function that ranks
// within frames sorts by the window's ordering and compares its own keys, stored apart, row by row.
struct SortOrderings {
   const Ordering& peers;
   const Ordering& ties;
};

SortOrderings sortOrderings(const Info& function) {
   static const Ordering none;
   if (function.ranksWithinFrame()) return {function.frameOrderBy, none};
   if (isOrderedSet(function.operation)) return {function.operationOrderBy, none};
   switch (function.operation) {
      case Op::CumeDist:
      case Op::Lag:
      case Op::Lead:
      case Op::ModifiedRank:
      case Op::Ntile:
      case Op::PercentRank:
      case Op::Rank:
      case Op::RowNumber: return {function.operationOrderBy, function.frameOrderBy};
      default: return {function.getEffectiveOrdering(), none};
   }
}

// A function whose result does not depend on the order of its partition's rows.
bool isOrderFree(const Info& function) {
   return function.operation == Op::Aggregate && function.startMode == Info::BoundMode::Unbounded && function.endMode == Info::BoundMode::Unbounded &&
          function.exclude == Info::Exclusion::NoOthers;
}

// percentile_cont or percentile_disc over the whole partition: where its ordering is not the rows' it selects by its
// own keys, stored apart.
bool isWholePartitionPercentile(const Info& function) {
   return (function.operation == Op::PercentCont || function.operation == Op::PercentDisc) && !function.ranksWithinFrame();
}

// The orderings that sort the rows: the peers of the first function that depends on an order (a percentile only when
// no other function does), and the first ties such a function asks for.
SortOrderings windowOrderings(const algebra::Window& window) {
   const Info* sorting = nullptr;
   for (const Info& function : window.getWindowInfos())
      if (!isOrderFree(function) && !isWholePartitionPercentile(function)) {
         sorting = &function;
         break;
      }
   for (const Info& function : window.getWindowInfos())
      if (!sorting && !isOrderFree(function)) sorting = &function;
   if (!sorting) sorting = &window.getWindowInfos().front();
   for (const Info& function : window.getWindowInfos())
      if (!isOrderFree(function) && !sortOrderings(function).ties.empty()) return {sortOrderings(*sorting).peers, sortOrderings(function).ties};
   return sortOrderings(*sorting);
}

// Whether the function compares its own keys, stored apart from the sort keys: over frames, or as a percentile
// whose ordering the rows are not sorted in.
bool ranksByOwnKeys(const algebra::Window& window, const Info& function) {
   if (function.ranksWithinFrame()) return true;
   algebra::NonCachingExpressionAnalysisContext analysis;
   return isWholePartitionPercentile(function) && !Info::equalOrderings(function.operationOrderBy, windowOrderings(window).peers, analysis);
}

// The rows are sorted once for all functions: they must share the partitioning, and each function that depends on
// an order the sorting function's orderings (ties in any order where it leaves them open). Over aggregated
// partitions every function is constant in its partition.
const algebra::Window& checkedWindow(const algebra::Operator& op) {
   const auto& window = static_cast<const algebra::Window&>(op);
   auto unsupported = [] {
      return RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/WindowTranslator",
                                                                     "Window operators whose functions differ in partitioning or ordering cannot be compiled."));
   };
   if (window.getWindowInfos().empty()) RuntimeException::throwAssertionFailed("a window operator without functions");
   if (window.getAggregatePartitions() && !window.hasOnlyWholePartitionFunctions()) throw unsupported();
   algebra::NonCachingExpressionAnalysisContext analysis;
   const Info& first = window.getWindowInfos().front();
   const SortOrderings sorted = windowOrderings(window);
   for (const Info& function : window.getWindowInfos()) {
      if (!function.hasSamePartitioning(first, analysis)) throw unsupported();
      if (isOrderFree(function) || ranksByOwnKeys(window, function)) continue;
      const SortOrderings own = sortOrderings(function);
      if (!Info::equalOrderings(own.peers, sorted.peers, analysis) || (!own.ties.empty() && !Info::equalOrderings(own.ties, sorted.ties, analysis)))
         throw unsupported();
   }
   return window;
}

// The translator of a ranking function over whole partitions (dense_rank over any frame), null for other functions.
std::unique_ptr<WindowFunctionTranslator> createRankingTranslator(WindowTranslator& translator, const Info& function) {
   if (function.operation == Op::DenseRank) return std::make_unique<WindowDenseRankTranslator>(translator, function);
   if (function.ranksWithinFrame()) return nullptr;
   switch (function.operation) {
      case Op::CumeDist: return std::make_unique<WindowCumeDistTranslator>(translator, function);
      case Op::ModifiedRank: return std::make_unique<WindowModifiedRankTranslator>(translator, function);
      case Op::Ntile: return std::make_unique<WindowNtileTranslator>(translator, function);
      case Op::PercentRank: return std::make_unique<WindowPercentRankTranslator>(translator, function);
      case Op::Rank: return std::make_unique<WindowRankTranslator>(translator, function);
      case Op::RowNumber: return std::make_unique<WindowRowNumberTranslator>(translator, function);
      default: return nullptr;
   }
}

// An aggregate whose support functions may write the database is computed on one thread at a time.
bool callsVolatileFunctions(const algebra::Operator& op) {
   const auto& infos = static_cast<const algebra::Window&>(op).getWindowInfos();
   return std::ranges::any_of(infos, [](const Info& info) { return info.aggregation.callsVolatileFunctions(); });
}

uint8_t inputParallelism(const algebra::Operator& op) { return callsVolatileFunctions(op) ? 0 : 1; }

// A shared window walks its rows for each consumer on its own, serially.
uint8_t walkParallelism(const algebra::Operator& op, int32_t consumerCount) {
   const bool serial = consumerCount != 1 || op.estimateOutputCardinality() <= parallelWalkRows || callsVolatileFunctions(op);
   return serial ? 0 : Pipeline::parallelMode;
}

}

WindowTranslator::WindowTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                   int32_t consumerCount)
   : UnaryMaterializingOperatorTranslator(P::getType(), "window", checkedWindow(op), context, pipeline, inputParallelism(op), walkParallelism(op, consumerCount),
                                          consumerCount) {
   algebra::NonCachingExpressionAnalysisContext analysis;
   for (const Info& function : window().getWindowInfos()) {
      // Percentiles of one kind over one ordering share one translator, which selects through one selector.
      if (isWholePartitionPercentile(function)) {
         auto shared = std::find_if(functions.begin(), functions.end(), [&](const std::unique_ptr<Function>& code) {
            return !code->orderedSetInfos.empty() && code->info->operation == function.operation &&
                   Info::equalOrderings(code->info->operationOrderBy, function.operationOrderBy, analysis);
         });
         if (shared != functions.end()) {
            (*shared)->orderedSetInfos.push_back(&function);
            continue;
         }
      }
      functions.push_back(std::make_unique<Function>());
      Function& code = *functions.back();
      code.info = &function;
      if (isWholePartitionPercentile(function) || function.operation == Op::PercentMode) code.orderedSetInfos.push_back(&function);
      code.ownKeys = ranksByOwnKeys(window(), function);
      if (auto ranking = createRankingTranslator(*this, function)) code.translators.push_back(std::move(ranking));
      code.suffix = functions.size() == 1 ? std::string() : std::to_string(functions.size() - 1);
      if (function.operation == Op::Aggregate) code.distinctAggregates = createWindowDistinctAggregates(context, function);
   }
   current = functions.back().get();
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

WindowTranslator::~WindowTranslator() = default;

const algebra::Window& WindowTranslator::window() const { return static_cast<const algebra::Window&>(op); }

void WindowTranslator::allConsumersRegistered() {
   algebra::IUSet produced;
   for (const Info& function : window().getWindowInfos()) {
      if (function.operation == Op::Aggregate)
         function.aggregation.getProduced(produced);
      else
         produced.insert(function.iu.get());
   }
   algebra::IUSet inputRequired;
   for (const algebra::IU* iu : requiredIUs)
      if (!produced.contains(iu)) inputRequired.insert(iu);
   auto& mutableWindow = const_cast<algebra::Window&>(window());
   for (auto* expression : mutableWindow.getExpressions()) (*expression)->collectInputs(inputRequired);
   context.createOperatorTranslator(*window().getInput(), inputPipeline, inputRequired);

   auto column = [&](const algebra::Expression& expression) {
      inputColumns.push_back({&expression, nullptr});
      return stored.addColumn(expression.getType());
   };
   for (const auto& value : window().getWindowInfos().front().partitionBy) {
      Type type = value.value->getType();
      checkOrderable(type);
      criteria.emplace_back(type, value.collate, false, false);
      column(*value.value);
   }
   partitionKeys = static_cast<uint32_t>(criteria.size());
   auto addKeys = [&](const Ordering& ordering, std::vector<SortOrderTranslator::SortCriterion>& to) {
      for (const auto& entry : ordering) {
         Type type = entry.value->getType();
         checkOrderable(type);
         to.emplace_back(type, entry.collate, entry.descending, entry.nullFirst);
         column(*entry.value);
      }
   };
   const SortOrderings orderings = windowOrderings(window());
   addKeys(orderings.peers, criteria);
   peerKeys = static_cast<uint32_t>(criteria.size());
   addKeys(orderings.ties, criteria);
   auto optionalColumn = [&](const std::unique_ptr<algebra::Expression>& expression) { return expression ? static_cast<int32_t>(column(*expression)) : -1; };
   for (auto& code : functions) {
      current = code.get();
      const Info& function = info();
      // A function that ranks within frames keeps its own keys after the sort keys; a percentile whose ordering the
      // rows are sorted in reads the first of them.
      code->operationKeyColumn = stored.getColumnCount();
      if (code->ownKeys) {
         addKeys(function.operationOrderBy, code->operationCriteria);
      } else if (isWholePartitionPercentile(function)) {
         code->operationKeyColumn = partitionKeys;
         code->operationCriteria.push_back(criteria[partitionKeys]);
      }
      // An ordered-set function reads its sort key.
      if (isOrderedSet(function.operation))
         code->valueColumn = static_cast<int32_t>(code->ownKeys ? code->operationKeyColumn : partitionKeys);
      else
         code->valueColumn = optionalColumn(function.value);
      if (function.operation == Op::Lag || function.operation == Op::Lead || isNthValue(function.operation))
         code->offsetColumn = optionalColumn(function.offset);
      code->defaultColumn = optionalColumn(function.defaultValue);
      if (hasRangeOffsets()) {
         if (function.startMode == Info::BoundMode::Value) code->startBoundColumn = optionalColumn(function.startExp);
         if (function.endMode == Info::BoundMode::Value) code->endBoundColumn = optionalColumn(function.endExp);
      }
      if (function.operation == Op::Aggregate)
         for (const auto& value : function.aggregation.getValues()) code->aggregateColumns.push_back(column(*value.value));
      // The value functions that read rows of the window's order find them as the rows are walked, and the
      // aggregates their frames: those that are not DISTINCT in one record, the DISTINCT ones by argument.
      const WindowArgumentColumns arguments = argumentColumns(*code);
      auto& translators = code->translators;
      if (function.operation == Op::Aggregate) {
         const auto& entries = function.aggregation.getEntries();
         if (std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return foldsThroughFrameRecord(entry.key); }))
            translators.push_back(std::make_unique<WindowAggregateTranslator>(*this, function, arguments));
         if (!code->distinctAggregates.empty())
            translators.push_back(std::make_unique<WindowDistinctAggregatesTranslator>(*this, function, arguments, code->distinctAggregates));
      } else if (!function.ranksWithinFrame()) {
         if (function.operation == Op::Lag || function.operation == Op::Lead)
            translators.push_back(std::make_unique<WindowLeadLagTranslator>(*this, function, arguments));
         else if (isNthValue(function.operation))
            translators.push_back(std::make_unique<WindowNthValueTranslator>(*this, function, arguments));
         else if (function.operation == Op::LastValueIgnoreNulls)
            translators.push_back(std::make_unique<WindowLastValueIgnoreNullsTranslator>(*this, function, arguments));
      }
   }
   // The functions before the last leave their results with the rows.
   for (size_t i = 0; i + 1 < functions.size(); ++i) {
      algebra::IUSet results;
      const Info& function = *functions[i]->info;
      if (function.operation == Op::Aggregate)
         function.aggregation.getProduced(results);
      else
         results.insert(function.iu.get());
      for (const Info* shared : functions[i]->orderedSetInfos) results.insert(shared->iu.get());
      for (const algebra::IU* iu : results) {
         if (!requiredIUs.contains(iu)) continue;
         inputColumns.push_back({nullptr, nullptr});
         functions[i]->resultColumns.emplace_back(iu, stored.addDetachedColumn(iu->getType().withNullable(true)));
      }
   }
   for (const algebra::IU* iu : requiredIUs) {
      if (produced.contains(iu)) continue;
      inputColumns.push_back({nullptr, iu});
      columnOfIU.emplace_back(iu, stored.addColumn(iu->getType()));
   }
   stored.computeLayout();
   current = functions.back().get();
}

WindowArgumentColumns WindowTranslator::argumentColumns(const Function& code) const {
   return {&stored, code.valueColumn, code.offsetColumn, code.defaultColumn, code.startBoundColumn, code.endBoundColumn, code.aggregateColumns};
}

void WindowTranslator::declareTupleFunction(FunctionDeclaration& declaration, const std::string& name, ir::Type::Kind result) {
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "leftTuple"}, {pointer, "rightTuple"}};
   declaration.declare(*getCodeGen().getContainer(), name, ir::Type(result), parameters);
}

bool WindowTranslator::hasRangeOffsets() const {
   const Info& function = info();
   return function.usesFrame() && !function.rowsmode &&
          (function.startMode == Info::BoundMode::Value || function.endMode == Info::BoundMode::Value);
}

ir::IRFunction WindowTranslator::getRangePredicate(const Info& function, bool begin) const {
   for (const auto& code : functions)
      if (code->info == &function) return begin ? code->predRangeBegin.id : code->predRangeEnd.id;
   RuntimeException::throwAssertionFailed("a RANGE bound of a function the window does not compute");
}

void WindowTranslator::declareFunctions() {
   declareTupleFunction(compare, "compare");
   declareTupleFunction(samePartition, "samePartition");
   declareTupleFunction(otherPartition, "otherPartition");
   declareTupleFunction(compareOrderBy, "compareOrderBy", ir::Type::Int32);
   for (auto& code : functions) {
      current = code.get();
      const std::string& suffix = code->suffix;
      if (code->startBoundColumn >= 0) declareTupleFunction(code->predRangeBegin, "predRangeBegin" + suffix);
      if (code->endBoundColumn >= 0) declareTupleFunction(code->predRangeEnd, "predRangeEnd" + suffix);
      if (isOrderedSet(info().operation)) declareTupleFunction(code->valueIsNull, "valueIsNull" + suffix);
      if (code->ownKeys || isWholePartitionPercentile(info()))
         declareTupleFunction(code->operationCompare, "operationCompare" + suffix, ir::Type::Int32);
      if (!code->orderedSetInfos.empty()) {
         const bool percentile = isWholePartitionPercentile(info());
         const OrderedSetKey key{&stored, static_cast<uint32_t>(code->valueColumn), percentile ? code->operationCriteria.front() : criteria[partitionKeys],
                                 code->operationCompare.id, code->valueIsNull.id};
         if (info().operation == Op::PercentDisc)
            code->translators.push_back(std::make_unique<WindowPercentileDiscTranslator>(*this, key, code->orderedSetInfos));
         else if (info().operation == Op::PercentCont)
            code->translators.push_back(std::make_unique<WindowPercentileContTranslator>(*this, key, code->orderedSetInfos));
         else
            code->translators.push_back(std::make_unique<WindowModeTranslator>(*this, key, info()));
      }
      // The functions that rank within frames by their own ordering, once their order is declared.
      if (code->translators.empty() && info().ranksWithinFrame())
         code->translators.push_back(std::make_unique<WindowHolisticTranslator>(*this, info(), argumentColumns(*code), code->operationCompare.id, code->valueIsNull.id));
      if (code->translators.empty()) RuntimeException::throwAssertionFailed("a window function without translation");
      std::vector<WindowIndexDescription>& trees = code->indexDescriptions;
      for (const auto& translator : code->translators) {
         translator->declareFunctions();
         translator->registerSegmentTrees([&trees](const WindowIndexDescription& description) {
            trees.push_back(description);
            return static_cast<uint32_t>(trees.size() - 1);
         });
      }
   }
   current = functions.back().get();
}

void WindowTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The function translators' generators open bodies of their own; code generation goes on where it was.
   const ir::BlockId previous = codegen.getCurrentBlock();
   enum class Result { Less, Equal, Unequal, Order };
   // Each function's body over its two tuple parameters, left and right.
   auto defineOver = [&](const FunctionDeclaration& declaration, const std::function<ir::IRValue(ir::IRValue left, ir::IRValue right)>& body) {
      values::RawValue left, right;
      const FunctionHelper::ParameterBinding bindings[] = {{&left}, {&right}};
      FunctionHelper function(codegen, declaration, bindings);
      codegen.ret({&codegen, body(left.value, right.value)});
      function.finish();
   };
   auto define = [&](const FunctionDeclaration& declaration, uint32_t keyCount, Result result) {
      defineOver(declaration, [&](ir::IRValue left, ir::IRValue right) {
         std::vector<SortOrderTranslator::CriterionOperands> operands;
         for (uint32_t key = 0; key < keyCount; ++key)
            operands.push_back({criteria[key], [&, key] { return std::pair(stored.load(codegen, left, key), stored.load(codegen, right, key)); }});
         ir::IRValue order = SortOrderTranslator::compareCriteria(codegen, operands);
         ir::IRValue value = order;
         if (result == Result::Less) value = ir.slt(order, ir.constInt32(0));
         if (result == Result::Equal) value = ir.isZero(order);
         if (result == Result::Unequal) value = ir.bitNot(ir.isZero(order));
         return value;
      });
   };
   define(compare, static_cast<uint32_t>(criteria.size()), Result::Less);
   define(samePartition, partitionKeys, Result::Equal);
   define(otherPartition, partitionKeys, Result::Unequal);
   define(compareOrderBy, peerKeys, Result::Order);
   for (auto& code : functions) {
      current = code.get();
      if (code->operationCompare.id != ir::IRFunction::None) {
         // Three-way, on the function's own keys.
         defineOver(code->operationCompare, [&](ir::IRValue left, ir::IRValue right) {
            std::vector<SortOrderTranslator::CriterionOperands> operands;
            const uint32_t first = code->operationKeyColumn;
            for (uint32_t key = 0; key < code->operationCriteria.size(); ++key)
               operands.push_back({code->operationCriteria[key], [&, key] {
                                      return std::pair(stored.load(codegen, left, first + key), stored.load(codegen, right, first + key));
                                   }});
            return SortOrderTranslator::compareCriteria(codegen, operands);
         });
      }
      // The row's ordering key against the current row's bound, in the ordering's direction: before the start bound,
      // not after the end bound. A NULL bound of a key that is not NULL lies beyond every key on its side: a start bound
      // after them (the rows before it are those of a key and the NULLs placed first), an end bound before them (the
      // rows up to it are the NULLs placed first).
      auto defineBound = [&](const FunctionDeclaration& declaration, int32_t boundColumn, bool before) {
         if (declaration.id == ir::IRFunction::None) return;
         defineOver(declaration, [&](ir::IRValue row, ir::IRValue currentRow) {
            const SqlValue bound = stored.load(codegen, currentRow, static_cast<uint32_t>(boundColumn));
            const SqlValue rowKey = stored.load(codegen, row, partitionKeys);
            const SortOrderTranslator::SortCriterion& key = criteria[partitionKeys];
            const SortOrderTranslator::CriterionOperands operands[] = {{key, [&] { return std::pair(rowKey, bound); }}};
            ir::IRValue order = SortOrderTranslator::compareCriteria(codegen, operands);
            ir::IRValue result = before ? ir.slt(order, ir.constInt32(0)) : ir.sle(order, ir.constInt32(0));
            if (bound.nullIndicator.value != ir::IRValue::None) {
               auto isNull = [&](const SqlValue& value) { return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false); };
               const SqlValue currentKey = stored.load(codegen, currentRow, partitionKeys);
               ir::IRValue beyond = ir.bitAnd(bound.nullIndicator.value, ir.bitNot(isNull(currentKey)));
               ir::IRValue rowIsNull = isNull(rowKey);
               ir::IRValue beyondResult =
                  before ? (key.nullsFirst ? ir.constInt1(true) : ir.bitNot(rowIsNull)) : (key.nullsFirst ? rowIsNull : ir.constInt1(false));
               result = ir.select(beyond, beyondResult, result);
            }
            return result;
         });
      };
      defineBound(code->predRangeBegin, code->startBoundColumn, true);
      defineBound(code->predRangeEnd, code->endBoundColumn, false);
      if (code->valueIsNull.id != ir::IRFunction::None) {
         defineOver(code->valueIsNull, [&](ir::IRValue row, ir::IRValue) {
            SqlValue value = stored.load(codegen, row, static_cast<uint32_t>(code->valueColumn));
            return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false);
         });
      }
      for (const auto& translator : code->translators) translator->generateFunctions();
   }
   current = functions.back().get();
   codegen.setInsertBlockNoLink(previous);
}

void WindowTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), compare.getAddress(codegen));
   for (const auto& code : functions)
      for (const auto& distinct : code->distinctAggregates) distinct->initializeState(codegen, {false, getQueryStatePointer()}, getQueryResources());
}

void WindowTranslator::tearDownQueryState() {
   for (const auto& code : functions)
      for (const auto& distinct : code->distinctAggregates) distinct->tearDownState(getCodeGen(), {false, getQueryStatePointer()});
   P::Cdestroy::call(raw(getCodeGen(), getState()));
}

std::span<const std::unique_ptr<WindowTranslator::Function>> WindowTranslator::workerWalkedFunctions(const PipelineContext& pipelineContext) const {
   // The functions before the last are walked at the end of a parallel input, the last one by a parallel output.
   if (isParallelInput(pipelineContext)) return std::span(functions).first(functions.size() - 1);
   if (isParallelWalk(pipelineContext)) return std::span(functions).last(1);
   return {};
}

WindowDistinctState WindowTranslator::distinctState() const {
   if (parallelWalk) return {true, parallelWalk->getThreadState()};
   return {false, getQueryStatePointer()};
}

void WindowTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

bool WindowTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &inputPipeline && pipelineContext.isParallel();
}

bool WindowTranslator::isParallelWalk(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &pipeline && pipelineContext.isParallel();
}

void WindowTranslator::declareThreadState(PipelineContext& pipelineContext) {
   QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
   // Each worker keeps the tables of the distinct aggregates of its partitions: those of the functions before the
   // last in the input pipeline's states, whose workers store their results, the last one's in the output pipeline's.
   if (isParallelInput(pipelineContext))
      parallelWindow = workerState.declareObject("parallelWindow", sizeof(norda::Window), alignof(norda::Window));
   for (const auto& code : workerWalkedFunctions(pipelineContext))
      for (const auto& distinct : code->distinctAggregates) distinct->declareWorkerState(workerState);
}

void WindowTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   if (isParallelInput(pipelineContext))
      P::Cinit::call(raw(codegen, pipelineContext.getStateFieldPtr(parallelWindow)), raw(codegen, getQueryResources()), compare.getAddress(codegen));
   for (const auto& code : workerWalkedFunctions(pipelineContext))
      for (const auto& distinct : code->distinctAggregates) distinct->initializeState(codegen, {true, pipelineContext.getThreadState()}, getQueryResources());
}

void WindowTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   for (const auto& code : workerWalkedFunctions(pipelineContext))
      for (const auto& distinct : code->distinctAggregates) distinct->tearDownState(getCodeGen(), {true, pipelineContext.getThreadState()});
   if (isParallelInput(pipelineContext)) P::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(parallelWindow)));
}

void WindowTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> values;
   for (uint32_t column = 0; column < inputColumns.size(); ++column) {
      const InputColumn& input = inputColumns[column];
      if (input.expression) {
         values.push_back(evaluateExpression(context, child, *input.expression));
      } else if (input.iu) {
         const SqlValue* value = child.findIUValue(*input.iu);
         if (!value) RuntimeException::throwAssertionFailed("a windowed IU has no value");
         values.push_back(*value);
      } else {
         // A result column, set once its function is computed.
         const Type& type = stored.getColumnType(column);
         values.push_back(SqlValue{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type});
      }
   }
   // Rows of one partition share a hash, so that the run time keeps them in one hash group.
   std::vector<HashTable::KeyColumn> partitionColumns;
   for (const auto& value : window().getWindowInfos().front().partitionBy) partitionColumns.push_back({value.value->getType(), value.collate});
   values::RawValue hash =
      raw(codegen, partitionColumns.empty() ? ir.constInt64(0)
                                            : HashTable(std::move(partitionColumns)).hashKeys(codegen, std::span(values).first(partitionKeys)));
   values::RawValue target{&codegen, inputPipeline.isParallel() ? inputPipeline.getActiveContext().getStateFieldPtr(parallelWindow) : getState()};
   stored.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTuple::call(target, hash, size).value; });
}

int64_t WindowTranslator::constantOffset(const algebra::Expression* expression, bool& isNull) {
   isNull = false;
   if (!expression) return 1;
   if (!expression->isConstant())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/WindowTranslator",
                                                                    "Window function offsets that are not constant cannot be compiled yet."));
   norda::SqlValue value = expression->evaluate();
   isNull = value.isNull();
   return isNull ? 0 : value.getIntegerValue(Type(TypeTag::BigInt, false));
}

void WindowTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   ProfileTraceScope trace(getCodeGen(), "window");
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue state{&codegen, getState()};
   auto int64 = [&](int64_t value) { return raw(codegen, ir.constInt64(value)); };
   if (pipelineContext.isParallel()) {
      // A worker state's initialised flag lies just behind it.
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      P::CsortRowsMT::call(state, raw(codegen, pipelineContext.getThreadStateContainer()),
                           int64(static_cast<int64_t>(workerState.getOffset(parallelWindow))), int64(static_cast<int64_t>(workerState.getSize())));
   } else {
      P::CsortRows::call(state);
   }
   // The segment trees of each function replace the previous one's, so every function before the last keeps its
   // results with the rows.
   for (auto& code : functions) {
      current = code.get();
      describeTrees();
      if (code.get() != functions.back().get()) storeResults(pipelineContext);
   }
}

void WindowTranslator::describeTrees() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue state{&codegen, getState()};
   auto int64 = [&](int64_t value) { return raw(codegen, ir.constInt64(value)); };
   // The walks of this function build its trees per hash group; a function without them has the previous one's
   // left out.
   const uint32_t treeCount = static_cast<uint32_t>(current->indexDescriptions.size());
   ir::IRValue descriptions = ir.constPtr(nullptr);
   if (treeCount) {
      using D = P::IndexDescription;
      descriptions = codegen.createArrayAlloca(D::getType(), treeCount, "indexDesc").value;
      for (uint32_t i = 0; i < treeCount; ++i) {
         const WindowIndexDescription& description = current->indexDescriptions[i];
         auto store = [&](const proxy::NamedField& field, ir::IRValue value) {
            const ir::IRValue path[] = {ir.constInt32(static_cast<int32_t>(i)), ir.constInt32(static_cast<int32_t>(field.index))};
            ir.store(D::getType(), descriptions, value, path);
         };
         store(D::entrySize, ir.constInt64(static_cast<int64_t>(description.recordSize)));
         store(D::aggregate, codegen.getFunctionPtr(description.aggregator).value);
         store(D::aggregateStree, codegen.getFunctionPtr(description.aggregatorStree).value);
      }
   }
   P::CdescribeSegmentTrees::call(state, raw(codegen, descriptions), int64(treeCount), raw(codegen, getQueryStatePointer()));
}

void WindowTranslator::storeResults(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // After a parallel input its workers store the results, whole partitions each, with the tables of the DISTINCT
   // aggregates in their states; else the calling thread, with those of the query state. Either way through the window's scan of the
   // rows, which calls a generated callback (queryState, workerState, begin, end) -> bool.
   const bool parallel = pipelineContext.isParallel();
   if (!parallel)
      for (const auto& distinct : current->distinctAggregates) distinct->startScan(codegen, distinctState());
   values::RawValue queryState, threadState, begin, end;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState", &queryState},
                                          {pointer, "threadState", &threadState},
                                          {values::Int64::irType(), "begin", &begin},
                                          {values::Int64::irType(), "end", &end}};
   FunctionHelper function(codegen, "storeResults" + current->suffix, values::UInt1::irType(), parameters);
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      const ir::IRValue saved = pipelineContext.getThreadState();
      if (parallel) {
         pipelineContext.setThreadState(threadState.value);
         parallelWalk = &pipelineContext;
         // A worker that stored no input row has its state made here.
         pipelineContext.getCurrentPipeline().emitInitializeThreadState(threadState.value);
      }
      storeResultRows(begin.value, end.value);
      parallelWalk = nullptr;
      pipelineContext.setThreadState(saved);
      codegen.ret(values::UInt1::constant(codegen, true));
   }
   const ir::IRFunction store = function.finish();
   const values::RawValue arguments[] = {raw(codegen, getQueryResources()),
                                         raw(codegen, getQueryStatePointer()),
                                         raw(codegen, parallel ? pipelineContext.getThreadStateContainer() : ir.constPtr(nullptr)),
                                         raw(codegen, getState()),
                                         raw(codegen, ir.constInt1(!parallel, "serial")),
                                         raw(codegen, ir.functionRef(store))};
   codegen.callRuntime(P::CexecuteScan::object().declare(codegen), arguments);
}

void WindowTranslator::storeResultRows(ir::IRValue begin, ir::IRValue end) {
   CodeGen& codegen = getCodeGen();
   ir::IRValue rows = P::CgetRows::call(values::RawValue{&codegen, getState()}).value;
   ir::IRValue strings = getStringAllocator();
   emitWalk("WindowResultRow", rows, begin, end, false, [&](WindowFunctionState& state) {
      ir::IRValue tuple = values::Ptr<values::Ptr<values::UInt8>>(&codegen, rows).offsetBy(values::RawValue{&codegen, state.pos}).load("tuple").value;
      ConsumerContext row(codegen);
      state.context = &row;
      produceFunctionResult(state);
      for (const auto& [iu, column] : current->resultColumns) {
         const SqlValue* value = row.findIUValue(*iu);
         if (!value) RuntimeException::throwAssertionFailed("a window function gave no result");
         // A result string may lie in a frame record that the next row reuses.
         stored.storeColumn(codegen, tuple, column, copyStringOutOfTuple(codegen, strings, *value));
      }
   });
}

void WindowTranslator::emitWalk(const char* name, ir::IRValue rows, ir::IRValue begin, ir::IRValue end, bool partitionsOnly,
                                const std::function<void(WindowFunctionState&)>& body) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const auto& translators = current->translators;
   WindowLoopState loopState;
   for (const auto& translator : translators) translator->declareLoopState(loopState);
   WindowFunctionState state;
   state.window = getState();
   state.tuples = rows;
   if (!current->indexDescriptions.empty()) {
      values::RawValue window{&codegen, getState()};
      state.segmentTrees = P::CgetSegmentTrees::call(window).value;
      state.segmentTreeStart = P::CgetSegmentTreeStart::call(window).value;
   }
   ir::IRValue rowCount = P::CgetRowCount::call(raw(codegen, getState())).value;
   IfBuilder anyRow(raw(codegen, ir.ult(begin, end)), "WindowRange");
   state.pBegin = partitionBegin(rows, begin);
   state.pEnd = partitionEnd(rows, rowCount, begin);
   ir::IRValue first = begin;
   std::optional<IfBuilder> anyPartition;
   if (partitionsOnly) {
      // A range that starts inside a partition leaves it to the range that holds its first row.
      first = ir.select(ir.eq(state.pBegin, begin), begin, state.pEnd, "firstPartitionRow");
      anyPartition.emplace(raw(codegen, ir.ult(first, end)), "WindowPartitionInRange");
      state.pBegin = first;
      state.pEnd = partitionEnd(rows, rowCount, first);
   }
   state.pos = first;
   for (const WindowLoopState::Member& member : loopState.getMembers()) state.values.push_back(zeroOf(ir, member.type));
   for (const auto& translator : translators) translator->initializeState(state);

   // The position, the partition's bounds and the translator's members are carried from row to row.
   const ir::Type int64(ir::Type::Int64);
   std::vector<PhiLoopBuilder::LoopVariable> variables{
      {int64, raw(codegen, first), "pos"}, {int64, raw(codegen, state.pBegin), "pBegin"}, {int64, raw(codegen, state.pEnd), "pEnd"}};
   for (size_t i = 0; i < state.values.size(); ++i)
      variables.push_back({loopState.getMembers()[i].type, raw(codegen, state.values[i]), loopState.getMembers()[i].name.c_str()});
   PhiLoopBuilder loop(name, raw(codegen, first));
   loop.begin(raw(codegen, ir.ult(first, end)), variables.data(), static_cast<uint32_t>(variables.size()));
   WindowFunctionState row = state;
   row.pos = loop.getValue(0).value;
   row.pBegin = loop.getValue(1).value;
   row.pEnd = loop.getValue(2).value;
   for (size_t i = 0; i < row.values.size(); ++i) row.values[i] = loop.getValue(static_cast<uint32_t>(i + 3)).value;
   body(row);

   ir::IRValue next = partitionsOnly ? row.pEnd : ir.add(row.pos, ir.constInt64(1), "nextRow");
   ir::IRValue more = ir.ult(next, end, "moreRows");
   std::vector<values::RawValue> nextValues{raw(codegen, next), raw(codegen, row.pBegin), raw(codegen, row.pEnd)};
   for (ir::IRValue value : row.values) nextValues.push_back(raw(codegen, value));
   {
      IfBuilder moreRows(raw(codegen, more), "WindowNextRow");
      WindowFunctionState starting = row;
      starting.pos = next;
      starting.pBegin = next;
      auto startPartition = [&] {
         starting.pEnd = partitionEnd(rows, rowCount, next);
         for (const auto& translator : translators) translator->startPartition(starting);
      };
      WindowFunctionState following = starting;
      if (partitionsOnly) {
         startPartition();
         following = starting;
      } else {
         IfBuilder newPartition(raw(codegen, ir.eq(next, row.pEnd)), "WindowNextPartition");
         startPartition();
         newPartition.elseBranch();
         following = row;
         following.pos = next;
         following.prevPos = row.pos;
         for (const auto& translator : translators) translator->advanceState(following);
         following.pBegin = newPartition.mergeValue(raw(codegen, starting.pBegin), raw(codegen, row.pBegin), "pBegin").value;
         following.pEnd = newPartition.mergeValue(raw(codegen, starting.pEnd), raw(codegen, row.pEnd), "pEnd").value;
         for (size_t i = 0; i < row.values.size(); ++i)
            following.values[i] =
               newPartition.mergeValue(raw(codegen, starting.values[i]), raw(codegen, following.values[i]), loopState.getMembers()[i].name).value;
      }
      nextValues[1] = moreRows.mergeValue(raw(codegen, following.pBegin), raw(codegen, row.pBegin), "pBegin");
      nextValues[2] = moreRows.mergeValue(raw(codegen, following.pEnd), raw(codegen, row.pEnd), "pEnd");
      for (size_t i = 0; i < row.values.size(); ++i)
         nextValues[i + 3] = moreRows.mergeValue(raw(codegen, following.values[i]), raw(codegen, row.values[i]), loopState.getMembers()[i].name);
   }
   loop.next(raw(codegen, more), nextValues.data());
}

ir::IRValue WindowTranslator::partitionBegin(ir::IRValue rows, ir::IRValue position) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue tuple = values::Ptr<values::Ptr<values::UInt8>>(&codegen, rows).offsetBy(values::RawValue{&codegen, position}).load("tuple").value;
   // The rows before the partition are those of other partitions.
   return P::CfindFirstPred::call(raw(codegen, tuple), raw(codegen, ir.constInt64(0)), raw(codegen, position), raw(codegen, rows),
                                  otherPartition.getAddress(codegen))
      .value;
}

ir::IRValue WindowTranslator::partitionEnd(ir::IRValue rows, ir::IRValue rowCount, ir::IRValue position) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto tupleAt = [&](ir::IRValue at) { return values::Ptr<values::Ptr<values::UInt8>>(&codegen, rows).offsetBy(values::RawValue{&codegen, at}).load("tuple").value; };
   ir::IRValue tuple = tupleAt(position);
   ir::IRValue next = ir.add(position, ir.constInt64(1), "nextRow");
   // A partition of one row is common enough to be told by one test before the search.
   IfBuilder more(raw(codegen, ir.ult(next, rowCount)), "PartitionHasNext");
   const values::RawValue pair[] = {{&codegen, tuple}, {&codegen, tupleAt(next)}};
   IfBuilder continues(raw(codegen, samePartition.call(codegen, pair).value), "PartitionContinues");
   ir::IRValue searched = P::CfindFirstPred::call(raw(codegen, tuple), raw(codegen, next), raw(codegen, rowCount), raw(codegen, rows),
                                                  samePartition.getAddress(codegen))
                             .value;
   continues.elseBranch();
   ir::IRValue found = continues.mergeValue(raw(codegen, searched), raw(codegen, next), "partitionEnd").value;
   more.elseBranch();
   return more.mergeValue(raw(codegen, found), raw(codegen, next), "partitionEnd").value;
}

void WindowTranslator::produceFunctionResult(WindowFunctionState& state) {
   for (const auto& translator : current->translators) translator->provideResult(state);
}

void WindowTranslator::walkRows(ConsumerContext& consumerContext, ir::IRValue begin, ir::IRValue end, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ir::IRValue rows = P::CgetRows::call(values::RawValue{&codegen, getState()}).value;
   // Of an operator that aggregates partitions only the first row of each partition.
   emitWalk("WindowRow", rows, begin, end, window().getAggregatePartitions(), [&](WindowFunctionState& state) {
      ir::IRValue tuple = values::Ptr<values::Ptr<values::UInt8>>(&codegen, rows).offsetBy(values::RawValue{&codegen, state.pos}).load("tuple").value;
      ConsumerContext row = ConsumerContext::derive(consumerContext, false);
      auto bind = [&](const algebra::IU* iu, SqlValue value) { row.setIUValue(mapping ? *algebra::mapIU(*mapping, iu) : *iu, value); };
      for (const auto& [iu, column] : columnOfIU) bind(iu, stored.load(codegen, tuple, column));
      for (const auto& code : functions)
         for (const auto& [iu, column] : code->resultColumns) {
            SqlValue value = stored.load(codegen, tuple, column);
            value.type = iu->getType();
            if (!value.type.isNullable()) value.nullIndicator = {};
            bind(iu, value);
         }
      state.context = &row;
      state.mapping = mapping;
      produceFunctionResult(state);
      row.leaveOperator();
      if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a window ended its block");
   });
}

void WindowTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   // Whole hash groups to each worker, which walks their rows in order, or all to this thread; the window's scan
   // builds each group's segment trees before its rows.
   if (isParallelWalk(pipelineContext))
      parallelWalk = &pipelineContext;
   else
      for (const auto& distinct : current->distinctAggregates) distinct->startScan(codegen, distinctState());
   ir::IRFunction scan = P::CexecuteScan::object().declare(codegen);
   pipelineContext.getCurrentPipeline().launchWorker(
      pipelineContext, scan, {raw(codegen, getState())},
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         ProfileTraceScope trace(codegen, "window result scan");
         walkRows(consumerContext, parameters[0], parameters[1], mapping);
      },
      P::CexecuteScan::getCallbackSignature());
   parallelWalk = nullptr;
}

}
