// Tests of the keyed attributes of materialised tuples: which keys and payload IUs become stored attributes, the
// evaluation, hashing and binding of their values, and tuples of every kind of value, NULLs and strings of both
// forms included, that the two storage forms store and load in generated code with every value of the compile-time
// row image intact.
#include "cts/codegen/querycompilation/HashKeyLayout.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using Tuple = std::vector<norda::SqlValue>;

// Both types are declared without NULL; tests that need a nullable column build its type
// themselves.
const Type integerType(TypeTag::Integer, false);
const Type bigintType(TypeTag::BigInt, false);

// Key expressions over IUs, with the IUs they reference.
struct Columns {
   // Held through pointers, so that the raw IU and expression addresses handed out by the methods
   // below stay valid while these vectors grow. They end with the Columns object, which must
   // outlive the attributes that record them.
   std::vector<std::unique_ptr<algebra::IU>> ius;
   std::vector<std::unique_ptr<algebra::Expression>> owned;

   const algebra::IU* add(Type type) { return ius.emplace_back(std::make_unique<algebra::IU>(type)).get(); }
   const algebra::Expression* ref(const algebra::IU* iu) { return owned.emplace_back(std::make_unique<algebra::IURef>(iu)).get(); }
   const algebra::Expression* constant(int64_t value) {
      return owned.emplace_back(std::make_unique<algebra::Const>(norda::SqlValue::fromInteger(value, integerType))).get();
   }
};

// Inserts in argument order. The payload expectations below depend on the set being iterated in
// that order: {d, a, b} is expected back as d, a, b although the IUs were created as a, b, d.
algebra::IUSet setOf(std::vector<const algebra::IU*> ius) {
   algebra::IUSet set;
   for (const algebra::IU* iu : ius) set.insert(iu);
   return set;
}

// Compares the key-to-slot mapping that collectAttributes builds with a table. With reuse, a later
// key shares an earlier slot if both its source and its stored type match; otherwise it gets a
// slot of its own.
TEST(KeyedAttributesTest, KeysAreReusedOnlyWhenAllowedAndOfTheSameType) {
   Columns c;
   const algebra::IU* a = c.add(integerType);
   const algebra::Expression* aRef = c.ref(a);
   // A second reference object to the same IU, so that a match between the two has to come from
   // the IU and not from the address of the expression.
   const algebra::Expression* aAgain = c.ref(a);
   const algebra::Expression* one = c.constant(1);
   struct Case {
      const char* name;
      std::vector<const algebra::Expression*> keys;
      std::vector<Type> types;
      bool reuse;
      // For each key position, the slot of the attribute that holds it: keys one, a, one with
      // reuse give {0, 1, 0}, two slots for three keys.
      std::vector<uint32_t> keyIndices;
      uint32_t keyCount;
   };
   const Case cases[] = {
      {"the same IU twice, reused", {aRef, aAgain}, {integerType, integerType}, true, {0, 0}, 1},
      {"the same IU twice, not reused", {aRef, aAgain}, {integerType, integerType}, false, {0, 1}, 2},
      {"the same IU in two types", {aRef, aAgain}, {integerType, bigintType}, true, {0, 1}, 2},
      {"one expression twice, reused", {one, aRef, one}, {integerType, integerType, integerType}, true, {0, 1, 0}, 2},
   };
   for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      KeyedAttributes attributes;
      attributes.collectAttributes(k.keys, k.types, algebra::IUSet(), k.reuse);
      EXPECT_EQ(attributes.keyIndices, k.keyIndices);
      EXPECT_EQ(attributes.keyCount, k.keyCount);
      // The payload is empty, so the attributes are exactly the distinct keys. This has to stop
      // the test on a mismatch because the loop below indexes the attributes with the expected
      // slots.
      ASSERT_EQ(attributes.attributes.size(), k.keyCount);
      for (size_t j = 0; j < k.keys.size(); ++j) {
         const KeyedAttributes::Attribute& stored = attributes.attributes[k.keyIndices[j]];
         // A reference is recorded by its IU, any other expression by itself.
         EXPECT_EQ(stored.iu, k.keys[j] == one ? nullptr : a);
         EXPECT_EQ(stored.expression, k.keys[j] == one ? one : nullptr);
         EXPECT_EQ(stored.type, k.types[j]);
      }
   }
}

// A payload IU is dropped when a key already stores it in the IU's own type. If the key stores it
// in another type, the IU gets a second attribute, so that its value is also held unconverted.
TEST(KeyedAttributesTest, APayloadIUHeldByAKeyOfItsTypeIsNotStoredAgain) {
   Columns c;
   const algebra::IU* a = c.add(integerType);
   const algebra::IU* b = c.add(Type(TypeTag::Varchar, true));
   const algebra::IU* d = c.add(bigintType);
   const algebra::Expression* keys[] = {c.ref(a)};
   struct Case {
      const char* name;
      Type keyType;
      std::vector<const algebra::IU*> payload;
      // The attributes expected behind the key. With a stored as bigint, the payload {d, a, b} is
      // kept whole and gives four attributes; with a stored as integer, a is left out and three
      // remain.
      std::vector<std::pair<const algebra::IU*, Type>> payloadAttributes;
   };
   const Case cases[] = {
      // The payload keeps the set's order.
      {"the key's own type", integerType, {d, a, b}, {{d, bigintType}, {b, b->getType()}}},
      {"another type", bigintType, {d, a, b}, {{d, bigintType}, {a, integerType}, {b, b->getType()}}},
      {"no payload", integerType, {}, {}},
   };
   for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      KeyedAttributes attributes;
      const Type types[] = {k.keyType};
      attributes.collectAttributes(keys, types, setOf(k.payload), true);
      ASSERT_EQ(attributes.keyCount, 1u);
      ASSERT_EQ(attributes.attributes.size(), 1 + k.payloadAttributes.size());
      for (size_t i = 0; i < k.payloadAttributes.size(); ++i) {
         // The single key takes slot 0, so payload attribute i is found at slot 1 + i.
         EXPECT_EQ(attributes.attributes[1 + i].iu, k.payloadAttributes[i].first);
         EXPECT_EQ(attributes.attributes[1 + i].expression, nullptr);
         EXPECT_EQ(attributes.attributes[1 + i].type, k.payloadAttributes[i].second);
      }
   }
}

// Generated code over the IR builder of a function f(row, out, condition) -> int64.
struct Unit {
   ir::test::UnitBuilder unit{{{"row", ir::Type::Ptr, 0}, {"out", ir::Type::Ptr, 0}, {"condition", ir::Type::Int64, 0}}, true, ir::Type::Int64};
   // Constructed from unit.ir, so it has to be declared after unit.
   CodeGen codegen{unit.ir};

   ir::IRCodegen& ir() { return unit.ir; }
   // A value without a NULL indicator. Types other than bigintType become a 32-bit constant, so
   // this suits integer and bigint only; a nullable value is made by setting type and indicator
   // afterwards, as the evaluation test does.
   SqlValue constant(int64_t value, Type type) { return SqlValue{{&codegen, type == bigintType ? ir().constInt64(value) : ir().constInt32(static_cast<int32_t>(value))}, {}, type}; }
   // The byte distance from begin to end.
   ir::IRValue distance(ir::IRValue begin, ir::IRValue end) { return ir().sub(ir().ptr2int(end), ir().ptr2int(begin)); }
   // Bit i set when value i is NULL.
   ir::IRValue nullMask(const std::vector<SqlValue>& values) {
      // Values without an indicator contribute no bit. With values 0 and 2 NULL out of three the
      // mask is 1 | 4 = 5. The position is used as a shift in 64 bits, so there can be at most 64
      // values.
      ir::IRValue mask = ir().constInt64(0);
      for (size_t i = 0; i < values.size(); ++i)
         if (values[i].nullIndicator.value != ir::IRValue::None)
            mask = ir().bitOr(mask, ir().shl(ir().zext(values[i].nullIndicator.value, ir::Type::Int64), ir().constInt64(static_cast<int64_t>(i))));
      return mask;
   }
   // Finishes the function with its return, compiles it and calls it once. All code of the unit
   // has to be emitted before this, and a further run needs a new Unit.
   uint64_t run(ir::IRValue result, const void* row, void* out, int64_t condition = 0) {
      unit.ir.ret(result);
      VMBackend backend{Backend::nullResolver};
      backend.compile(unit.ir, {unit.function}, nullptr);
      uint64_t answer = 0;
      test::runOnVMThread([&] { answer = test::callLambda<uint64_t>(backend, unit.function, row, out, condition); });
      return answer;
   }
};

// Follows one set of attributes through gatherKeys, bindToIUs and hashKeys. The keys b, a, b map
// to slots 0, 1, 0, and a appears twice among the attributes: as a bigint key in slot 1 and as an
// integer payload in slot 2.
TEST(KeyedAttributesTest, TheKeysAreGatheredAndHashedInKeyOrderAndTheLastAttributeOfAnIUIsBound) {
   Columns c;
   const algebra::IU* a = c.add(integerType);
   const algebra::IU* b = c.add(bigintType);
   const algebra::IU* mapped = c.add(integerType);
   // b, a as bigint, b again: attributes b, a (bigint), then a itself as payload.
   const algebra::Expression* keys[] = {c.ref(b), c.ref(a), c.ref(b)};
   const Type types[] = {bigintType, bigintType, bigintType};
   KeyedAttributes attributes;
   attributes.collectAttributes(keys, types, setOf({a}), true);
   ASSERT_EQ(attributes.attributes.size(), 3u);
   Unit u;
   // One value per attribute, not per key. Slots 1 and 2 both hold 10, but as a 64-bit and a
   // 32-bit constant, so the checks below can tell which of the two was taken.
   std::vector<SqlValue> values{u.constant(20, bigintType), u.constant(10, bigintType), u.constant(10, integerType)};
   std::vector<SqlValue> gathered;
   attributes.gatherKeys(values, gathered);
   ASSERT_EQ(gathered.size(), 3u);
   // These compare the handles of the IR values, not numbers computed at run time: gathering has
   // to pass on the very values given, with slot 0 used again for the third key.
   EXPECT_EQ(gathered[0].data.value, values[0].data.value);
   EXPECT_EQ(gathered[1].data.value, values[1].data.value);
   EXPECT_EQ(gathered[2].data.value, values[0].data.value);

   ConsumerContext context(u.codegen);
   algebra::IUMapping mapping;
   // Binding goes through the mapping: the value of a is to appear under mapped and not under a,
   // while b has no entry and stays bound under itself.
   mapping.set(a, mapped);
   attributes.bindToIUs(context, values, &mapping);
   ASSERT_NE(context.findIUValue(*mapped), nullptr);
   // Slot 2 is the later attribute of a and has a's own type, so it wins over the bigint in slot
   // 1.
   EXPECT_EQ(context.findIUValue(*mapped)->data.value, values[2].data.value);
   EXPECT_EQ(context.findIUValue(*a), nullptr);
   EXPECT_EQ(context.findIUValue(*b)->data.value, values[0].data.value);

   const std::vector<const Collator*> collators(3, nullptr);
   uint64_t hash = u.run(attributes.hashKeys(u.codegen, values, collators), nullptr, nullptr);
   // The hash covers the keys in key order, 20, 10, 20. Hashing the attributes in slot order would
   // take 20, 10, 10 instead.
   Tuple expected{norda::SqlValue::fromInteger(20, bigintType), norda::SqlValue::fromInteger(10, bigintType), norda::SqlValue::fromInteger(20, bigintType)};
   EXPECT_EQ(hash, norda::SqlValue::hashValues(expected, collators));
}

// With no payload the sole stored form of a is the bigint key, so bindToIUs has to convert it to
// a's integer type before binding it.
TEST(KeyedAttributesTest, AKeyBoundOnlyFromItsStoredTypeIsCastBack) {
   Columns c;
   const algebra::IU* a = c.add(integerType);
   const algebra::Expression* keys[] = {c.ref(a)};
   const Type types[] = {bigintType};
   KeyedAttributes attributes;
   attributes.collectAttributes(keys, types, algebra::IUSet(), false);
   Unit u;
   // A negative number, so that the sign has to survive the narrowing to 32 bits.
   std::vector<SqlValue> values{u.constant(-5, bigintType)};
   ConsumerContext context(u.codegen);
   attributes.bindToIUs(context, values, nullptr);
   const SqlValue* bound = context.findIUValue(*a);
   ASSERT_NE(bound, nullptr);
   EXPECT_EQ(bound->type, integerType);
   // The bound value is 32 bits wide while the generated function returns 64, hence the sign
   // extension before the return and the signed cast after it.
   EXPECT_EQ(static_cast<int64_t>(u.run(u.ir().sext(bound->data.value, ir::Type::Int64), nullptr, nullptr)), -5);
}

// evaluateAttributes takes the IU values from the context, converts them to the attribute types
// and returns a failure flag. The flag is None if no attribute can meet a NULL it has no room for.
TEST(KeyedAttributesTest, EvaluationConvertsToTheStoredTypesAndFlagsANullWithoutRoom) {
   Columns c;
   const algebra::IU* a = c.add(Type(TypeTag::Integer, true));
   const algebra::IU* b = c.add(integerType);
   DebugExecutionTarget target({}, false);
   CompilationContext compilation(target);
   struct Case {
      const char* name;
      Type keyType;
      bool flagged;
   };
   // The IU is nullable in both cases. A nullable key type can hold its NULL, so no flag is
   // expected; a bigint without NULL cannot, so the flag must exist and be set exactly when the IU
   // is NULL at run time.
   const Case cases[] = {{"the IU's own type", Type(TypeTag::Integer, true), false}, {"a type without NULL", bigintType, true}};
   for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      const algebra::Expression* keys[] = {c.ref(a)};
      const Type types[] = {k.keyType};
      KeyedAttributes attributes;
      attributes.collectAttributes(keys, types, setOf({b}), true);
      Unit u;
      ConsumerContext context(u.codegen);
      // The constant is made without NULL and then given a's nullable type and an indicator read
      // from the condition argument, so the same code can be run with a NULL and with 7.
      SqlValue aValue = u.constant(7, integerType);
      aValue.type = a->getType();
      aValue.nullIndicator = {&u.codegen, u.ir().isNotZero(u.unit.argument(2))};
      context.setIUValue(*a, aValue);
      context.setIUValue(*b, u.constant(8, integerType));
      std::vector<SqlValue> values;
      ir::IRValue failed = attributes.evaluateAttributes(compilation, context, values);
      ASSERT_EQ(values.size(), 2u);
      EXPECT_EQ(values[0].type, k.keyType);
      EXPECT_EQ(values[1].type, integerType);
      EXPECT_EQ(failed != ir::IRValue::None, k.flagged);
      // Without a flag there is no IR value to return, so the generated code is not run for this
      // case.
      if (!k.flagged) continue;
      // Packs both results into one word: the flag in bit 32, the bigint key below it. For a value
      // of 7 the answer is 7 with the flag clear.
      ir::IRValue result = u.ir().bitOr(u.ir().shl(u.ir().zext(failed, ir::Type::Int64), u.ir().constInt64(32)), values[0].data.value);
      // Compiled here and not through Unit::run, because the one compiled function is called
      // twice, with the condition 0 and then 1.
      VMBackend backend{Backend::nullResolver};
      u.unit.ir.ret(result);
      backend.compile(u.unit.ir, {u.unit.function}, nullptr);
      for (int64_t isNull : {0, 1}) {
         uint64_t answer = 0;
         test::runOnVMThread([&] { answer = test::callLambda<uint64_t>(backend, u.unit.function, nullptr, nullptr, isNull); });
         EXPECT_EQ(answer >> 32, static_cast<uint64_t>(isNull));
         // The key's bits are compared for a present value only; under a NULL just the flag
         // counts.
         if (!isNull) {
            EXPECT_EQ(answer & 0xffffffffu, 7u);
         }
      }
   }
}

norda::SqlValue integer(int64_t v, TypeTag tag, bool nullable = false) { return norda::SqlValue::fromInteger(v, Type(tag, nullable)); }
norda::SqlValue null(TypeTag tag) { return norda::SqlValue::makeDefault(Type(tag, true)); }
norda::SqlValue text(const std::string& bytes, bool nullable = false) { return norda::SqlValue::fromStringCopy(bytes, Type(TypeTag::Varchar, nullable)); }

// A tuple in attribute order: its first keyCount values are the keys.
struct SampleTuple {
   const char* name;
   uint32_t keyCount;
   // A plain function, so the values are built afresh each time a test asks for the tuple and not
   // when the table is initialised.
   Tuple (*make)();
};

// Shared by the storage tests below. Besides mixed tuples it holds one without payload and one
// without keys, so that either part may be empty, and strings of twelve and thirteen bytes on the
// two sides of the boundary. Tuples need to stay small enough for the buffer in imageOf.
const SampleTuple sampleTuples[] = {
   {"an integer key and a payload of a long string and a NULL", 1,
    [] { return Tuple{integer(5, TypeTag::Integer), text("a string longer than twelve bytes", true), null(TypeTag::Integer)}; }},
   {"keys only, one a NULL string", 2, [] { return Tuple{integer(-9, TypeTag::BigInt), norda::SqlValue::makeDefault(Type(TypeTag::Varchar, true))}; }},
   {"payload only, of every fixed kind", 0,
    [] {
       return Tuple{norda::SqlValue::fromDouble(-2.5, Type(TypeTag::Double, true)), norda::SqlValue::fromData(data128_t{11, 12}, false, Type(TypeTag::UUID, false)),
                    null(TypeTag::Bool), integer(1, TypeTag::Bool), integer(-7, TypeTag::SmallInt, true), text("")};
    }},
   {"strings at the twelve-byte boundary in both parts", 2,
    [] { return Tuple{text("twelve bytes"), text("thirteen byte", true), text("ab"), null(TypeTag::BigInt), text("a long payload string", true)}; }},
};

// The IUs of the tuple's columns: the keys are references of the first ones, the payload the others.
struct Stored {
   // Owns the IUs and references that keys and payload point to, so a Stored has to live as long
   // as the layouts made from it are used.
   Columns c;
   std::vector<const algebra::Expression*> keys;
   std::vector<Type> keyTypes;
   algebra::IUSet payload;

   Stored(const Tuple& tuple, uint32_t keyCount) {
      // Each column gets an IU of its own, so no two attributes can be merged and attribute i
      // corresponds to tuple value i. The tests assert the matching sizes before relying on this.
      for (size_t i = 0; i < tuple.size(); ++i) {
         const algebra::IU* iu = c.add(tuple[i].getType());
         if (i < keyCount) {
            keys.push_back(c.ref(iu));
            keyTypes.push_back(iu->getType());
         } else {
            payload.insert(iu);
         }
      }
   }
};

// The tuple as keys and payload in compact storage, written by generated code from the values it reads from the
// tuple's compile-time row image.
std::vector<char> imageOf(const Tuple& tuple, uint32_t keyCount) {
   // The input comes from the compile-time side: SqlValue writes the row, and generated code then
   // loads it from argument 0.
   std::vector<char> rowImage(norda::SqlValue::getCompactSizeSeparateStrings(tuple));
   norda::SqlValue::storeCompactSeparateStrings(rowImage.data(), tuple);
   std::vector<Type> types;
   for (const auto& value : tuple) types.push_back(value.getType());
   Unit u;
   std::vector<SqlValue> values = CompactStorageLayout(types).load(u.codegen, u.unit.argument(0));
   // Spans over types and values, so that both can be cut at keyCount without copying. The vectors
   // behind them have to stay unchanged while the spans are in use.
   std::span<const Type> all(types);
   std::span<const SqlValue> loaded(values);
   CompactStorage keys(all.first(keyCount)), payload(all.subspan(keyCount));
   // The key size is computed in generated code from the loaded values, since it can vary with the
   // lengths of the strings. The payload is stored directly behind that many bytes.
   ir::IRValue keyBytes = keys.emitSize(u.codegen, loaded.first(keyCount));
   keys.store(u.codegen, u.unit.argument(1), loaded.first(keyCount));
   const ir::IRValue behind[] = {keyBytes};
   payload.store(u.codegen, u.ir().gep(ir::Type(ir::Type::Int8), u.unit.argument(1), behind), loaded.subspan(keyCount));
   // The generated code is not told how large the buffer is, so keys and payload together must fit
   // in it. The size it returns then trims the buffer to the bytes in use.
   std::vector<char> image(1024);
   uint64_t size = u.run(u.ir().add(keyBytes, payload.emitSize(u.codegen, loaded.subspan(keyCount))), rowImage.data(), image.data());
   image.resize(size);
   return image;
}

// Hashes with the compile-time SqlValue implementation. Comparing it with a hash from generated
// code checks the loaded values and the agreement of the two implementations at once.
uint64_t expectedHash(const Tuple& tuple) {
   std::vector<const Collator*> collators(tuple.size(), nullptr);
   return norda::SqlValue::hashValues(tuple, collators);
}

// Loads each tuple from its image and stores it again at another address, then compares the bytes,
// the two emitted sizes and the end pointers returned by the load and the store.
TEST(KeyedAttributesTest, KeyPayloadTuplesRoundTripByteForByte) {
   for (const SampleTuple& sample : sampleTuples) {
      SCOPED_TRACE(sample.name);
      Tuple tuple = sample.make();
      Stored stored(tuple, sample.keyCount);
      KeyPayloadStorage storage;
      storage.layout(stored.keys, stored.keyTypes, stored.payload, true);
      ASSERT_EQ(storage.attributes.size(), tuple.size());
      std::vector<char> image = imageOf(tuple, sample.keyCount);
      // Sixteen marker bytes follow the space for the tuple; the last check of the loop finds them
      // changed if the store runs past its end.
      std::vector<char> written(image.size() + 16, '\x5A');
      Unit u;
      std::vector<SqlValue> values;
      ir::IRValue end = storage.loadValues(u.codegen, u.unit.argument(0), values);
      ir::IRValue storedEnd = storage.storeValues(u.codegen, u.unit.argument(1), values);
      ir::IRValue size = u.ir().zext(storage.emitTupleSize(u.codegen, values), ir::Type::Int64);
      ir::IRValue payloadSize = u.ir().zext(storage.emitPayloadSize(u.codegen, values), ir::Type::Int64);
      // Without a payload the size has to be a constant zero already in the IR, not a value
      // computed at run time.
      if (!storage.hasPayload()) {
         EXPECT_EQ(u.ir().record(storage.emitPayloadSize(u.codegen, values)).constantBits(), 0u);
      }
      // Sizes and both end pointers in 16-bit fields.
      ir::IRValue fields[] = {size, payloadSize, u.distance(u.unit.argument(0), end), u.distance(u.unit.argument(1), storedEnd)};
      ir::IRValue result = u.ir().constInt64(0);
      // Shifts of 0, 16, 32 and 48 place the four fields side by side. Each must stay below 65536
      // or it would spill into its neighbour, which holds for images of at most 1024 bytes.
      for (int i = 0; i < 4; ++i) result = u.ir().bitOr(result, u.ir().shl(fields[i], u.ir().constInt64(16 * i)));
      uint64_t answer = u.run(result, image.data(), written.data());
      // The image of the keys alone gives the length of the key part. Its own payload part is
      // empty and has to add no bytes, so that the difference to the full image is the payload
      // size.
      size_t keyBytes = imageOf(Tuple(tuple.begin(), tuple.begin() + sample.keyCount), sample.keyCount).size();
      EXPECT_EQ(answer & 0xffff, image.size());
      EXPECT_EQ((answer >> 16) & 0xffff, storage.hasPayload() ? image.size() - keyBytes : 0);
      EXPECT_EQ((answer >> 32) & 0xffff, image.size());
      EXPECT_EQ(answer >> 48, image.size());
      EXPECT_EQ(std::vector<char>(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
      EXPECT_EQ(std::vector<char>(written.begin() + static_cast<std::ptrdiff_t>(image.size()), written.end()), std::vector<char>(16, '\x5A'));
   }
}

// Takes the same images through the other ways of reading: a payload joined with keys loaded
// separately, the keys alone through storedKeys, and a load that yields NULLs under a condition.
TEST(KeyedAttributesTest, APayloadIsLoadedWithKeysFromElsewhereAndAllValuesAreNullUnderTheCondition) {
   for (const SampleTuple& sample : sampleTuples) {
      SCOPED_TRACE(sample.name);
      Tuple tuple = sample.make();
      Stored stored(tuple, sample.keyCount);
      KeyPayloadStorage storage;
      storage.layout(stored.keys, stored.keyTypes, stored.payload, true);
      std::vector<char> image = imageOf(tuple, sample.keyCount);
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      // The keys read as a compact row of their own, the payload from behind them in the image.
      {
         Unit u;
         // Works on the full image because the keys come first in it; the size of the loaded keys
         // then gives the start of the payload.
         CompactStorage keyStorage(stored.keyTypes);
         std::vector<SqlValue> keys = keyStorage.load(u.codegen, u.unit.argument(0));
         const ir::IRValue keyBytes[] = {keyStorage.emitSize(u.codegen, keys)};
         ir::IRValue payloadStart = u.ir().gep(ir::Type(ir::Type::Int8), u.unit.argument(0), keyBytes);
         std::vector<SqlValue> values;
         ir::IRValue end = storage.loadPayloadWithKeys(u.codegen, keys, payloadStart, values);
         ASSERT_EQ(values.size(), tuple.size());
         ir::IRValue hash = Hash::hashValues(u.codegen, values, collators, Hash::HashMethod::Default).value;
         // The end pointer in the low 16 bits.
         ir::IRValue result = u.ir().bitXor(u.ir().shl(hash, u.ir().constInt64(16)), u.distance(u.unit.argument(0), end));
         // Both sides shift the hash left by 16, which drops its top 16 bits, and fill the freed
         // low bits with the end distance. The image size has to fit in those 16 bits.
         EXPECT_EQ(u.run(result, image.data(), nullptr), (expectedHash(tuple) << 16) ^ image.size());
      }
      // The keys alone as a sort compares them, their strings as stored: resolved against the tuple they are its
      // values.
      {
         Unit u;
         CompactStorage::StoredTuple stored = storage.storedKeys(u.codegen, u.unit.argument(0));
         std::vector<SqlValue> keys;
         // From the last key to the first, so that a key's place does not lean on reads of the keys before it.
         for (uint32_t key = sample.keyCount; key-- > 0;) keys.insert(keys.begin(), stored.read(key));
         // storedKeys leaves strings in their stored form, so each string key is resolved against
         // the start of the tuple before it is hashed. Replacing just the data keeps the key's
         // NULL indicator.
         for (SqlValue& key : keys)
            if (key.type.isDynamicString()) key.data = {&u.codegen, CompactStorage::resolveString(u.codegen, u.unit.argument(0), key.data.value)};
         const Tuple keyTuple(tuple.begin(), tuple.begin() + sample.keyCount);
         ir::IRValue hash = Hash::hashValues(u.codegen, keys, std::span(collators).first(keys.size()), Hash::HashMethod::Default).value;
         EXPECT_EQ(u.run(hash, image.data(), nullptr), expectedHash(keyTuple));
      }
      // NULLs where the condition holds, the stored values where it does not; a constant condition too.
      uint64_t nullsInTuple = 0;
      // Uses the bit order of nullMask. The first sample has its NULL at position 2, so the
      // expected mask is 4 with the condition false and 7, from (1 << 3) - 1, with it true.
      for (size_t i = 0; i < tuple.size(); ++i)
         if (tuple[i].isNull()) nullsInTuple |= uint64_t(1) << i;
      const uint64_t allNull = (uint64_t(1) << tuple.size()) - 1;
      for (int64_t condition : {0, 1}) {
         for (bool constant : {false, true}) {
            Unit u;
            // The condition is either known while the code is generated or read from the argument
            // at run time; both must give the same NULLs.
            ir::IRValue test = constant ? u.ir().constInt1(condition != 0) : u.ir().isNotZero(u.unit.argument(2));
            std::vector<SqlValue> values;
            // Columns declared without NULL need an indicator here as well: nullMask skips values
            // that lack one, and their bits would then be missing from the expected all-NULL mask.
            storage.loadValuesOrNull(u.codegen, u.unit.argument(0), values, test);
            ASSERT_EQ(values.size(), tuple.size());
            EXPECT_EQ(u.run(u.nullMask(values), image.data(), nullptr, condition), condition ? allNull : nullsInTuple)
               << "condition " << condition << (constant ? " constant" : "");
         }
      }
   }
}

// Stores each tuple in a hash key entry and loads it back within the same generated function, once
// as a whole and once key by key.
TEST(KeyedAttributesTest, HashKeyEntriesRoundTripEveryValueAndNull) {
   for (const SampleTuple& sample : sampleTuples) {
      SCOPED_TRACE(sample.name);
      Tuple tuple = sample.make();
      Stored stored(tuple, sample.keyCount);
      HashKeyLayout layout;
      layout.layout(stored.keys, stored.keyTypes, stored.payload);
      ASSERT_EQ(layout.attributes.size(), tuple.size());
      // The whole tuple is passed as keys, which gives one compact row that a single
      // CompactStorage over all types can load.
      std::vector<char> image = imageOf(tuple, static_cast<uint32_t>(tuple.size()));
      std::vector<Type> types;
      for (const auto& value : tuple) types.push_back(value.getType());
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      // An entry of garbage bytes: every NULL bit is written, whatever it held.
      std::vector<char> entry(layout.getLayout().getTupleSize() + 16, '\x7F');
      Unit u;
      std::vector<SqlValue> values = CompactStorage(types).load(u.codegen, u.unit.argument(0));
      // The store has to be emitted before the loads below, since they read the entry it fills.
      ir::IRValue storedEnd = layout.storeValues(u.codegen, u.unit.argument(1), values);
      std::vector<SqlValue> loaded;
      ir::IRValue loadedEnd = layout.loadValues(u.codegen, u.unit.argument(1), loaded);
      ASSERT_EQ(loaded.size(), tuple.size());
      ir::IRValue hash = Hash::hashValues(u.codegen, loaded, collators, Hash::HashMethod::Default).value;
      // The keys one by one, in key order.
      std::vector<SqlValue> keys;
      // loadKey takes the position of the key and not an attribute slot. The keys here are
      // distinct, so the two numbers coincide.
      for (uint32_t j = 0; j < layout.keyIndices.size(); ++j) keys.push_back(layout.loadKey(u.codegen, u.unit.argument(1), j));
      ir::IRValue keyHash = Hash::hashValues(u.codegen, keys, std::span(collators).first(keys.size()), Hash::HashMethod::Default).value;
      // The end distance of the store goes in the low 32 bits and that of the load in the high 32.
      // Both have to equal the layout's tuple size, which is fixed without looking at the values.
      ir::IRValue ends = u.ir().bitOr(u.distance(u.unit.argument(1), storedEnd), u.ir().shl(u.distance(u.unit.argument(1), loadedEnd), u.ir().constInt64(32)));
      uint64_t tupleSize = layout.getLayout().getTupleSize();
      // One returned word carries the hash of all values, the hash of the keys and the two ends,
      // combined by XOR; the expected side combines its own three parts in the same way.
      EXPECT_EQ(u.run(u.ir().bitXor(hash, u.ir().bitXor(keyHash, ends)), image.data(), entry.data()),
                expectedHash(tuple) ^ expectedHash(Tuple(tuple.begin(), tuple.begin() + sample.keyCount)) ^ (tupleSize | (tupleSize << 32)));
      // The sixteen bytes behind the entry must still hold their filler, so neither strings nor
      // NULL bits were written beyond the tuple size.
      EXPECT_EQ(std::vector<char>(entry.begin() + static_cast<std::ptrdiff_t>(tupleSize), entry.end()), std::vector<char>(16, '\x7F'));
   }
}

}
}
