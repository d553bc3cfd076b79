// The casts, comparison and functions of bytea and the lists under which its type logic finds them. A byte
// string is a run-time string whose bytes are arbitrary, so every function works on bytes, never characters.
#include "cts/codegen/typelogic/Bytea.hpp"

#include "cts/codegen/builder/ByteaRuntimeProxy.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/String.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <cstdint>
#include <limits>

namespace norda::codegen {

namespace {

using namespace functionnumbers;
using namespace stringoperands;
using ir::IRValue;
using P = proxy::ByteaRuntime;

// Text in the hex or escape form into bytes, in the request's error mode; a character(n) value is read with the
// blanks that pad it, as its text form shows them.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      TypeLogic::CastRequest withAllocator = request;
      withAllocator.stringAllocator = codegen.emitStringAllocator().value;
      if (request.source.type.getTag() == TypeTag::Char) withAllocator.source.value = matchedText(codegen, request.source).value;
      return emitTextInputCast(codegen, withAllocator, failure, P::CinputBytea::object(), P::CinputByteaMask::object(),
         P::CinputByteaKnownSafe::object());
   }
};

// The lengths count bytes; the length of a NULL's placeholder only joins its null indicator.
struct ByteLength final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      return values::RuntimeStringValue(&codegen, operand).getLength().value;
   }
   Type getResultType(Type operand) const override { return Type(TypeTag::Integer, operand.isNullable()); }
};

// The number of bits, eight a byte: a value of 2^28 bytes or more has more bits than an integer holds (22003).
struct ByteBitLength final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Integer, operand.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] { return Bytea::bitsOf(codegen, operand.value); });
      return {value, operand.null, type};
   }
};

// The digest as 32 lower-case hexadecimal digits.
struct Digest final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Varchar, operand.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] { return P::Cmd5::call(codegen.emitStringAllocator(), raw(codegen, operand.value)).value; });
      return {value, operand.null, type};
   }
};

// Both ends without the bytes of the set.
struct ByteTrim final : TypeLogic::SimpleBinaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      return P::CtrimBoth::call(raw(codegen, left), raw(codegen, right)).value;
   }
   Type getResultType(Type left, Type right) const override { return left.withNullable(left.isNullable() || right.isNullable()); }
};

// The concatenation of the byte strings, NULL when one is.
IRValue concat(CodeGen& c, std::span<const Value> a) { return concatenate(c, a); }

// The format names and the texts of encode and decode are strings of any character type.
IRValue encode(CodeGen& c, std::span<const Value> a) { return P::Cencode::call(c.emitStringAllocator(), raw(c, a[0].value), textOf(c, a[1])).value; }
IRValue decode(CodeGen& c, std::span<const Value> a) { return P::Cdecode::call(c.emitStringAllocator(), textOf(c, a[0]), textOf(c, a[1])).value; }
IRValue getBit(CodeGen& c, std::span<const Value> a) { return P::CgetBit::call(raw(c, a[0].value), raw(c, a[1].value)).value; }
IRValue getByte(CodeGen& c, std::span<const Value> a) { return P::CgetByte::call(raw(c, a[0].value), raw(c, a[1].value)).value; }
IRValue setBit(CodeGen& c, std::span<const Value> a) {
   return P::CsetBit::call(c.emitStringAllocator(), raw(c, a[0].value), raw(c, a[1].value), raw(c, a[2].value)).value;
}
IRValue setByte(CodeGen& c, std::span<const Value> a) {
   return P::CsetByte::call(c.emitStringAllocator(), raw(c, a[0].value), raw(c, a[1].value), raw(c, a[2].value)).value;
}
IRValue substring(CodeGen& c, std::span<const Value> a) { return P::Csubstring::call(raw(c, a[0].value), raw(c, a[1].value), raw(c, a[2].value)).value; }
IRValue position(CodeGen& c, std::span<const Value> a) {
   return proxy::StringRuntime::CpositionBytes::call(raw(c, a[0].value), raw(c, a[1].value), raw(c, a[2].value), raw(c, a[3].value)).value;
}

// The text form of the value, written by the type's output function into the string output state.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      Type text(TypeTag::Varchar, request.source.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, request.source.null, text, [&] {
         return proxy::ByteaValueForms::CcastToText::call(codegen.emitStringAllocator(), codegen.getTypeConstant(request.source.type),
                                                          raw(codegen, request.source.value))
            .value;
      });
      return cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

const CastFromString castFromString;
const CastToText castToText;
const ByteLength lengthFunction;
const ByteBitLength bitLengthFunction;
const Digest md5Function;
const ByteTrim trimBothFunction;
const NaryString concatFunction{concat, TypeTag::Bytea}, encodeFunction{encode, TypeTag::Varchar}, decodeFunction{decode, TypeTag::Bytea};
const NaryString getBitFunction{getBit, TypeTag::Integer}, getByteFunction{getByte, TypeTag::Integer};
const NaryString setBitFunction{setBit, TypeTag::Bytea}, setByteFunction{setByte, TypeTag::Bytea};
const NaryString substringFunction{substring, TypeTag::Bytea}, positionFunction{position, TypeTag::Integer};

const TypeLogic::CastEntry byteaCasts[] = {{TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry byteaComparisons[] = {{TypeTag::Bytea, &String::byteWiseComparison()}};
const TypeLogic::UnaryEntry byteaUnaryFunctions[] = {
   {Length, &lengthFunction}, {OctetLength, &lengthFunction}, {BitLength, &bitLengthFunction}, {Md5, &md5Function}};
const TypeLogic::BinaryEntry byteaBinaryFunctions[] = {{TrimBoth, TypeTag::Bytea, &trimBothFunction}};
const TypeLogic::NaryEntry byteaNaryFunctions[] = {{Concat, &concatFunction},   {Decode, &decodeFunction},   {Encode, &encodeFunction},
                                              {GetBit, &getBitFunction},   {GetByte, &getByteFunction}, {SetBit, &setBitFunction},
                                              {SetByte, &setByteFunction}, {Substring, &substringFunction}, {Position, &positionFunction}};

const struct ByteaInitialization {
   ByteaInitialization() { Bytea::initialize(); }
} byteaInitialization;

}

void Bytea::initialize() {
   static Bytea logic(byteaCasts, {}, byteaComparisons, byteaUnaryFunctions, byteaBinaryFunctions, byteaNaryFunctions);
   install(TypeTag::Bytea, logic);
}

const TypeLogic::CastLogic& Bytea::textCast() { return castToText; }

IRValue Bytea::bitsOf(CodeGen& codegen, IRValue value) {
   const values::UInt32 bytes = values::RuntimeStringValue(&codegen, value).getLength();
   IfBuilder tooLong(bytes.ugt(values::UInt32::constant(codegen, std::numeric_limits<int32_t>::max() / 8)), "TooManyBits");
   proxy::RuntimeException::CthrowIntegerOutOfRange::call(values::Int32::constant(codegen, 4));
   codegen.unreachable();
   tooLong.finish();
   return bytes.mul(values::UInt32::constant(codegen, 8), "bits").value;
}

}
