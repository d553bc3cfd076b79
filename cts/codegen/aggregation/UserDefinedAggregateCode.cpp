// The code of a user-defined aggregate's state: its initial state from the catalog, and the calls of its support
// functions with the null rules of SQL aggregates.
#include "cts/codegen/aggregation/UserDefinedAggregateCode.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/aggregation/AggregateArithmetic.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/transaction/Transaction.hpp"

#include <vector>

namespace norda::codegen {

namespace {

// Turns the catalog entry of a user-defined aggregate into code that starts, folds, merges and
// finishes group states. The constructor loads the support functions and casts the initial state
// once; the emit methods then only generate code from them. A new state runs from call through
// asState, which makes it persistent and gives it a NULL indicator, to the caller's store
// callback. For strict functions the transition and combine code branches on NULL itself, because
// a skipped value must leave the record untouched, while call answers NULL for whatever may still
// be NULL.
constexpr const char* modulePath = "norda/cts/codegen/aggregation/UserDefinedAggregateCode";

using ir::IRValue;

// The value known not to be NULL, on a path where it is not.
SqlValue notNull(const SqlValue& value) { return SqlValue{value.data, {}, value.type.withNullable(false)}; }

}

UserDefinedAggregateCode::UserDefinedAggregateCode(Transaction& transaction, const Schema& catalog, SchemaObjectId aggregate) {
   auto entry = catalog.getLocked<UserDefinedAggregate>(transaction, aggregate);
   // The state type is nullable whatever the catalog says. The check of the argument type below
   // also compares nullable with nullable, so a difference in nullability alone is not a mismatch.
   stateType = entry->stateType.withNullable(true);
   resultType = entry->resultType;
   step = load(transaction, catalog, entry->stepFunction);
   // An aggregate without this function leaves the optional empty, and emitFinal then returns the
   // state itself.
   if (entry->finalFunction != noSchemaObjectId) final = load(transaction, catalog, entry->finalFunction);
   if (entry->combineFunction != noSchemaObjectId) combine = load(transaction, catalog, entry->combineFunction);
   // The first value becomes the state of a strict transition function without an initial state.
   if (step.interface.strict && entry->initialValueNull && (entry->argumentTypes.size() != 1 || entry->argumentTypes[0].withNullable(true) != stateType))
      throw RuntimeException(makeSqlstate("42P13"), LocalizedString(modulePath,
         "must not omit initial value when transition function is strict and transition type is not compatible with input type"));
   // A NULL initial value leaves initialState empty. Together with a strict transition function
   // that is what makes keepsStartFlag true, so it also decides whether a group carries the flag.
   if (!entry->initialValueNull) {
      // The text is read as a literal of the state type would be; a text that does not fit raises the cast's error.
      initialState = norda::SqlValue::fromStringCopy(entry->initialValue, Type(TypeTag::Varchar, false))
                        .castTo(entry->stateType.withNullable(false), ErrorHandling::Trap);
   }
}

UserDefinedAggregateCode::~UserDefinedAggregateCode() = default;

UserDefinedAggregateCode::Support UserDefinedAggregateCode::load(Transaction& transaction, const Schema& catalog, SchemaObjectId function) {
   auto entry = catalog.getLocked<norda::Function>(transaction, function);
   Support support;
   support.name = entry->name;
   support.interface = entry->interface;
   // A stored body that no longer compiles answers with its reason.
   if (!entry->code && entry->codeError) throw RuntimeException(*entry->codeError);
   // Missing code and code without an entry point both end as null here, so the one check below
   // covers them.
   support.callee.entryPoint = entry->code ? entry->code->getEntryPoint() : nullptr;
   if (!support.callee.entryPoint)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Function {0} has no compiled code that a call could run.", entry->name));
   // The argument block is created once per support function and used by each call emitted for it;
   // call dereferences it without a check.
   support.block = std::make_unique<UDFArgumentBlock>(support.interface, UDFArgumentBlock::conventionOf(entry->language));
   return support;
}

SqlValue UserDefinedAggregateCode::call(CodeGen& codegen, const Support& function, IRValue resources, IRValue transaction,
                                        std::span<const SqlValue> arguments) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // None means that no NULL test is needed, either because the function is not strict or because
   // no argument has an indicator. With one nullable argument its indicator is used as it is; with
   // two, they are joined by one bitwise or.
   IRValue anyNull = IRValue::None;
   if (function.interface.strict)
      for (const SqlValue& argument : arguments)
         if (argument.nullIndicator.value != IRValue::None)
            anyNull = anyNull == IRValue::None ? argument.nullIndicator.value : ir.bitOr(anyNull, argument.nullIndicator.value);
   if (anyNull == IRValue::None) return emitCompiledFunctionCall(codegen, function.interface, *function.block, function.callee, resources, transaction, arguments);
   const Type type = function.interface.resultType.type.withNullable(true);
   // The block is remembered before the branch is emitted, because the merge at the end must name
   // it as the origin of the NULL result.
   const ir::BlockId skipped = codegen.getCurrentBlock();
   ir::BlockId called = values::BasicBlock(codegen, "udaCall").getId();
   ir::BlockId done = values::BasicBlock(codegen, "udaCallDone").getId();
   // A set bit jumps straight to the end and skips the call.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), done, called);
   codegen.setInsertBlock(called);
   std::vector<SqlValue> present;
   // On this path all indicators are known to be false, so the arguments are passed as
   // non-nullable.
   for (const SqlValue& argument : arguments) present.push_back(notNull(argument));
   SqlValue result = emitCompiledFunctionCall(codegen, function.interface, *function.block, function.callee, resources, transaction, present);
   result.type = result.type.withNullable(true);
   // Emitting the call may have opened further blocks, so the merge needs the block that is
   // current now, which need not be the one the call began in.
   const ir::BlockId afterCall = codegen.getCurrentBlock();
   codegen.br(done);
   codegen.setInsertBlock(done);
   // Both results have to be nullable for the merge, which is why the type of the call's result
   // was widened above.
   const SqlValue::Incoming incoming[] = {{skipped, aggregate::nullOf(codegen, type)}, {afterCall, result}};
   return SqlValue::merge(codegen, incoming, {}, "udaResult");
}

SqlValue UserDefinedAggregateCode::asState(CodeGen& codegen, const SqlValue& value, IRValue stringAllocator) const {
   // The function's result may not outlive the call, while the state has to last until the group
   // is finished, so it is made persistent through the query's string allocator.
   SqlValue state = value.makePersistent(codegen, {&codegen, stringAllocator}, stateType.isDynamicString());
   state.type = stateType;
   // The group record stores a NULL bit with the state, so a result that cannot be NULL gets a
   // constant false indicator.
   if (state.nullIndicator.value == IRValue::None) state.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(false)};
   return state;
}

SqlValue UserDefinedAggregateCode::emitInitialState(CodeGen& codegen) const {
   if (!initialState) return aggregate::nullOf(codegen, stateType);
   SqlValue state = emitConstant(codegen, *initialState);
   // The constant was cast to the non-nullable state type, so it takes the nullable type here and
   // the indicator that belongs to it below.
   state.type = stateType;
   if (state.nullIndicator.value == IRValue::None) state.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(false)};
   return state;
}

void UserDefinedAggregateCode::emitTransition(CodeGen& codegen, IRValue resources, IRValue transaction, IRValue stringAllocator,
                                              const State& state, const SqlValue& value, const StoreState& store) const {
   auto fold = [&](const SqlValue& from, const SqlValue& input) {
      const SqlValue arguments[] = {from, input};
      store.state(asState(codegen, call(codegen, step, resources, transaction, arguments), stringAllocator));
   };
   if (!step.interface.strict) {
      // A function that is not strict handles NULL itself: it gets state and value with their
      // indicators, and its result is stored for each row.
      fold(state.value, value);
      return;
   }
   // A strict transition function skips NULL values and never sees a NULL state: a state its function made
   // NULL stays NULL, and without an initial state the first value is the state.
   auto foldValue = [&] {
      // This code is emitted only where the value is present: it either has no indicator or sits
      // in the else branch of the NULL test below.
      const SqlValue input = notNull(value);
      auto foldIntoState = [&] {
         // The branch for a NULL state stays empty, so nothing is stored and the state remains
         // NULL.
         IfBuilder stateNull(aggregate::isNull(codegen, state.value), "StateNull");
         stateNull.elseBranch();
         fold(notNull(state.value), input);
      };
      if (!keepsStartFlag()) {
         foldIntoState();
         return;
      }
      // The flag separates a state no value has reached from one the function made NULL. For the
      // values NULL, 5, 7 the NULL changes nothing, 5 becomes the state and sets the flag, and 7
      // calls the function with 5 and 7. If that gives NULL, later values find the flag set and
      // leave the NULL in place.
      IfBuilder started(values::RawValue{&codegen, state.started}, "Started");
      foldIntoState();
      started.elseBranch();
      // The value's data is taken as a state without conversion. That holds because the
      // constructor accepts this case only for a single argument of the state's type.
      store.state(asState(codegen, SqlValue{input.data, {}, stateType}, stringAllocator));
      store.markStarted();
   };
   // This is decided while code is generated: a value without an indicator gets no branch at all.
   if (value.nullIndicator.value == IRValue::None) {
      foldValue();
      return;
   }
   IfBuilder valueNull(value.nullIndicator, "ValueNull");
   valueNull.elseBranch();
   foldValue();
}

void UserDefinedAggregateCode::emitCombine(CodeGen& codegen, IRValue resources, IRValue transaction, IRValue stringAllocator,
                                           const State& target, const State& source, const StoreState& store) const {
   // Callers have to ask hasCombine before they emit a merge.
   if (!combine) RuntimeException::throwAssertionFailed("a user-defined aggregate without a combine function was merged");
   auto merge = [&](const SqlValue& into, const SqlValue& from) {
      const SqlValue arguments[] = {into, from};
      store.state(asState(codegen, call(codegen, *combine, resources, transaction, arguments), stringAllocator));
   };
   if (!combine->interface.strict) {
      // Both states go in with their indicators, and the start flag is neither read nor set.
      merge(target.value, source.value);
      return;
   }
   // A strict combine function keeps the target for a NULL source, takes the source into a target no value has
   // started, and keeps a target its functions made NULL.
   IfBuilder sourceNull(aggregate::isNull(codegen, source.value), "SourceNull");
   sourceNull.elseBranch();
   auto mergeIntoTarget = [&] {
      IfBuilder targetNull(aggregate::isNull(codegen, target.value), "TargetNull");
      targetNull.elseBranch();
      merge(notNull(target.value), notNull(source.value));
   };
   // Without a flag an initial state exists, so a NULL target can only come from a function and is
   // kept.
   if (target.started == IRValue::None) {
      mergeIntoTarget();
      return;
   }
   IfBuilder targetStarted(values::RawValue{&codegen, target.started}, "TargetStarted");
   mergeIntoTarget();
   targetStarted.elseBranch();
   // A target not yet started takes over the source without a call: with a source of 5 it becomes
   // 5 and counts as started, so the next source is combined with it.
   store.state(asState(codegen, notNull(source.value), stringAllocator));
   store.markStarted();
}

SqlValue UserDefinedAggregateCode::emitFinal(CodeGen& codegen, IRValue resources, IRValue transaction, const SqlValue& state) const {
   SqlValue result = state;
   if (final) {
      const SqlValue arguments[] = {state};
      // A strict final function is not run for a NULL state; call yields NULL then. The result
      // skips asState because it is no longer kept in the record.
      result = call(codegen, *final, resources, transaction, arguments);
   }
   result.type = resultType.withNullable(true);
   return result;
}

}
