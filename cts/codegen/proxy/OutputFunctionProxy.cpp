// The output functions the types' logic names, each with its proxy, bound at start-up.
#include "cts/codegen/proxy/OutputFunctionProxy.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayValueOutput.hpp"
#include "rts/runtime/datetime/BoolDateRuntime.hpp"
#include "rts/runtime/bytea/ByteaValueForms.hpp"
#include "rts/runtime/geography/GeographyValueForms.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "rts/runtime/value/VectorRuntime.hpp"
#include "ir/IRCodegen.hpp"

#include <cstring>

namespace norda::codegen::proxy {

namespace {

// Proxies private to this unit; other code reaches them only through the pointer that
// findOutputFunction returns. A new output function takes three edits that must stay in step: its
// proxy here, its row in entries and its binding in startupBinding. Without the row in entries,
// the lookup throws as soon as a type's logic names the function.
struct OutputFunctions {
   using B = norda::BoolDateRuntime;
   using N = norda::NumericRuntime;
   using S = norda::StringRuntime;
   using T = norda::DateTimeIO;
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBool, &B::outputBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryBool, &B::outputPGBinaryBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputDate, &B::outputDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryDate, &B::outputPGBinaryDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputInteger, &N::outputInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryInteger, &N::outputPGBinaryInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryInteger, &N::outputBinaryInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryBigInt, &N::outputBinaryBigInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputNumeric, &N::outputNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryNumeric, &N::outputPGBinaryNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputDouble, &N::outputDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryDouble, &N::outputPGBinaryDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputString, &S::outputString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputTime, &T::outputTime, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryTime, &T::outputPGBinaryTime, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputTimestamp, &T::outputTimestamp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryTimestamp, &T::outputPGBinaryTimestamp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputInterval, &T::outputInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryInterval, &T::outputPGBinaryInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryInterval, &T::outputBinaryInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputChar1, &S::outputChar1, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputOid, &norda::OidRuntime::outputOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryOid, &norda::OidRuntime::outputPGBinaryOid, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputVector, &norda::VectorRuntime::writeText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryVector, &norda::VectorRuntime::writePGBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputArray, &norda::arrayvalueoutput::outputText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryArray, &norda::arrayvalueoutput::outputPGBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBytea, &norda::byteavalueforms::outputText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryBytea, &norda::byteavalueforms::outputPGBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputUUID, &norda::UUIDRuntime::outputUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryUUID, &norda::UUIDRuntime::outputPGBinaryUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputEnum, &norda::OidRuntime::outputEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryEnum, &norda::OidRuntime::outputPGBinaryEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputStruct, &norda::StructRuntime::outputStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryStruct, &norda::StructRuntime::outputPGBinaryStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputAclItem, &norda::AclRuntime::writeText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryAclItem, &norda::AclRuntime::writePGBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinarySmallInt, &N::outputBinarySmallInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryUUID, &norda::UUIDRuntime::outputBinaryUUID, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryAclItem, &norda::AclRuntime::writeBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryEnum, &norda::OidRuntime::outputBinaryEnum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryStruct, &norda::StructRuntime::outputBinaryStruct, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryVector, &norda::VectorRuntime::writeBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryArray, &norda::arrayvalueoutput::outputBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputGeography, &norda::geographyvalueforms::outputText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryGeography, &norda::geographyvalueforms::outputPGBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryGeography, &norda::geographyvalueforms::outputBinary, 0);
};

using O = OutputFunctions;

// A proxy with its binding, whose address is the function's.
struct Entry {
   // Held as a function and called at lookup time, so building the table reads no bound address.
   const BoundRuntimeFunction& (*binding)();
   // Not owned. findOutputFunction hands this pointer to its callers, so the proxy object has to
   // outlive their use of it.
   const values::ProxyMethod* proxy;
};

// Takes both members from the same proxy type, so a row can't pair one function's address with
// another function's proxy.
template <class P>
Entry entry() {
   // The two halves are evaluated at different times: binding is only named here, while object()
   // is called at once, when the table is initialised.
   return {&P::binding, &P::object()};
}

// Searched from front to back by function address, so the order of the rows carries no meaning; if
// two rows had the same address, the earlier one would win. For example, when a type's logic names
// BoolDateRuntime::outputBool, the search stops at the first row and yields the proxy CoutputBool.
const Entry entries[] = {
   entry<O::CoutputBool>(),    entry<O::CoutputPGBinaryBool>(),    entry<O::CoutputDate>(),   entry<O::CoutputPGBinaryDate>(),
   entry<O::CoutputInteger>(), entry<O::CoutputPGBinaryInteger>(), entry<O::CoutputNumeric>(), entry<O::CoutputPGBinaryNumeric>(), entry<O::CoutputDouble>(),
   entry<O::CoutputPGBinaryDouble>(), entry<O::CoutputString>(), entry<O::CoutputTime>(), entry<O::CoutputPGBinaryTime>(),
   entry<O::CoutputTimestamp>(), entry<O::CoutputPGBinaryTimestamp>(), entry<O::CoutputInterval>(), entry<O::CoutputPGBinaryInterval>(), entry<O::CoutputChar1>(),
   entry<O::CoutputOid>(), entry<O::CoutputPGBinaryOid>(), entry<O::CoutputVector>(), entry<O::CoutputPGBinaryVector>(),
   entry<O::CoutputArray>(), entry<O::CoutputPGBinaryArray>(), entry<O::CoutputBytea>(), entry<O::CoutputPGBinaryBytea>(), entry<O::CoutputUUID>(), entry<O::CoutputPGBinaryUUID>(),
   entry<O::CoutputEnum>(), entry<O::CoutputPGBinaryEnum>(), entry<O::CoutputStruct>(), entry<O::CoutputPGBinaryStruct>(),
   entry<O::CoutputAclItem>(), entry<O::CoutputPGBinaryAclItem>(), entry<O::CoutputBinaryInteger>(), entry<O::CoutputBinaryBigInt>(),
   entry<O::CoutputBinaryInterval>(), entry<O::CoutputBinarySmallInt>(), entry<O::CoutputBinaryUUID>(), entry<O::CoutputBinaryAclItem>(),
   entry<O::CoutputBinaryEnum>(), entry<O::CoutputBinaryStruct>(), entry<O::CoutputBinaryVector>(), entry<O::CoutputBinaryArray>(),
   entry<O::CoutputGeography>(), entry<O::CoutputPGBinaryGeography>(), entry<O::CoutputBinaryGeography>(),
};

// Names the same proxies as entries, but as a separate list that nothing checks against the table,
// so keep the two equal when adding or removing a function.
const RuntimeFunctionUnitBinding startupBinding{
   &O::CoutputBool::binding,    &O::CoutputPGBinaryBool::binding,    &O::CoutputDate::binding,
   &O::CoutputPGBinaryDate::binding, &O::CoutputInteger::binding, &O::CoutputPGBinaryInteger::binding,
   &O::CoutputNumeric::binding, &O::CoutputPGBinaryNumeric::binding, &O::CoutputDouble::binding,          &O::CoutputPGBinaryDouble::binding,
   &O::CoutputString::binding,  &O::CoutputTime::binding,          &O::CoutputPGBinaryTime::binding,
   &O::CoutputTimestamp::binding, &O::CoutputPGBinaryTimestamp::binding, &O::CoutputInterval::binding,
   &O::CoutputPGBinaryInterval::binding, &O::CoutputChar1::binding, &O::CoutputOid::binding, &O::CoutputPGBinaryOid::binding,
   &O::CoutputVector::binding, &O::CoutputPGBinaryVector::binding, &O::CoutputArray::binding, &O::CoutputPGBinaryArray::binding,
   &O::CoutputBytea::binding, &O::CoutputPGBinaryBytea::binding, &O::CoutputUUID::binding, &O::CoutputPGBinaryUUID::binding,
   &O::CoutputEnum::binding, &O::CoutputPGBinaryEnum::binding, &O::CoutputStruct::binding, &O::CoutputPGBinaryStruct::binding,
   &O::CoutputAclItem::binding, &O::CoutputPGBinaryAclItem::binding, &O::CoutputBinaryInteger::binding, &O::CoutputBinaryBigInt::binding,
   &O::CoutputBinaryInterval::binding, &O::CoutputBinarySmallInt::binding, &O::CoutputBinaryUUID::binding, &O::CoutputBinaryAclItem::binding,
   &O::CoutputBinaryEnum::binding, &O::CoutputBinaryStruct::binding, &O::CoutputBinaryVector::binding, &O::CoutputBinaryArray::binding,
   &O::CoutputGeography::binding, &O::CoutputPGBinaryGeography::binding, &O::CoutputBinaryGeography::binding};

}

// Goes from type and format to a plain function pointer, and from that address back to the proxy
// that can be called from generated code. The two ways of finding nothing differ: a type without a
// function for the format is an ordinary case and gives null, while a function missing from
// entries is an internal error and throws.
const values::ProxyMethod* findOutputFunction(norda::Type type, TypeLogic::OutputFormat format) {
   // Only the type's tag picks the logic. The rest of the type plays no part in the choice;
   // emitOutputCall passes the whole type to the function as an argument.
   OutputFunction function = TypeLogic::get(type.getTag()).getOutput(format);
   // Has to come before the search: a null function would match no row meaningfully and would end
   // in the assertion below instead of telling the caller that the format is not supported.
   if (!function) return nullptr;
   // Compared as untyped addresses, because the table holds functions of several run-time classes
   // and namespaces. The search runs while code is generated, not once per output row.
   for (const Entry& candidate : entries)
      if (candidate.binding().address == reinterpret_cast<const void*>(function)) return candidate.proxy;
   // A type whose logic names a function without a proxy could not be called from generated code.
   RuntimeException::throwAssertionFailed("an output function has no proxy");
}

namespace {

// The value as the output functions take it: a word of up to 64 bits (zero-extended, a double by its
// bits), or the address of a string's or a 128-bit value's 16 bytes.
ir::IRValue outputWordOf(CodeGen& codegen, const SqlValue& value) {
   // Each branch below ends in a 64-bit integer, so that one argument position can serve all the
   // types.
   ir::IRCodegen& builder = codegen.getIRBuilder();
   uint8_t kind = SqlValue::getIRKind(value.type);
   // A 16-byte value doesn't fit in the word, so it is spilled to a stack slot of the generated
   // code and passed by address.
   if (kind == ir::Type::Data128) {
      ir::IRValue slot = codegen.createAlloca(ir::Type(ir::Type::Data128), "wideValue").value;
      // The store is emitted before the caller emits the call, since the output function reads the
      // value through this address. The address is good only while the generated function's frame
      // exists.
      builder.store(ir::Type(ir::Type::Data128), slot, value.data.value, {});
      return builder.ptr2int(slot);
   }
   // A bit cast, not a numeric conversion: 1.0 travels as 0x3FF0000000000000, not as the integer
   // 1, and the output function has to reinterpret the bits.
   if (kind == ir::Type::Float64) return builder.fpBitcast(value.data.value, ir::Type::Int64);
   // Already as wide as the word, so there is nothing to extend.
   if (kind == ir::Type::Int64) return value.data.value;
   // The upper bits are zero even for negative numbers: a 32-bit -1 arrives as 4294967295. The
   // receiver must therefore narrow the word to the type's own width to get the sign back.
   return builder.zext(value.data.value, ir::Type::Int64);
}

}

// Resolves the function while generating, so the emitted code holds a call of one known function
// and no dispatch on type or format. The value's null flag is not looked at here; the caller has
// to branch around NULL first.
bool emitOutputCall(CodeGen& codegen, const SqlValue& value, TypeLogic::OutputFormat format, ir::IRValue allocator, ir::IRValue writer,
   ir::IRValue writerContext) {
   // Looked up before any instruction is emitted, which is what lets the false return below leave
   // the generated code unchanged.
   const values::ProxyMethod* output = findOutputFunction(value.type, format);
   if (!output) return false;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The type is copied bit by bit into a word and becomes a constant in the generated code. The
   // copy reads eight bytes, so the type's representation has to fill a 64-bit word.
   uint64_t typeWord;
   std::memcpy(&typeWord, &value.type, sizeof typeWord);
   // The order is the parameter order of the output functions. The braced list is evaluated from
   // left to right, so any instructions that outputWordOf emits, such as the spill of a 16-byte
   // value, precede the call.
   const values::RawValue arguments[] = {{&codegen, allocator}, {&codegen, writer}, {&codegen, writerContext},
      {&codegen, builder.constInt64(static_cast<int64_t>(typeWord))}, {&codegen, outputWordOf(codegen, value)}};
   // The result of the call is dropped, so true means only that a call was emitted, not that the
   // output succeeded at run time.
   codegen.callRuntime(output->declare(codegen), arguments);
   return true;
}

}
