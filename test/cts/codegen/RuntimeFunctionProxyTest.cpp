// Proxies of run-time functions of every signature class: signatures, parameter kinds, binding,
// declaration and call emission.
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "infra/osdep/ExportedSymbols.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Run-time functions as generated code calls them: one of every signature class. The test
// program exports them as the server does.
namespace norda::prooftest {

// The underlying types matter, not the enumerators: a bool enumeration is expected as an unsigned
// int1, an int16_t one as a signed int16.
enum class Flag : bool { Off, On };
enum class Color : int16_t { Red = -1, Green = 1 };

// The tests below bind, declare and emit calls of these functions but do not execute the emitted
// code. The bodies still differ for a reason: a linker may fold functions of identical code into
// one entry point, and binding refuses two different declarations at one address.
class ProxyTarget {
   public:
   static bool isPositive(int64_t value) { return value > 0; }
   static char negateChar(char value) { return static_cast<char>(-value); }
   static unsigned char complementByte(unsigned char value) { return static_cast<unsigned char>(~value); }
   static short halve(short value) { return static_cast<short>(value / 2); }
   static unsigned short twice(unsigned short value) { return static_cast<unsigned short>(value * 2); }
   static int sum(int a, int b) { return a + b; }
   // strnlen reads at most limit bytes, so the text needs no terminating zero within them.
   static unsigned length(const char* text, unsigned limit) { return static_cast<unsigned>(strnlen(text, limit)); }
   static unsigned long long mix(unsigned long long a, long long b) { return a ^ static_cast<unsigned long long>(b); }
   static double scale(double value, double factor) { return value * factor; }
   static data128_t swapHalves(data128_t value) { return {value.high, value.low}; }
   static RuntimeString firstByte(RuntimeString value) { return RuntimeString(value.data(), value.length() ? 1 : 0); }
   static void* identity(void* pointer) { return pointer; }
   static void nothing() {}
   static void setFlag(bool& flag, const bool* source) { flag = *source; }
   static uint32_t tagOf(const Type& type) { return static_cast<uint32_t>(type.getTag()); }
   // Adding 10 before the conversion keeps a negative colour from wrapping: On and Red give 1000 +
   // (-1 + 10) = 1009.
   static void fill(unsigned long long* target, Flag flag, Color color) {
      *target = (flag == Flag::On ? 1000u : 0u) + static_cast<unsigned long long>(static_cast<int16_t>(color) + 10);
   }
   static void callBack(void (*callback)(void*), void* context) { callback(context); }

   int64_t add(int64_t amount) { return total += amount; }
   int64_t get() const { return total; }
   data128_t pair(int64_t high) const { return {static_cast<uint64_t>(total), static_cast<uint64_t>(high)}; }
   // The virtual destructor adds a table pointer in front of total, which makes the object 8 + 8 =
   // 16 bytes, the size the class descriptor of the proxy states.
   virtual ~ProxyTarget() = default;
   // A pointer to a virtual member selects an entry of the object's table instead of one piece of
   // code, so there is no single address to bind. The refusal test relies on this.
   virtual int64_t overridable() { return 1; }

   int64_t total = 0;
};

}

namespace norda::codegen::proxy {

// One proxy for each function of the class, plus a second one for sum. Each carries the flags that
// its declaration in a program has to show.
struct ProxyTarget {
   static ir::Type getType() {
      // Size 16, alignment 2^3 and one opaque member of 16 bytes: generated code passes pointers
      // to the object but selects no field of it. A change of the class's data members has to be
      // repeated here by hand. Both statics last as long as the program, so types handed out stay
      // valid.
      static const ir::ClassDescriptor descriptor{"norda::prooftest::ProxyTarget", 16, 3, {ir::Type(ir::Type::Int8).arrayOf(16)}};
      static const ir::Type type = ir::Type::classOf(descriptor);
      return type;
   }
   using T = prooftest::ProxyTarget;
   NORDA_RUNTIME_FUNCTION_PROXY(CisPositive, &T::isPositive, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CnegateChar, &T::negateChar, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CcomplementByte, &T::complementByte, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Chalve, &T::halve, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Ctwice, &T::twice, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Csum, &T::sum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Clength, &T::length, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cmix, &T::mix, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cscale, &T::scale, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CswapHalves, &T::swapHalves, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfirstByte, &T::firstByte, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cidentity, &T::identity, 0);
   // The flag is chosen to be seen in the declaration, where the table expects the value 1. The
   // function itself is not run.
   NORDA_RUNTIME_FUNCTION_PROXY(Cnothing, &T::nothing, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetFlag, &T::setFlag, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtagOf, &T::tagOf, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfill, &T::fill, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcallBack, &T::callBack, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cadd, &T::add, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cget, &T::get, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cpair, &T::pair, 0);
   // A second proxy of the function of Csum.
   NORDA_RUNTIME_FUNCTION_PROXY(CsumAgain, &T::sum, 0);
   // Binding this proxy throws, so it is left out of the start-up list, where one refusal would
   // end the program before any test.
   NORDA_RUNTIME_FUNCTION_PROXY(Coverridable, &T::overridable, 0);
};

// Leads from the C++ class to its proxy, which supplies the class type for pointers in signatures;
// the object pointer of add prints as norda::prooftest::ProxyTarget*. The specialization has to be
// declared before anything instantiates the general template for this class.
template <>
struct ProxyClassOf<prooftest::ProxyTarget> {
   using type = proxy::ProxyTarget;
};

}

namespace {

using namespace norda;
using namespace norda::codegen;
using P = codegen::proxy::ProxyTarget;

// The unnamed namespace gives the function internal linkage. It has a valid address but no symbol
// that the program exports, which is the case the refusal tests need.
int64_t hiddenFunction(int64_t value) {
   return value + 1;
}
struct HiddenProxy {
   NORDA_RUNTIME_FUNCTION_PROXY(Chidden, &hiddenFunction, 0);
};

// The exportable proxies of this program, bound at start-up as a proxy unit binds its own.
const proxy::RuntimeFunctionUnitBinding startupBinding{
   &P::CisPositive::binding, &P::CnegateChar::binding, &P::CcomplementByte::binding, &P::Chalve::binding,
   &P::Ctwice::binding,      &P::Csum::binding,        &P::Clength::binding,         &P::Cmix::binding,
   &P::Cscale::binding,      &P::CswapHalves::binding, &P::CfirstByte::binding,      &P::Cidentity::binding,
   &P::Cnothing::binding,    &P::CsetFlag::binding,    &P::CtagOf::binding,          &P::Cfill::binding,
   &P::CcallBack::binding,   &P::Cadd::binding,        &P::Cget::binding,            &P::Cpair::binding,
   &P::CsumAgain::binding};

std::string demangle(const std::string& symbol) {
   int status = 0;
   // __cxa_demangle returns memory from malloc, hence std::free as the deleter and not delete.
   std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
   // On failure the pointer is null, so the text is not read. The empty string then fails the
   // comparison with the expected name instead of crashing the test.
   return status == 0 ? std::string(text.get()) : std::string();
}

// One expected row: what the proxy should derive from the C++ declaration, written out by hand so
// that the check does not repeat the derivation it tests.
struct SignatureCase {
   const values::ProxyMethod& proxy;
   // A pointer to the function and not its result, so that binding is called inside the test,
   // under the trace that names the case.
   const proxy::BoundRuntimeFunction& (*binding)();
   const void* function;
   // The demangled symbol.
   std::string demangled;
   std::string result;
   std::vector<std::string> arguments;
   // Kind and sign of every parameter.
   std::vector<std::pair<uint8_t, uint8_t>> parameters;
   // 1 for add, get and pair, whose first argument is the object, and 0 for the static functions.
   uint8_t isMember;
   // 1 only for signed integers. Unsigned integers, bool, float64, data128, pointers and void are
   // expected with 0.
   uint8_t resultSigned;
   uint32_t attributes;
};

// The auto parameter takes a pointer to any static function. A pointer to a member function cannot
// be converted like this, so the rows of members use entryPointOf instead.
const void* address(auto function) {
   return reinterpret_cast<const void*>(function);
}

std::vector<SignatureCase> signatureCases() {
   using T = prooftest::ProxyTarget;
   constexpr uint8_t I1 = ir::Type::Int1, I8 = ir::Type::Int8, I16 = ir::Type::Int16, I32 = ir::Type::Int32,
                     I64 = ir::Type::Int64, F64 = ir::Type::Float64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;
   const std::string c = "norda::prooftest::ProxyTarget::";
   // The last three numbers of a row are isMember, resultSigned and attributes, where 4 is Pure, 2
   // is ReadOnly and 1 is NoReturn. The demangled names show what the platform's types really are:
   // int64_t appears as long, while long long keeps its own name although both become int64.
   // References and pointers share the kind Ptr.
   return {
      {P::CisPositive::object(), &P::CisPositive::binding, address(&T::isPositive), c + "isPositive(long)", "int1", {"int64"}, {{I64, 1}}, 0, 0, 4},
      {P::CnegateChar::object(), &P::CnegateChar::binding, address(&T::negateChar), c + "negateChar(char)", "int8", {"int8"}, {{I8, 1}}, 0, 1, 4},
      {P::CcomplementByte::object(), &P::CcomplementByte::binding, address(&T::complementByte), c + "complementByte(unsigned char)", "int8", {"int8"}, {{I8, 0}}, 0, 0, 0},
      {P::Chalve::object(), &P::Chalve::binding, address(&T::halve), c + "halve(short)", "int16", {"int16"}, {{I16, 1}}, 0, 1, 0},
      {P::Ctwice::object(), &P::Ctwice::binding, address(&T::twice), c + "twice(unsigned short)", "int16", {"int16"}, {{I16, 0}}, 0, 0, 0},
      {P::Csum::object(), &P::Csum::binding, address(&T::sum), c + "sum(int, int)", "int32", {"int32", "int32"}, {{I32, 1}, {I32, 1}}, 0, 1, 0},
      {P::Clength::object(), &P::Clength::binding, address(&T::length), c + "length(char const*, unsigned int)", "int32", {"int8*", "int32"}, {{PTR, 0}, {I32, 0}}, 0, 0, 2},
      {P::Cmix::object(), &P::Cmix::binding, address(&T::mix), c + "mix(unsigned long long, long long)", "int64", {"int64", "int64"}, {{I64, 0}, {I64, 1}}, 0, 0, 0},
      {P::Cscale::object(), &P::Cscale::binding, address(&T::scale), c + "scale(double, double)", "float64", {"float64", "float64"}, {{F64, 0}, {F64, 0}}, 0, 0, 0},
      {P::CswapHalves::object(), &P::CswapHalves::binding, address(&T::swapHalves), c + "swapHalves(norda::data128_t)", "data128", {"data128"}, {{D128, 0}}, 0, 0, 0},
      {P::CfirstByte::object(), &P::CfirstByte::binding, address(&T::firstByte), c + "firstByte(norda::RuntimeString)", "data128", {"data128"}, {{D128, 0}}, 0, 0, 0},
      {P::Cidentity::object(), &P::Cidentity::binding, address(&T::identity), c + "identity(void*)", "int8*", {"int8*"}, {{PTR, 0}}, 0, 0, 0},
      {P::Cnothing::object(), &P::Cnothing::binding, address(&T::nothing), c + "nothing()", "void", {}, {}, 0, 0, 1},
      {P::CsetFlag::object(), &P::CsetFlag::binding, address(&T::setFlag), c + "setFlag(bool&, bool const*)", "void", {"int1*", "int1*"}, {{PTR, 0}, {PTR, 0}}, 0, 0, 0},
      {P::CtagOf::object(), &P::CtagOf::binding, address(&T::tagOf), c + "tagOf(norda::Type const&)", "int32", {"norda::Type*"}, {{PTR, 0}}, 0, 0, 0},
      {P::Cfill::object(), &P::Cfill::binding, address(&T::fill), c + "fill(unsigned long long*, norda::prooftest::Flag, norda::prooftest::Color)", "void",
       {"int64*", "int1", "int16"}, {{PTR, 0}, {I1, 0}, {I16, 1}}, 0, 0, 0},
      {P::CcallBack::object(), &P::CcallBack::binding, address(&T::callBack), c + "callBack(void (*)(void*), void*)", "void", {"int8*", "int8*"}, {{PTR, 0}, {PTR, 0}}, 0, 0, 0},
      {P::Cadd::object(), &P::Cadd::binding, proxy::detail::entryPointOf<&T::add>(), c + "add(long)", "int64", {"norda::prooftest::ProxyTarget*", "int64"}, {{PTR, 0}, {I64, 1}}, 1, 1, 0},
      {P::Cget::object(), &P::Cget::binding, proxy::detail::entryPointOf<&T::get>(), c + "get() const", "int64", {"norda::prooftest::ProxyTarget*"}, {{PTR, 0}}, 1, 1, 2},
      {P::Cpair::object(), &P::Cpair::binding, proxy::detail::entryPointOf<&T::pair>(), c + "pair(long) const", "data128", {"norda::prooftest::ProxyTarget*", "int64"}, {{PTR, 0}, {I64, 1}}, 1, 0, 0},
   };
}

TEST(RuntimeFunctionProxyTest, SignaturesParametersAndSymbolsFollowTheCppDeclaration) {
   for (const SignatureCase& c : signatureCases()) {
      SCOPED_TRACE(c.demangled);
      values::ProxySignature signature = c.proxy.getSignature();
      EXPECT_EQ(signature.result.toString(), c.result);
      // The count has to match before the loop, which indexes the signature by the expected
      // arguments.
      ASSERT_EQ(signature.count, c.arguments.size());
      for (size_t i = 0; i < c.arguments.size(); ++i) EXPECT_EQ(signature.arguments[i].toString(), c.arguments[i]) << i;

      const proxy::BoundRuntimeFunction& bound = c.binding();
      // A null expected address would let the later comparisons succeed for a function that was
      // found nowhere.
      ASSERT_NE(c.function, nullptr);
      EXPECT_EQ(bound.address, c.function);
      EXPECT_EQ(demangle(bound.symbol), c.demangled);
      // The way back: looking up the bound symbol among the exports has to lead to the address the
      // binding started from.
      EXPECT_EQ(findExportedSymbol(bound.symbol.c_str()), c.function);

      // A fresh unit for each case, so the declaration examined is the one this proxy has just
      // made.
      ir::test::UnitBuilder unit;
      CodeGen codegen(unit.ir);
      ir::IRFunction id = c.proxy.declare(codegen);
      const ir::FunctionInfo& info = unit.ir.function(id);
      EXPECT_EQ(info.name, bound.symbol);
      EXPECT_EQ(info.resultPointerIndex, c.isMember);
      // A pointer result is declared as plain Ptr whatever it points to, such as the int8* of
      // identity. The braces give both branches the type uint8_t without narrowing.
      EXPECT_EQ(info.resultKind, signature.result.isPointer() ? uint8_t{ir::Type::Ptr} : uint8_t{signature.result.getKind()});
      EXPECT_EQ(info.resultSigned, c.resultSigned);
      EXPECT_EQ(info.nativeAddress, c.function);
      EXPECT_EQ(info.flags, c.attributes);
      // Members count their object pointer as a parameter: add(long) has two, {Ptr, 0} and {Int64,
      // 1}.
      ASSERT_EQ(info.parameters.size(), c.parameters.size());
      for (size_t i = 0; i < c.parameters.size(); ++i) {
         EXPECT_TRUE(info.parameters[i].name.empty());
         EXPECT_EQ(info.parameters[i].kind, c.parameters[i].first) << i;
         EXPECT_EQ(info.parameters[i].isSigned, c.parameters[i].second) << i;
      }
   }
}

TEST(RuntimeFunctionProxyTest, AFunctionWithoutArgumentsHasAnEmptyListAndIsCalledWithTheCodeGen) {
   EXPECT_EQ(P::Cnothing::signature().count, 0u);
   EXPECT_TRUE(P::Cnothing::parameters().empty());
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   // Other proxies find the CodeGen in their argument values. With no argument to take it from,
   // the call gets it directly.
   values::RawValue result = P::Cnothing::call(codegen);
   EXPECT_EQ(result.codegen, &codegen);
   ir::RecordView call = unit.ir.record(result.value);
   EXPECT_EQ(call.opcode(), ir::Opcode::Call);
   EXPECT_EQ(call.argumentCount(), 0u);
   // The call names a function id of the program; the id has to lead to the declaration with the
   // address of nothing.
   EXPECT_EQ(unit.ir.function(call.function()).nativeAddress, address(&prooftest::ProxyTarget::nothing));
}

TEST(RuntimeFunctionProxyTest, CallPassesTheValuesInOrderAndDeclaresOncePerProgram) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   values::RawValue x{&codegen, unit.argument(0)};
   values::RawValue y{&codegen, unit.argument(1)};
   ir::IRValue first = P::Cmix::call(x, y).value;
   // The same two values swapped. If call sorted or reused its arguments, the second record would
   // equal the first.
   ir::IRValue second = P::Cmix::call(y, x).value;
   ir::RecordView a = unit.ir.record(first);
   ir::RecordView b = unit.ir.record(second);
   // Two calls, one function id: the second call found the declaration made by the first.
   EXPECT_EQ(a.function(), b.function());
   ASSERT_EQ(a.argumentCount(), 2u);
   EXPECT_EQ(a.argument(0), x.value);
   EXPECT_EQ(a.argument(1), y.value);
   EXPECT_EQ(b.argument(0), y.value);
   EXPECT_EQ(unit.ir.kindOf(first), ir::Type::Int64);
   // The unit's own function is id 1; the run-time function is declared once beside it.
   EXPECT_EQ(unit.ir.functions.size(), 2u);
}

TEST(RuntimeFunctionProxyTest, DeclarationsAreKeyedByEntryPointPerProgram) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   ir::IRFunction sum = P::Csum::object().declare(codegen);
   EXPECT_EQ(P::Csum::object().declare(codegen), sum);
   // Another proxy of the same function shares the declaration.
   EXPECT_EQ(P::CsumAgain::object().declare(codegen), sum);
   // A function at another address gets a declaration of its own.
   EXPECT_NE(P::Cscale::object().declare(codegen), sum);

   // Ids belong to a program. The first program already holds its own function, sum and scale;
   // this one is empty, so scale gets id 1 here. An id remembered across programs would show as a
   // different number.
   ir::IRCodegen fresh(false);
   CodeGen freshCodegen(fresh);
   EXPECT_EQ(P::Cscale::object().declare(freshCodegen), ir::IRFunction{1});
   EXPECT_EQ(fresh.function(ir::IRFunction{1}).nativeAddress, address(&prooftest::ProxyTarget::scale));
}

TEST(RuntimeFunctionProxyTest, StaticsAreBuiltOnceAndShared) {
   EXPECT_EQ(P::Cmix::signature().arguments, P::Cmix::signature().arguments);
   // Comparing addresses and not contents shows that the second call returned the same storage,
   // not an equal copy.
   EXPECT_EQ(P::Cmix::parameters().data(), P::Cmix::parameters().data());
   EXPECT_EQ(&P::Cmix::binding(), &P::Cmix::binding());
   EXPECT_EQ(&P::Cmix::object(), &P::Cmix::object());
}

TEST(RuntimeFunctionProxyTest, ClassTypesAreSharedAndDescribeTheirClass) {
   ir::Type type = proxy::Type::getType();
   ir::Type copy = type;
   EXPECT_EQ(type, proxy::Type::getType());
   EXPECT_EQ(copy, type);
   EXPECT_EQ(type.getKind(), ir::Type::Class);
   EXPECT_STREQ(type.getClassName(), "norda::Type");
   ir::SizeAndAlignment layout = type.getSizeAndAlignment();
   EXPECT_EQ(layout.size, 8u);
   // An exponent again: 2^2 = 4 bytes.
   EXPECT_EQ(layout.alignment, 2u);
   // The parameter is declared as const Type&. In a signature a reference becomes a pointer to the
   // class type.
   EXPECT_EQ(P::CtagOf::signature().arguments[0], type.pointerTo());
}

TEST(RuntimeFunctionProxyTest, FunctionsWithoutAnExportedEntryPointAreRefusedWithTheirName) {
   struct Case {
      const proxy::BoundRuntimeFunction& (*binding)();
      std::string text;
   };
   // The message spells the function as the proxy macro was given it, without the ampersand. That
   // is why the second text says T::overridable, with the local alias, and not the qualified name.
   for (const Case& c : {Case{&HiddenProxy::Chidden::binding, "run-time function hiddenFunction cannot be bound: the program does not export it"},
                         Case{&P::Coverridable::binding, "run-time function T::overridable cannot be bound: it has no single entry point"}}) {
      try {
         c.binding();
         // Reached only if binding returned instead of throwing.
         ADD_FAILURE() << c.text;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("XX000"));
         EXPECT_EQ(std::string(error.message.original()), c.text);
      }
      // Nothing was bound: the next use tries again and fails again.
      EXPECT_THROW(c.binding(), RuntimeException);
   }
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   EXPECT_THROW(HiddenProxy::Chidden::object().declare(codegen), RuntimeException);
   // The refusal comes before the program is changed: the unit still holds just its own function.
   EXPECT_EQ(unit.ir.functions.size(), 1u);
}

// Functions the linker folded into one entry point must not share one declaration of other parameters.
TEST(RuntimeFunctionProxyTest, FunctionsDeclaredOtherwiseAtOneEntryPointAreRefused) {
   // Binding sum first records how its entry point is declared: no member, signed int32 result,
   // two signed int32 parameters. The shapes below are judged against that.
   const proxy::BoundRuntimeFunction& sum = P::Csum::binding();
   const ir::ParameterInfo twoInts[] = {{{}, ir::Type::Int32, 1}, {{}, ir::Type::Int32, 1}};
   const ir::ParameterInfo oneInt[] = {{{}, ir::Type::Int32, 1}};
   const ir::ParameterInfo twoUnsigned[] = {{{}, ir::Type::Int32, 0}, {{}, ir::Type::Int32, 0}};
   struct Case {
      const char* name;
      proxy::DeclarationShape shape;
   };
   // Each shape differs from that of sum in exactly one property, so a refusal shows that this
   // property is compared.
   const Case refused[] = {
      {"fewer parameters", {false, ir::Type::Int32, 1, oneInt}},
      {"unsigned parameters", {false, ir::Type::Int32, 1, twoUnsigned}},
      {"another result", {false, ir::Type::Int64, 1, twoInts}},
      {"an unsigned result", {false, ir::Type::Int32, 0, twoInts}},
      {"a member", {true, ir::Type::Int32, 1, twoInts}},
   };
   for (const Case& c : refused) {
      SCOPED_TRACE(c.name);
      try {
         // Passing the address of sum under another name stands in for a linker that folded two
         // functions into one.
         proxy::bindRuntimeFunction("&folded", sum.address, c.shape);
         ADD_FAILURE() << "bound";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("XX000"));
         EXPECT_EQ(std::string(error.message.original()),
                   "run-time function folded cannot be bound: its entry point is also that of T::sum, declared otherwise");
      }
   }
   // Another proxy of the same function declares it alike.
   EXPECT_EQ(proxy::bindRuntimeFunction("&T::sum", sum.address, {false, ir::Type::Int32, 1, twoInts}).symbol, sum.symbol);
}

TEST(RuntimeFunctionProxyDeathTest, AUnitWithAnUnboundFunctionStopsTheStartUp) {
   // In this style the child process runs the test program again from its start instead of
   // continuing a fork, so threads of the parent do not disturb it. The start-up binding above
   // therefore succeeds in the child too before the statement runs.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Csum can be bound, so the exit is due to the hidden function. The text is matched against
   // what the child wrote to its standard error stream.
   EXPECT_EXIT(proxy::RuntimeFunctionUnitBinding({&P::Csum::binding, &HiddenProxy::Chidden::binding}), testing::ExitedWithCode(EXIT_FAILURE),
               "run-time function hiddenFunction cannot be bound");
}

}
