// The group joins' inputs, stored keys, right aggregation and the output row of a group, in which the partner count
// decides whether the row exists and how often the left row counts.
#include "cts/codegen/operator/GroupJoinSupport.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/JoinKeyConversion.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using algebra::GroupJoin;
using Semantic = GroupJoin::Semantic;
using ir::IRValue;

// Emits the shared parts of group joins: it sets up both inputs, converts and stores the keys,
// registers the right side's aggregates and produces one output row per group. Aggregates name
// their input by a source number, in which the keys come first and the side's expressions follow.
// The count of partners is registered with the right aggregates and read back when a row is
// produced, where it decides whether the row exists and how often the left row counts. Setup and
// production must therefore use the same numbering and the same key for that count.
AggregationTranslator::Operation countOperation() {
   AggregationTranslator::Operation count;
   count.function = AggregationTranslator::Function::Count;
   return count;
}

// The key of the count of partners, which every group keeps whatever its aggregates.
const algebra::AggregationLogic::AggregateKey partnerCount{AggregationTranslator::rowCountIndex, countOperation()};

// The collation list may be shorter than the sources; a source beyond its end has none.
const Collator* collationOf(const GroupJoin::Collations& collations, size_t source) { return source < collations.size() ? collations[source] : nullptr; }

// The number of rows of the join that the group stands for: its partners, at least one for "outer", one for "anti".
IRValue multiplicityOf(ir::IRCodegen& ir, Semantic semantic, IRValue partners) {
   switch (semantic) {
      // With no partner the left row still appears once, so 0 becomes 1, while 3 stays 3.
      case Semantic::Outer: return ir.select(ir.isZero(partners), ir.constInt64(1), partners, "rows");
      case Semantic::Anti: return ir.constInt64(1);
      case Semantic::Static:
      case Semantic::Inner: break;
   }
   return partners;
}

}

std::vector<Type> groupJoinStoredKeyTypes(const GroupJoin& op) {
   std::vector<Type> types = op.getCompareTypes();
   // An inner group without partners is never output, so the compare types suffice. The other
   // semantics can output such a group, so a NULL in a nullable left key must be storable even
   // where the compare type excludes it.
   if (op.getSemantic() == Semantic::Inner) return types;
   for (size_t i = 0; i < types.size(); ++i)
      if (op.getLeftKey()[i]->getType().isNullable()) types[i] = types[i].withNullable(true);
   return types;
}

std::vector<HashTable::KeyColumn> groupJoinKeyColumns(const GroupJoin& op, std::span<const Type> storedTypes) {
   std::vector<HashTable::KeyColumn> columns;
   // Stored keys take the left side's collations, matched to the types by position.
   for (size_t i = 0; i < storedTypes.size(); ++i) columns.push_back({storedTypes[i], collationOf(op.getLeftCollates(), i)});
   return columns;
}

std::vector<SqlValue> convertGroupJoinKeys(CompilationContext& compilation, ConsumerContext& context, const GroupJoin& op, bool leftSide,
                                           std::span<const Type> storedTypes, IRValue& failed) {
   const GroupJoin::Expressions& keys = leftSide ? op.getLeftKey() : op.getRightKey();
   CodeGen& codegen = context.getCodeGen();
   std::vector<SqlValue> converted;
   for (size_t i = 0; i < keys.size(); ++i) {
      SqlValue value = evaluateExpression(compilation, context, *keys[i]);
      // A right key goes through the compare type first. The stored type may be nullable where the
      // compare type is not, and converting straight to it would carry along a NULL that the
      // comparison excludes. All keys share the one failure value.
      if (!leftSide) value = convertJoinKey(codegen, value, op.getCompareTypes()[i], failed);
      converted.push_back(convertJoinKey(codegen, value, storedTypes[i], failed));
   }
   return converted;
}

void createGroupJoinInputs(OperatorTranslator& sink, CompilationContext& context, const GroupJoin& op, Pipeline& left, Pipeline& right) {
   auto createInput = [&](Pipeline& input, const algebra::Operator& side, const GroupJoin::Expressions& keys, const GroupJoin::Expressions& values) {
      // The sink joins the pipeline before the input's translator is created, and the input is
      // asked for just the IUs that this side's keys and expressions read.
      input.addTranslator(sink);
      algebra::IUSet read;
      for (const auto& key : keys) key->collectInputs(read);
      for (const auto& value : values) value->collectInputs(read);
      context.createOperatorTranslator(side, input, read);
   };
   auto& sides = const_cast<GroupJoin&>(op);
   createInput(left, *sides.getLeft(), op.getLeftKey(), op.getLeftExpressions());
   createInput(right, *sides.getRight(), op.getRightKey(), op.getRightExpressions());
}

void collectGroupJoinRightReruns(CompilationContext& context, RerunSet& set, const GroupJoin& op) {
   // Only the right input is asked for its pipelines; without a translator for it, the set stays
   // unchanged.
   if (OperatorTranslator* right = context.lookupTranslator(*const_cast<GroupJoin&>(op).getRight())) right->collectPipelinesForRerun(set, op);
}

// Sources are numbered keys first, then right expressions: with two keys, source 3 is the second
// expression. keyTypes must hold exactly one type per right key, or the expressions' types shift
// against their numbers.
void initializeGroupJoinAggregation(AggregationTranslator& aggregation, const GroupJoin& op, std::span<const Type> keyTypes) {
   auto keyCount = static_cast<uint32_t>(op.getRightKey().size());
   std::map<uint32_t, AggregationTranslator::OperationSet> sources;
   // Each key is registered with the default operation, even if no aggregate reads it.
   for (uint32_t i = 0; i < keyCount; ++i) sources[i].insert(AggregationTranslator::Operation{});
   for (const GroupJoin::Aggregate& aggregate : op.getRightAggregates()) {
      if (aggregate.operation.distinct && aggregate.source < keyCount) RuntimeException::throwAssertionFailed("a DISTINCT aggregate of the group join reads a key");
      sources[aggregate.source].insert(aggregate.operation);
   }
   // Registered even when no aggregate asks for it, because produceGroupJoinRow always reads this
   // result under the partnerCount key.
   sources[AggregationTranslator::rowCountIndex].insert(countOperation());
   std::vector<Type> sourceTypes(keyTypes.begin(), keyTypes.end());
   for (const auto& expression : op.getRightExpressions()) sourceTypes.push_back(expression->getType());
   std::vector<const Collator*> sourceCollations;
   for (size_t i = 0; i < sourceTypes.size(); ++i) sourceCollations.push_back(collationOf(op.getRightCollates(), i));
   aggregation.initializeFromSources(sources, sourceTypes, sourceCollations, true);
}

void produceGroupJoinRow(CodeGen& codegen, ConsumerContext& context, const GroupJoin& op, const AggregationTranslator& aggregation, IRValue resources,
                         const AggregationTranslator::Results& results, std::span<const SqlValue> keys, std::span<const SqlValue> leftExpressionValues,
                         const algebra::IUMapping* mapping) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue partners = results.at(partnerCount).data.value;
   ir::BlockId skip = values::BasicBlock(codegen, "skip").getId();
   // Inner drops groups without a partner and anti drops those with one; static and outer output
   // every group, so they need no test.
   bool conditional = op.getSemantic() == Semantic::Inner || op.getSemantic() == Semantic::Anti;
   if (conditional) {
      ir::BlockId keep = values::BasicBlock(codegen, "keep").getId();
      IRValue none = ir.isZero(partners, "noPartner");
      if (op.getSemantic() == Semantic::Inner)
         codegen.condBr(values::UInt1(values::RawValue{&codegen, none}), skip, keep);
      else
         codegen.condBr(values::UInt1(values::RawValue{&codegen, none}), keep, skip);
      codegen.setInsertBlock(keep);
   }
   IRValue multiplicity = multiplicityOf(ir, op.getSemantic(), partners);
   ConsumerContext output = ConsumerContext::derive(context, conditional);
   auto bind = [&](const GroupJoin::Aggregate& aggregate, SqlValue value) {
      // The mapping changes only which IU receives the value; type and nullability come from the
      // aggregate's own IU, and a non-nullable one drops the null indicator.
      const algebra::IU* iu = mapping ? algebra::mapIU(*mapping, aggregate.iu.get()) : aggregate.iu.get();
      value.type = aggregate.iu->getType();
      if (!value.type.isNullable()) value.nullIndicator = {};
      output.setIUValue(*iu, value);
   };
   for (const GroupJoin::Aggregate& aggregate : op.getRightAggregates()) {
      if (aggregate.source == GroupJoin::noSource) {
         // An aggregate without a source counts rows of the join, so its result is the
         // multiplicity itself.
         bind(aggregate, SqlValue{{&codegen, multiplicity}, {}, aggregate.iu->getType()});
         continue;
      }
      // Found by the same pair of source and operation that initializeGroupJoinAggregation
      // registered.
      auto found = results.find({aggregate.source, aggregate.operation});
      if (found == results.end()) RuntimeException::throwAssertionFailed("a right aggregate of the group join has no result");
      bind(aggregate, found->second);
   }
   // The left values by source: the keys in their own types, then the left expressions.
   std::vector<SqlValue> leftValues;
   // Stored keys may have the wider or nullable type of the comparison, so they are converted back
   // before left aggregates read them. The failure result of this conversion is not consulted.
   for (size_t i = 0; i < keys.size(); ++i) {
      IRValue ignored = IRValue::None;
      leftValues.push_back(convertJoinKey(codegen, keys[i], op.getLeftKey()[i]->getType(), ignored));
   }
   leftValues.insert(leftValues.end(), leftExpressionValues.begin(), leftExpressionValues.end());
   for (const GroupJoin::Aggregate& aggregate : op.getLeftAggregates()) {
      Type type = aggregate.iu->getType();
      if (aggregate.source == GroupJoin::noSource) {
         bind(aggregate, SqlValue{{&codegen, multiplicity}, {}, type});
         continue;
      }
      if (aggregate.source >= leftValues.size()) RuntimeException::throwAssertionFailed("a left aggregate of the group join reads no value");
      // The group has a single left row, which the join would repeat per partner, so the aggregate
      // is computed from one value and the multiplicity: a sum over the value 5 with three
      // partners is 15.
      bind(aggregate, aggregation.computeSingleRowAggregate(codegen, resources, {aggregate.source, aggregate.operation}, type, leftValues[aggregate.source],
                                                            multiplicity));
   }
   output.leaveOperator();
   // The consumers' code may already have ended the current block, so the branch is added only if
   // it is still open. Generation then continues in skip, where dropped and produced groups meet.
   codegen.brIfOpen(skip);
   codegen.setInsertBlock(skip);
}

}
