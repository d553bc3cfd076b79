// The code of expression result caches: the slot of a key by the top bits of its hash, a state word per slot
// (0 empty, 1 being written, 2 filled) claimed by compare-and-exchange and published by an atomic store, the key
// compared bit for bit, and the cache's memory taken and given back by the query's state code.
#include "cts/codegen/querycompilation/CachingExpressionTranslator.hpp"

#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <bit>

namespace norda::codegen {

namespace {

// Each slot starts with its state word; the tuple of key and result follows at this offset, which keeps every
// column naturally aligned.
constexpr uint64_t tupleOffset = 16;
// A slot only moves forward, from 0 to 1 to 2, and is never emptied or overwritten, so a tuple
// seen as filled stays unchanged while the cache lives. Because empty is 0, the cache's memory has
// to start out zeroed for its slots to be claimable.
constexpr int32_t emptySlot = 0, writtenSlot = 1, filledSlot = 2;

// The cast is unchecked, so the translator may only be created for a CachingExpression.
const algebra::CachingExpression& cachingOf(const algebra::Expression& expression) { return static_cast<const algebra::CachingExpression&>(expression); }

// Fixed-size values, and the strings and byte strings, whose stored copies compare byte-wise.
bool isCacheable(const Type& type) {
   // Void has no value that a column could hold.
   if (type.getBasicType() == BasicType::Void) return false;
   if (type.getBasicType() != BasicType::Varlen) return true;
   return type.getTag() == TypeTag::Varchar || type.getTag() == TypeTag::Clob || type.getTag() == TypeTag::Bytea;
}

// Wraps a bit as a non-nullable Bool, so that SqlValue::merge can carry it across joining blocks
// like any other value.
SqlValue truthValue(values::UInt1 value) {
   SqlValue truth;
   truth.type = Type(TypeTag::Bool, false);
   truth.data = value;
   return truth;
}

}

// Decides whether the expression is cached at all and fixes the geometry of the cache. The field
// slots is set only after every check has passed; the other methods take slots == 0 to mean that
// there is no cache.
CachingExpressionTranslator::CachingExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::CachingExpression& caching = cachingOf(expression);
   const algebra::Expression& input = caching.getInput();
   // Prepared before any early return, because the input is evaluated with and without a cache.
   prepareChild(input);
   // The order of keys is also the column order of the tuple: key i is column i, and the result
   // follows as the last column.
   for (const algebra::IU* iu : caching.collectInputs()) keys.push_back(iu);
   int64_t requested = caching.getCacheSize();
   // A size of at least 1 also keeps the bit_width computation below from wrapping around. A
   // volatile input may yield another value for the same key, so it has to be computed for each
   // row.
   bool cacheable = requested >= 1 && !keys.empty() && !input.isVolatile() && isCacheable(input.getType());
   for (const algebra::IU* iu : keys) cacheable = cacheable && isCacheable(iu->getType());
   if (!cacheable) return;
   for (const algebra::IU* iu : keys) layout.addColumn(iu->getType());
   resultColumn = layout.addColumn(input.getType());
   layout.computeLayout();
   uint64_t bounded = std::min(static_cast<uint64_t>(requested), maximumSlots);
   // Rounds down to a power of two, so that the slot number is simply the top bits of the hash:
   // 1000 requested slots have bit width 10, giving slotBits = 9 and 512 slots. One requested slot
   // gives 0 bits.
   slotBits = static_cast<uint32_t>(std::bit_width(bounded) - 1);
   // Rounded up to a multiple of 16, so that each slot starts 16-byte aligned like the first: a
   // tuple of 20 bytes takes 32, and the slot 16 + 32 = 48.
   uint64_t tupleBytes = (layout.getTupleSize() + 15) / 16 * 16;
   uint64_t perSlot = tupleOffset + tupleBytes;
   uint64_t total = 0;
   // If the byte count overflows, slots stays unset and the expression is computed without a
   // cache.
   if (__builtin_mul_overflow(uint64_t{1} << slotBits, perSlot, &total)) return;
   slots = uint64_t{1} << slotBits;
   slotBytes = perSlot;
   cacheMember = context.getQueryState().declareMember("expressionCachePtr", ir::Type::Ptr);
}

// Compares bits instead of SQL values, since the input may tell apart values that SQL calls equal.
// The result is a plain truth value, never NULL.
values::UInt1 CachingExpressionTranslator::emitIdentical(CodeGen& codegen, const SqlValue& stored, const SqlValue& probed) {
   values::UInt1 same;
   switch (probed.type.getBasicType()) {
      // As bits, 0.0 and -0.0 are different keys, and a NaN matches a NaN of the same bits; a
      // floating-point comparison would do the opposite in both cases.
      case BasicType::Double: same = values::Double(stored.data).bitsAsInt64().eq(values::Double(probed.data).bitsAsInt64()); break;
      case BasicType::Fixed128: {
         const values::Data128 a(stored.data), b(probed.data);
         same = a.getHalf(0).eq(b.getHalf(0)).bitAnd(a.getHalf(1).eq(b.getHalf(1)));
         break;
      }
      default: {
         const ir::Type type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(probed.type)));
         same = values::RTValue{&codegen, stored.data.value, type}.eq(values::RTValue{&codegen, probed.data.value, type});
         break;
      }
   }
   // A value without a null indicator counts as not NULL.
   const values::UInt1 storedNull = values::UInt1(stored.nullIndicator).valueOrFalse(codegen);
   const values::UInt1 probedNull = values::UInt1(probed.nullIndicator).valueOrFalse(codegen);
   // Both NULL, or neither and the same bits; the data of a NULL is not looked at.
   return values::UInt1(storedNull.select(probedNull, probedNull.select(values::UInt1::constant(codegen, false), same)));
}

// Emits the lookup around the input's evaluation. A filled slot with the same key leads from probe
// through compare to hit; every other case goes to miss, which computes the value and may claim
// and fill the slot on its way to computed. Both paths meet in done, so a row gets its value
// whether or not the cache takes part.
SqlValue CachingExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::Expression& input = cachingOf(expression).getInput();
   if (slots == 0) return conformValue(consumer.getCodeGen(), expression, evaluateChild(consumer, input));
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRFunction function = codegen.getIRBuilder().currentFunction();
   const values::UInt32 longest = values::UInt32::constant(codegen, static_cast<uint32_t>(algebra::CachingExpression::maxCachedStringSize()));
   // Strings longer than the setting neither read nor write the cache (NULL strings count as short).
   auto isShort = [&](const SqlValue& value) {
      // A string of exactly the longest allowed length is still cached.
      const values::UInt1 fits = values::RuntimeStringValue(value.data).getLength().ule(longest);
      return value.nullIndicator.value == ir::IRValue::None ? fits : values::UInt1(value.nullIndicator).bitOr(fits);
   };
   std::vector<SqlValue> probed;
   values::UInt1 keyIsShort = values::UInt1::constant(codegen, true);
   for (const algebra::IU* iu : keys) {
      const SqlValue* value = consumer.findIUValue(*iu);
      // The key has to hold every input of the expression; leaving one out would let rows with
      // different inputs share a result.
      if (!value) RuntimeException::throwAssertionFailed("a cached expression reads an IU without a value");
      probed.push_back(*value);
      if (value->type.isDynamicString()) keyIsShort = keyIsShort.bitAnd(isShort(*value));
   }
   // No collations take part in the hash or in the comparison below: strings that are equal only
   // under a collation may give different results and must remain different keys.
   std::vector<const Collator*> collators(probed.size(), nullptr);
   const values::UInt64 hash(Hash::hashValues(codegen, probed, collators, Hash::HashMethod::Default));
   // With slotBits = 9 the shift is 55, leaving 0 to 511. A single slot needs the separate case,
   // as shifting a 64-bit value by 64 has no defined result.
   const values::UInt64 slot = slotBits == 0 ? values::UInt64::constant(codegen, 0) : hash.lshr(values::UInt64::constant(codegen, 64 - slotBits));
   const values::Ptr<values::UInt8> cache(context.getQueryState().emitLoad(values::RawValue{&codegen, context.getQueryStatePointer()}, cacheMember).getRawValue());
   // Without a cache this is only arithmetic on a null pointer's value; the first access to the
   // slot is in the probe block, which is entered only if probing holds.
   const values::Ptr<values::UInt8> entryBytes = cache.offsetBy(slot.mul(values::UInt64::constant(codegen, slotBytes)), "cacheEntry");
   const ir::IRValue tuple = entryBytes.offsetBy(values::UInt64::constant(codegen, tupleOffset), "cacheTuple").value;
   const values::Ptr<values::Int32> entry = entryBytes.asPtrTo<values::Int32>();
   // A state block whose start did not take the cache (the zero-filled state of a function's embedded statements)
   // has none: every row computes the expression.
   const values::UInt1 probing = keyIsShort.bitAnd(cache.toInteger().isNotZero());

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
   std::vector<SqlValue::Incoming> mayStore{{codegen.getCurrentBlock(), truthValue(values::UInt1::constant(codegen, false))}};
   // The entry for this edge is recorded above before the branch is emitted, while the current
   // block is still the one that jumps to miss. The other edges follow the same order.
   codegen.condBr(probing, probe, miss);

   codegen.setInsertBlock(probe);
   // Has to be atomic, as other workers may be filling the slot. Only a state of filledSlot allows
   // the tuple to be read.
   const values::Int32 state = entry.loadAtomic();
   mayStore.emplace_back(codegen.getCurrentBlock(), truthValue(values::UInt1::constant(codegen, true)));
   // A slot that another worker is still writing counts as a miss: this worker computes the value
   // itself instead of waiting.
   codegen.condBr(state.eq(values::Int32::constant(codegen, filledSlot)), compare, miss);

   codegen.setInsertBlock(compare);
   // The fixed-size keys are compared first and joined into one condition; the strings, which cost
   // more to compare, are looked at only if all of those match.
   std::vector<ir::IRValue> fixed;
   std::vector<SqlValue> storedStrings, probedStrings;
   for (uint32_t i = 0; i < keys.size(); ++i) {
      SqlValue stored = layout.loadColumn(codegen, tuple, i);
      if (probed[i].type.isDynamicString()) {
         storedStrings.push_back(stored);
         probedStrings.push_back(probed[i]);
      } else {
         fixed.push_back(emitIdentical(codegen, stored, probed[i]).value);
      }
   }
   ir::BlockId strings = values::BasicBlock::inFunction(codegen, "cacheCompareStrings", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, andAll(codegen, fixed)}), strings, mismatch);
   codegen.setInsertBlock(strings);
   // Without collations: byte-wise, NULL equal to NULL.
   std::vector<const Collator*> binary(storedStrings.size(), nullptr);
   // Jumps to mismatch at a difference, so the code that follows is reached only with equal keys.
   emitKeysEqual(codegen, storedStrings, probedStrings, binary, mismatch);
   codegen.br(hit);

   // Collects the failing edges of both comparisons into one block, so that the merge in miss
   // needs a single entry for them. The entry says true although the slot is filled; the claim
   // then fails on the state word.
   codegen.setInsertBlock(mismatch);
   mayStore.emplace_back(codegen.getCurrentBlock(), truthValue(values::UInt1::constant(codegen, true)));
   codegen.br(miss);

   std::vector<SqlValue::Incoming> incoming;
   codegen.setInsertBlock(hit);
   incoming.emplace_back(codegen.getCurrentBlock(), conformValue(codegen, expression, layout.loadColumn(codegen, tuple, resultColumn)));
   codegen.br(done);

   codegen.setInsertBlock(miss);
   // Merges one entry per way into this block: false from the start, true from probe and true from
   // mismatch. It comes first in the block, before the evaluation can open further blocks.
   values::UInt1 storable(SqlValue::merge(codegen, mayStore, values::RawValue{}, "cacheMayStore").data);
   SqlValue value;
   {
      // The scope ends with the evaluation: its code runs only on a miss, so nothing derived in it
      // may count as already computed after the paths have joined.
      ConsumerContext scope = ConsumerContext::derive(consumer, true);
      value = conformValue(codegen, expression, evaluateChild(scope, input));
   }
   // The length of the result is known only now, so a short key with a long result is computed
   // again for each row.
   if (value.type.isDynamicString()) storable = storable.bitAnd(isShort(value));
   codegen.condBr(storable, claim, computed);

   // Only the worker that claims an empty slot writes it; a slot being written or filled with another key stays.
   codegen.setInsertBlock(claim);
   // The exchange decides anew, since the state may have changed after the probe: of several
   // workers that saw 0, one turns it into 1 and stores. The others find 1 or 2 and go on with the
   // value they computed themselves.
   codegen.condBr(entry.compareExchange(values::Int32::constant(codegen, emptySlot), values::Int32::constant(codegen, writtenSlot)), store, computed);

   // Stored strings are copies in the query's string memory, which lasts as long as the cache.
   codegen.setInsertBlock(store);
   values::RawValue allocator = codegen.emitStringAllocator();
   for (uint32_t i = 0; i < keys.size(); ++i)
      layout.storeColumnWithNullBit(codegen, tuple, i, probed[i].makePersistent(codegen, allocator, probed[i].type.isDynamicString()));
   layout.storeColumnWithNullBit(codegen, tuple, resultColumn, value.makePersistent(codegen, allocator, value.type.isDynamicString()));
   // Must come after all columns are stored: from here on other workers read the tuple without any
   // further check of its state.
   entry.storeAtomic(values::Int32::constant(codegen, filledSlot));
   codegen.br(computed);

   codegen.setInsertBlock(computed);
   // Reached with or without a store. The value is the one computed in this row's miss path, not
   // one read back from the slot.
   incoming.emplace_back(codegen.getCurrentBlock(), value);
   codegen.br(done);

   codegen.setInsertBlock(done);
   return conformValue(codegen, expression, SqlValue::merge(codegen, incoming, values::RawValue{}, "cached"));
}

// Emits the allocation into the query's start code. It has to run before the rows are processed,
// as deriveValue loads the pointer from the query state and bypasses the cache while it is null.
void CachingExpressionTranslator::initializeQueryState() {
   if (slots == 0) return;
   CodeGen& codegen = getCodeGen();
   const values::RawValue memory{&codegen, proxy::emitQueryMemoryAddress(codegen, context.getTarget().getQueryResources(context))};
   // The alignment of 16 matches the tuple offset and the rounded slot size, and so carries over
   // to every slot. The last argument becomes true from 1 << 21 = 2097152 bytes on.
   values::RawValue cache = proxy::MemoryRegion::CallocateAligned::call(memory, values::UInt64::constant(codegen, getCacheBytes()), values::Int32::constant(codegen, 16),
                                                                         values::UInt1::constant(codegen, true),
                                                                         values::UInt1::constant(codegen, getCacheBytes() >= (uint64_t{1} << 21)));
   context.getQueryState().emitStore(values::RawValue{&codegen, context.getQueryStatePointer()}, cacheMember, cache);
}

// Emits the counterpart of the allocation. The stored strings are not released here, as they
// belong to the query's string memory.
void CachingExpressionTranslator::tearDownQueryState() {
   if (slots == 0) return;
   CodeGen& codegen = getCodeGen();
   ir::IRFunction function = codegen.getIRBuilder().currentFunction();
   const QueryStateLayout& state = context.getQueryState();
   const values::RawValue statePointer{&codegen, context.getQueryStatePointer()};
   const values::Ptr<values::UInt8> cache(state.emitLoad(statePointer, cacheMember).getRawValue());
   ir::BlockId release = values::BasicBlock::inFunction(codegen, "releaseExpressionCache", function).getId();
   ir::BlockId released = values::BasicBlock::inFunction(codegen, "expressionCacheReleased", function).getId();
   // A query whose start failed before the cache was taken has none.
   codegen.condBr(cache.toInteger().eq(values::UInt64::constant(codegen, 0)), released, release);
   codegen.setInsertBlock(release);
   const values::RawValue memory{&codegen, proxy::emitQueryMemoryAddress(codegen, context.getTarget().getQueryResources(context))};
   // The byte count comes from the same getCacheBytes as in the allocation, so the size given back
   // equals the size taken.
   proxy::MemoryRegion::CdeallocateAligned::call(memory, cache, values::UInt64::constant(codegen, getCacheBytes()));
   // With the pointer cleared, running this code again skips the release instead of giving the
   // memory back twice.
   state.emitStore(statePointer, cacheMember, values::Ptr<values::UInt8>::null(codegen));
   codegen.br(released);
   // Leaves the insertion point where both branches meet, so that the teardown code emitted next
   // runs with and without a cache.
   codegen.setInsertBlock(released);
}

}
