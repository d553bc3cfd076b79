// The code of expression result caches: the slot of a key by the top bits of its hash, a state word per slot
// (0 empty, 1 being written, 2 filled) claimed by compare-and-exchange and published by an atomic store, the key
// compared bit for bit, and the cache's memory taken and given back by the query's state code.
#include "cts/codegen/querycompilation/CachingExpressionTranslator.hpp"

#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/Hash.hpp"
#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "cts/codegen/KeyComparison.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <bit>

namespace norda::codegen {

namespace {

// Each slot starts with its state word; the tuple of key and result follows at this offset, which keeps every
// column naturally aligned.
constexpr uint64_t tupleOffset = 16;
constexpr int32_t emptySlot = 0, writtenSlot = 1, filledSlot = 2;

const algebra::CachingExpression& cachingOf(const algebra::Expression& expression) { return static_cast<const algebra::CachingExpression&>(expression); }

// Fixed-size values, and the strings and byte strings, whose stored copies compare byte-wise.
bool isCacheable(const Type& type) {
   if (type.getBasicType() == BasicType::Void) return false;
   if (type.getBasicType() != BasicType::Varlen) return true;
   return type.getTag() == TypeTag::Varchar || type.getTag() == TypeTag::Clob || type.getTag() == TypeTag::Bytea;
}

ir::IRValue lengthOf(ir::IRCodegen& builder, const SqlValue& string) { return builder.trunc(builder.extractD128(string.data.value, 0), ir::Type::Int32); }

SqlValue truthValue(CodeGen& codegen, ir::IRValue value) {
   SqlValue truth;
   truth.type = Type(TypeTag::Bool, false);
   truth.data = {&codegen, value};
   return truth;
}

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

CachingExpressionTranslator::CachingExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::CachingExpression& caching = cachingOf(expression);
   const algebra::Expression& input = caching.getInput();
   prepareChild(input);
   for (const algebra::IU* iu : caching.collectInputs()) keys.push_back(iu);
   int64_t requested = caching.getCacheSize();
   bool cacheable = requested >= 1 && !keys.empty() && !input.isVolatile() && isCacheable(input.getType());
   for (const algebra::IU* iu : keys) cacheable = cacheable && isCacheable(iu->getType());
   if (!cacheable) return;
   for (const algebra::IU* iu : keys) layout.addColumn(iu->getType());
   resultColumn = layout.addColumn(input.getType());
   layout.computeLayout();
   uint64_t bounded = std::min(static_cast<uint64_t>(requested), maximumSlots);
   slotBits = static_cast<uint32_t>(std::bit_width(bounded) - 1);
   uint64_t tupleBytes = (layout.getTupleSize() + 15) / 16 * 16;
   uint64_t perSlot = tupleOffset + tupleBytes;
   uint64_t total = 0;
   if (__builtin_mul_overflow(uint64_t{1} << slotBits, perSlot, &total)) return;
   slots = uint64_t{1} << slotBits;
   slotBytes = perSlot;
   cacheMember = context.getQueryState().declareMember("expressionCachePtr", ir::Type::Ptr);
}

ir::IRValue CachingExpressionTranslator::emitIdentical(CodeGen& codegen, const SqlValue& stored, const SqlValue& probed) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue same;
   switch (probed.type.getBasicType()) {
      case BasicType::Double:
         same = builder.eq(builder.fpBitcast(stored.data.value, ir::Type::Int64), builder.fpBitcast(probed.data.value, ir::Type::Int64));
         break;
      case BasicType::Fixed128:
         same = builder.bitAnd(builder.eq(builder.extractD128(stored.data.value, 0), builder.extractD128(probed.data.value, 0)),
                               builder.eq(builder.extractD128(stored.data.value, 1), builder.extractD128(probed.data.value, 1)));
         break;
      default: same = builder.eq(stored.data.value, probed.data.value); break;
   }
   ir::IRValue storedNull = stored.nullIndicator.value == ir::IRValue::None ? builder.constInt1(false) : stored.nullIndicator.value;
   ir::IRValue probedNull = probed.nullIndicator.value == ir::IRValue::None ? builder.constInt1(false) : probed.nullIndicator.value;
   // Both NULL, or neither and the same bits; the data of a NULL is not looked at.
   return builder.select(storedNull, probedNull, builder.select(probedNull, builder.constInt1(false), same));
}

SqlValue CachingExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::Expression& input = cachingOf(expression).getInput();
   if (slots == 0) return conformValue(consumer.getCodeGen(), expression, evaluateChild(consumer, input));
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   const ir::IRValue longest = builder.constInt32(static_cast<int32_t>(algebra::CachingExpression::maxCachedStringSize()));
   // Strings longer than the setting neither read nor write the cache (NULL strings count as short).
   auto isShort = [&](const SqlValue& value) {
      ir::IRValue fits = builder.ule(lengthOf(builder, value), longest);
      return value.nullIndicator.value == ir::IRValue::None ? fits : builder.bitOr(value.nullIndicator.value, fits);
   };
   std::vector<SqlValue> probed;
   ir::IRValue keyIsShort = builder.constInt1(true);
   for (const algebra::IU* iu : keys) {
      const SqlValue* value = consumer.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a cached expression reads an IU without a value");
      probed.push_back(*value);
      if (value->type.isDynamicString()) keyIsShort = builder.bitAnd(keyIsShort, isShort(*value));
   }
   std::vector<const Collator*> collators(probed.size(), nullptr);
   ir::IRValue hash = Hash::hashValues(codegen, probed, collators, Hash::HashMethod::Default).value;
   ir::IRValue slot = slotBits == 0 ? builder.constInt64(0) : builder.lshr(hash, builder.constInt64(64 - slotBits), "slot");
   ir::IRValue cache = context.getQueryState().emitLoad(builder, context.getQueryStatePointer(), cacheMember);
   const ir::IRValue slotOffset[] = {builder.mul(slot, builder.constInt64(static_cast<int64_t>(slotBytes)))};
   ir::IRValue entry = builder.gep(ir::Type(ir::Type::Int8), cache, slotOffset, "cacheEntry");
   const ir::IRValue atTuple[] = {builder.constInt64(static_cast<int64_t>(tupleOffset))};
   ir::IRValue tuple = builder.gep(ir::Type(ir::Type::Int8), entry, atTuple, "cacheTuple");
   // A state block whose start did not take the cache (the zero-filled state of a function's embedded statements)
   // has none: every row computes the expression.
   ir::IRValue probing = builder.bitAnd(keyIsShort, values::Ptr<values::UInt8>(&codegen, cache).toInteger().isNotZero().value);

   ir::BlockId probe = values::BasicBlock::inFunction(codegen, "cacheProbe", function).getId();
   ir::BlockId compare = values::BasicBlock::inFunction(codegen, "cacheCompareKey", function).getId();
   ir::BlockId mismatch = values::BasicBlock::inFunction(codegen, "cacheKeyMismatch", function).getId();
   ir::BlockId hit = values::BasicBlock::inFunction(codegen, "cacheHit", function).getId();
   ir::BlockId miss = values::BasicBlock::inFunction(codegen, "cacheMiss", function).getId();
   ir::BlockId claim = values::BasicBlock::inFunction(codegen, "cacheClaim", function).getId();
   ir::BlockId store = values::BasicBlock::inFunction(codegen, "cacheStore", function).getId();
   ir::BlockId computed = values::BasicBlock::inFunction(codegen, "cacheComputed", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "cacheDone", function).getId();
   // Whether the miss may store its result: not for a key too long to be cached, nor without a cache.
   std::vector<SqlValue::Incoming> mayStore{{codegen.getCurrentBlock(), truthValue(codegen, builder.constInt1(false))}};
   codegen.condBr(values::UInt1(values::RawValue{&codegen, probing}), probe, miss);

   codegen.setInsertBlock(probe);
   ir::IRValue state = builder.loadAtomic(ir::Type(ir::Type::Int32), entry, {}, "cacheEntryState");
   mayStore.emplace_back(codegen.getCurrentBlock(), truthValue(codegen, builder.constInt1(true)));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(state, builder.constInt32(filledSlot))}), compare, miss);

   codegen.setInsertBlock(compare);
   std::vector<ir::IRValue> fixed;
   std::vector<SqlValue> storedStrings, probedStrings;
   for (uint32_t i = 0; i < keys.size(); ++i) {
      SqlValue stored = layout.loadColumn(codegen, tuple, i);
      if (probed[i].type.isDynamicString()) {
         storedStrings.push_back(stored);
         probedStrings.push_back(probed[i]);
      } else {
         fixed.push_back(emitIdentical(codegen, stored, probed[i]));
      }
   }
   ir::BlockId strings = values::BasicBlock::inFunction(codegen, "cacheCompareStrings", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, andAll(codegen, fixed)}), strings, mismatch);
   codegen.setInsertBlock(strings);
   // Without collations: byte-wise, NULL equal to NULL.
   std::vector<const Collator*> binary(storedStrings.size(), nullptr);
   emitKeysEqual(codegen, storedStrings, probedStrings, binary, mismatch);
   codegen.br(hit);

   codegen.setInsertBlock(mismatch);
   mayStore.emplace_back(codegen.getCurrentBlock(), truthValue(codegen, builder.constInt1(true)));
   codegen.br(miss);

   std::vector<SqlValue::Incoming> incoming;
   codegen.setInsertBlock(hit);
   incoming.emplace_back(codegen.getCurrentBlock(), conformValue(codegen, expression, layout.loadColumn(codegen, tuple, resultColumn)));
   codegen.br(done);

   codegen.setInsertBlock(miss);
   ir::IRValue storable = SqlValue::merge(codegen, mayStore, values::RawValue{}, "cacheMayStore").data.value;
   SqlValue value;
   {
      ConsumerContext scope = ConsumerContext::derive(consumer, true);
      value = conformValue(codegen, expression, evaluateChild(scope, input));
   }
   if (value.type.isDynamicString()) storable = builder.bitAnd(storable, isShort(value));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, storable}), claim, computed);

   // Only the worker that claims an empty slot writes it; a slot being written or filled with another key stays.
   codegen.setInsertBlock(claim);
   ir::IRValue claimed = builder.atomicCmpXchg(entry, builder.constInt32(emptySlot), builder.constInt32(writtenSlot), "claimed");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, claimed}), store, computed);

   // Stored strings are copies in the query's string memory, which lasts as long as the cache.
   codegen.setInsertBlock(store);
   values::RawValue allocator = codegen.emitStringAllocator();
   for (uint32_t i = 0; i < keys.size(); ++i)
      layout.storeColumnWithNullBit(codegen, tuple, i, probed[i].makePersistent(codegen, allocator, probed[i].type.isDynamicString()));
   layout.storeColumnWithNullBit(codegen, tuple, resultColumn, value.makePersistent(codegen, allocator, value.type.isDynamicString()));
   builder.storeAtomic(ir::Type(ir::Type::Int32), entry, builder.constInt32(filledSlot), {});
   codegen.br(computed);

   codegen.setInsertBlock(computed);
   incoming.emplace_back(codegen.getCurrentBlock(), value);
   codegen.br(done);

   codegen.setInsertBlock(done);
   return conformValue(codegen, expression, SqlValue::merge(codegen, incoming, values::RawValue{}, "cached"));
}

void CachingExpressionTranslator::initializeQueryState() {
   if (slots == 0) return;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue memory = proxy::emitQueryMemoryAddress(codegen, context.getTarget().getQueryResources(context));
   values::RawValue cache = proxy::MemoryRegion::CallocateAligned::call(
      raw(codegen, memory), raw(codegen, builder.constInt64(static_cast<int64_t>(getCacheBytes()))), raw(codegen, builder.constInt32(16)),
      raw(codegen, builder.constInt1(true)), raw(codegen, builder.constInt1(getCacheBytes() >= (uint64_t{1} << 21))));
   context.getQueryState().emitStore(builder, context.getQueryStatePointer(), cacheMember, cache.value);
}

void CachingExpressionTranslator::tearDownQueryState() {
   if (slots == 0) return;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   const QueryStateLayout& state = context.getQueryState();
   ir::IRValue cache = state.emitLoad(builder, context.getQueryStatePointer(), cacheMember);
   ir::BlockId release = values::BasicBlock::inFunction(codegen, "releaseExpressionCache", function).getId();
   ir::BlockId released = values::BasicBlock::inFunction(codegen, "expressionCacheReleased", function).getId();
   // A query whose start failed before the cache was taken has none.
   codegen.condBr(values::Ptr<values::UInt8>(&codegen, cache).toInteger().eq(values::UInt64::constant(codegen, 0)), released, release);
   codegen.setInsertBlock(release);
   ir::IRValue memory = proxy::emitQueryMemoryAddress(codegen, context.getTarget().getQueryResources(context));
   proxy::MemoryRegion::CdeallocateAligned::call(raw(codegen, memory), raw(codegen, cache), raw(codegen, builder.constInt64(static_cast<int64_t>(getCacheBytes()))));
   state.emitStore(builder, context.getQueryStatePointer(), cacheMember, builder.int2ptr(builder.constInt64(0)));
   codegen.br(released);
   codegen.setInsertBlock(released);
}

}
