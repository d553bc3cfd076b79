// Tests of the binary COPY scan's proxy: the entry's signature, the class types with their named
// fields, the consumer's signature, and generated code that launches the scan over a file and
// reads every row's values through the fields.
#include "cts/codegen/proxy/BinaryScanProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "rts/external/ExternalFormatSource.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::BinaryScan;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Renders the members as text, so that a failed comparison shows the type names.
std::vector<std::string> memberNames(const ir::Type& type) {
   std::vector<std::string> names;
   for (const ir::Type& member : type.getMembers()) names.push_back(member.toString());
   return names;
}

TEST(BinaryScanProxyTest, TheScanIsLaunchedWithTheSourceTheColumnsAndTheConsumer) {
   // The two lists describe the same ten parameters by position. Each pointer type, whatever it
   // points to, appears as PTR in the second list, while int32 and int1 keep their own IR types.
   const test::ProxyRow row{P::Cscan::object(), P::Cscan::binding(), "void",
                            {"norda::QueryResources*", "int8*", "norda::ThreadStateContainer*", "norda::ExternalFormatSource*", "int32",
                             "norda::Type*", "int1*", "int1", "int1", "int8*"},
                            {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}, {PTR, 0}, {PTR, 0}, {I1, 0}, {I1, 0}, {PTR, 0}}};
   test::expectProxyRow(row);
   values::ProxySignature consumer = P::Cscan::getCallbackSignature();
   EXPECT_EQ(consumer.result.toString(), "int1");
   ASSERT_EQ(consumer.count, 3u);
   EXPECT_EQ(consumer.arguments[0].toString(), "int8*");
   EXPECT_EQ(consumer.arguments[1].toString(), "int8*");
   // The last consumer parameter is a typed pointer to the scan, unlike the two int8* before it,
   // since the consumer reads the scan's fields through it.
   EXPECT_EQ(consumer.arguments[2], P::getType().pointerTo());
   EXPECT_EQ(P::Cscan::getCallbackSignature().arguments, consumer.arguments);
}

TEST(BinaryScanProxyTest, ClassTypesNameTheFieldsGeneratedCodeReads) {
   ir::Type column = P::Column::getType();
   EXPECT_STREQ(column.getClassName(), "norda::BinaryScan::Column");
   EXPECT_EQ(column.getSizeAndAlignment().size, 80u);
   EXPECT_EQ(column.getSizeAndAlignment().alignment, 3);
   // The int8 arrays fill the space between the named fields, and the sizes add up to the 80 bytes
   // checked above: 8 + 32 + 4 + 28 + 1 + 7. This puts length at byte 40 and null at byte 72.
   EXPECT_EQ(memberNames(column), (std::vector<std::string>{"int8*", "int8[32]", "int32", "int8[28]", "int1", "int8[7]"}));
   ir::Type scan = P::getType();
   EXPECT_STREQ(scan.getClassName(), "norda::BinaryScan");
   EXPECT_EQ(scan.getSizeAndAlignment().size, 96u);
   EXPECT_EQ(scan.getSizeAndAlignment().alignment, 3);
   ASSERT_EQ(scan.getMembers().size(), 5u);
   EXPECT_EQ(scan.getMembers()[1], column.pointerTo());
   // Again the members have to add up to the whole, here 24 + 8 + 57 + 1 + 6 = 96, with output at
   // byte 24 and logInvalidUTF8 at byte 89. A changed filler array would shift the fields behind
   // it.
   EXPECT_EQ(scan.getMembers()[0], ir::Type(ir::Type::Int8).arrayOf(24));
   EXPECT_EQ(scan.getMembers()[2], ir::Type(ir::Type::Int8).arrayOf(57));
   EXPECT_EQ(scan.getMembers()[3].toString(), "int1");
   EXPECT_EQ(scan.getMembers()[4], ir::Type(ir::Type::Int8).arrayOf(6));
   struct Field {
      proxy::NamedField field;
      const char* name;
      // The position in the member list with the filler arrays counted, which is why length is 2
      // and null is 4.
      uint32_t index;
   };
   const Field fields[] = {{P::Column::data, "data", 0}, {P::Column::length, "length", 2}, {P::Column::null, "null", 4},
                           {P::output, "output", 1},     {P::logInvalidUTF8, "logInvalidUTF8", 3}};
   for (const Field& f : fields) {
      EXPECT_EQ(f.field.name, f.name);
      EXPECT_EQ(f.field.index, f.index) << f.name;
   }
   ir::Type source = proxy::ExternalFormatSource::getType();
   EXPECT_STREQ(source.getClassName(), "norda::ExternalFormatSource");
   EXPECT_EQ(source.getSizeAndAlignment().size, 8u);
   EXPECT_EQ(source.getSizeAndAlignment().alignment, 3);
}

// f(resources, state, threads, source, types, requested, consumer) launches the scan of two columns in the
// engine's format. consumer(state, threadState, scan) adds, into the int64 words of state, the length of
// column 0 when it is not NULL, the integer of column 1, and the NULL count of column 0; word 3 takes the
// logging flag.
class GeneratedBinaryScan : public testing::Test {
   protected:
   // Emits the launching function and then its consumer into one unit, and compiles them together
   // once both are complete.
   GeneratedBinaryScan() {
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      auto constant = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
      // The arguments follow the order of the entry's signature. The constant 2 has to match the
      // number of elements in the types and requested arrays that the test passes in.
      P::Cscan::call(argument(0), argument(1), argument(2), argument(3), constant(unit.ir.constInt32(2)), argument(4), argument(5),
                     constant(unit.ir.constInt1(true)), constant(unit.ir.constInt1(false)), argument(6));
      unit.ir.retVoid();

      const std::vector<ir::ParameterInfo> consumerParameters{{"state", PTR, 0}, {"threadState", PTR, 0}, {"scan", PTR, 0}};
      consumer = unit.ir.defineFunction("consumer", I1, consumerParameters);
      // From here on instructions go into the consumer; the launching function was finished by the
      // return above.
      unit.ir.currentBlock = unit.ir.createBlock("entry", consumer);
      ir::Type scanType = P::getType(), columnType = P::Column::getType(), word(ir::Type::Int64);
      auto index = [&](int32_t i) { return unit.ir.constInt32(i); };
      // Loads one named member. The path first steps over whole elements of the type and then
      // selects the member, so element 1 of the column type starts 80 bytes behind the base.
      auto field = [&](const ir::Type& type, ir::IRValue base, int32_t element, const proxy::NamedField& named) {
         std::vector<ir::IRValue> path{index(element), index(static_cast<int32_t>(named.index))};
         return unit.ir.load(type, base, path, named.name);
      };
      // Arguments are taken by position in the function being built: 0 and 2 are now state and
      // scan, where in the launching function they were resources and threads.
      ir::IRValue state = unit.argument(0), scan = unit.argument(2);
      // The scan holds a pointer to its columns, so this has to be loaded before a column's fields
      // can be reached.
      ir::IRValue output = field(scanType, scan, 0, P::output);
      ir::IRValue null = field(columnType, output, 0, P::Column::null);
      ir::IRValue length = unit.ir.zext(field(columnType, output, 0, P::Column::length), I64);
      // Element 1 is the integer column. Its data field is a pointer to the value, hence the
      // second load below.
      ir::IRValue data = field(columnType, output, 1, P::Column::data);
      std::vector<ir::IRValue> first{unit.ir.constInt64(0)};
      // Sign extension keeps negative integers intact in the 64-bit sum, whereas the length above
      // is extended with zeros.
      ir::IRValue integer = unit.ir.sext(unit.ir.load(ir::Type(ir::Type::Int32), data, first), I64);
      // Loads word i of state, adds the value and stores it back, so the words collect totals over
      // the rows and have to be zero before the scan starts.
      auto addToWord = [&](int64_t i, ir::IRValue value) {
         std::vector<ir::IRValue> at{unit.ir.constInt64(i)};
         unit.ir.store(word, state, unit.ir.add(unit.ir.load(word, state, at), value), at);
      };
      // A NULL row adds 0, whatever its length field holds.
      addToWord(0, unit.ir.select(null, unit.ir.constInt64(0), length));
      addToWord(1, integer);
      addToWord(2, unit.ir.zext(null, I64));
      // The flag is stored and not added, so the word stays 1 however many rows are read.
      std::vector<ir::IRValue> flagWord{unit.ir.constInt64(3)};
      unit.ir.store(word, state, unit.ir.zext(field(scanType, scan, 0, P::logInvalidUTF8), I64), flagWord);
      unit.ir.ret(unit.ir.constInt1(true));
      backend.compile(unit.ir, {unit.function, consumer}, nullptr);
   }

   ir::test::UnitBuilder unit{{{"resources", PTR, 0}, {"state", PTR, 0}, {"threads", PTR, 0}, {"source", PTR, 0}, {"types", PTR, 0},
                               {"requested", PTR, 0}, {"consumer", PTR, 0}},
                              true, ir::Type::Void};
   // Bound to the unit's IR, so unit has to be declared before it.
   CodeGen codegen{unit.ir};
   ir::IRFunction consumer;
   VMBackend backend{Backend::nullResolver};
   norda::test::QueryEnvironment environment;
   // Built from the environment's transaction, so it has to come after environment and is
   // destroyed before it.
   norda::test::LargeQueryResources resources{environment.transaction};
};

// Writes the lowest byte first: 10 becomes the bytes 0a 00 00 00.
std::string littleEndian32(uint32_t value) {
   std::string bytes;
   for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}

TEST_F(GeneratedBinaryScan, GeneratedCodeReadsEveryRowThroughTheNamedFields) {
   // Three rows. The nullable text starts with a NULL marker byte, followed by length and
   // characters only when the marker is 0; the integer is not nullable and has no marker. The
   // second row is therefore just 01 and the integer 20. The zero marker needs the explicit length
   // 1, since a plain literal would end at it.
   std::string rows = std::string("\0", 1) + littleEndian32(3) + "abc" + littleEndian32(10) + "\x01" + littleEndian32(20) +
                      std::string("\0", 1) + littleEndian32(5) + "hello" + littleEndian32(12);
   // The explicit length keeps the zero bytes of the header, which would otherwise end the string
   // after its first letters.
   norda::test::TemporaryFile file(std::string("NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19) + rows);
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   // The nullability given here has to agree with the rows above: only the first column carries a
   // marker byte.
   const Type types[] = {Type(TypeTag::Varchar, true), Type(TypeTag::Integer, false)};
   const bool requested[] = {true, true};
   int64_t state[4] = {0, 0, 0, 0};
   test::runOnVMThread([&] {
      QueryResources* queryResources = &resources;
      // The compiled consumer is handed over as an ordinary pointer argument, the last one of the
      // launching function.
      LambdaHolder* consumerLambda = backend.getFunction(consumer).getHolder();
      // The casts give each argument the pointer type that the call is instantiated with. The
      // thread state may be null here because the generated consumer does not read it.
      test::callLambda<uint8_t>(backend, unit.function, queryResources, static_cast<void*>(state),
                                static_cast<norda::ThreadStateContainer*>(nullptr), static_cast<norda::ExternalFormatSource*>(&source),
                                &types[0], &requested[0], consumerLambda);
   });
   // The lengths 3 and 5 give 8, the integers 10 + 20 + 12 give 42, and the second row is the one
   // NULL. Its integer still counts, so a NULL in one column must not disturb the reading of the
   // next.
   EXPECT_EQ(state[0], 8);
   EXPECT_EQ(state[1], 42);
   EXPECT_EQ(state[2], 1);
   EXPECT_EQ(state[3], 1);
}

}
}
