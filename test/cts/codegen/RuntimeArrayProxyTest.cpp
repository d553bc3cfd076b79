// Tests of the array view's proxies: signatures, the class type with its named fields, and generated code
// that decodes an array in a stack slot and reads the fields.
#include "cts/codegen/proxy/RuntimeArrayProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::RuntimeArray;
constexpr uint8_t D128 = ir::Type::Data128, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// The trailing 1 in the second row marks dump as a member function, so its object pointer is the
// implicit first argument. Cinit takes the same pointer as an ordinary first parameter.
TEST(RuntimeArrayProxyTest, InitIsStaticAndDumpAMember) {
   const test::ProxyRow rows[] = {
      {P::Cinit::object(), P::Cinit::binding(), "void", {"norda::RuntimeArray*", "data128", "norda::Type*"}, {{PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::Cdump::object(), P::Cdump::binding(), "void", {"norda::RuntimeArray*"}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(RuntimeArrayProxyTest, NamedFieldsSelectTheMembersGeneratedCodeReads) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::RuntimeArray");
   // The alignment is a power of two given by its exponent: 3 stands for 8 bytes.
   EXPECT_EQ(type.getSizeAndAlignment().size, 96u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   std::vector<std::string> members;
   for (const ir::Type& member : type.getMembers()) members.push_back(member.toString());
   // The nine members fill the 96 bytes without a gap: 24 + 16 + 7 * 8. The int8 arrays at indices
   // 0, 2 and 5 have no named field below, but they hold their place so that the indices after
   // them stay right.
   EXPECT_EQ(members, (std::vector<std::string>{"int8[24]", "data128", "int8[8]", "int64", "int8*", "int8[8]", "int8*",
                                                "int8*", "int8*"}));
   struct Field {
      proxy::NamedField field;
      const char* name;
      uint32_t index;
   };
   const Field fields[] = {{P::array, "array", 1},       {P::numElements, "numElements", 3}, {P::data, "data", 4},
                           {P::elements, "elements", 6}, {P::nulls, "nulls", 7},             {P::strings, "strings", 8}};
   for (const Field& f : fields) {
      EXPECT_EQ(f.field.name, f.name);
      EXPECT_EQ(f.field.index, f.index) << f.name;
   }
}

TEST(RuntimeArrayProxyTest, GeneratedCodeDecodesAnArrayInAStackSlot) {
   // f(array, elementType) = numElements * 1000 + the last element, read through the view's fields.
   ir::test::UnitBuilder unit({{"array", D128, 0}, {"elementType", PTR, 0}}, true, I64);
   CodeGen codegen(unit.ir);
   ir::Type view = P::getType();
   ir::IRValue layout = unit.ir.createAlloca(view, "arrayLayout");
   // The call fills the slot, so it has to be emitted before the loads of the fields.
   P::Cinit::call(values::RawValue{&codegen, layout}, values::RawValue{&codegen, unit.argument(0)},
                  values::RawValue{&codegen, unit.argument(1)});
   auto field = [&](const proxy::NamedField& named) {
      // The leading 0 stays at the view the pointer addresses; the second index selects the
      // member.
      std::vector<ir::IRValue> path{unit.ir.constInt32(0), unit.ir.constInt32(static_cast<int32_t>(named.index))};
      return unit.ir.load(view, layout, path, named.name);
   };
   ir::IRValue count = field(P::numElements);
   ir::IRValue elements = field(P::elements);
   // Index of the last element, 2 - 1 = 1 here. The generated function needs an array of at least
   // one element.
   std::vector<ir::IRValue> last{unit.ir.sub(count, unit.ir.constInt64(1))};
   // The sign has to survive the widening: -8 is 0xfff8 in 16 bits, and zero extension would make
   // it 65528.
   ir::IRValue element = unit.ir.sext(unit.ir.load(ir::Type(ir::Type::Int16), elements, last), I64);
   unit.ir.ret(unit.ir.add(unit.ir.mul(count, unit.ir.constInt64(1000)), element));
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);

   // The smallint array {7, -8}.
   std::string bytes(12, '\0');
   uint32_t header[3] = {1, 1, 2};
   std::memcpy(bytes.data(), header, sizeof header);
   int16_t values[2] = {7, -8};
   bytes.append(reinterpret_cast<const char*>(values), sizeof values);
   bytes.push_back('\0');
   // The text is 12 header bytes, 4 bytes of elements and a closing zero, 17 in all. That is more
   // than a 16-byte string holds itself, so bytes has to outlive the run.
   RuntimeString array = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
   Type elementType(TypeTag::SmallInt, false);
   int64_t result = 0;
   test::runOnVMThread([&] { result = test::callLambda<int64_t>(backend, unit.function, array, &elementType); });
   // Two elements give 2 * 1000, and the last one adds -8: 1992.
   EXPECT_EQ(result, 2000 - 8);
}

}
}
