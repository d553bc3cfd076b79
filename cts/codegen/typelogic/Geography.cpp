// The casts, comparison and functions of geography and the lists under which its type logic finds them. A
// value is a run-time string holding the run time's serialized form; generated code never reads its bytes. The
// run-time functions answer NULL with the null marker string (geographies) or NaN (distances).
#include "cts/codegen/typelogic/Geography.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/GeographyRuntimeProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/comparison/OrderedComparison.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda::codegen {

namespace {

using namespace functionnumbers;
using namespace stringoperands;
using ComparisonMode = TypeLogic::ComparisonMode;
using ir::IRValue;
using P = proxy::GeographyRuntime;

// The null indicator of a result: the operands' or the run time's null marker.
IRValue nullOrMarker(CodeGen& codegen, IRValue null, IRValue value) {
   // The null operand may be absent (IRValue::None) when no argument is nullable; the marker test
   // is always present, so the result is a real flag even then. A row that is already NULL stays
   // NULL whatever header its placeholder value shows.
   return values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value)).value;
}

// Well-known text, read in the request's error mode; a NULL text is not read.
struct CastFromString final : TypeLogic::CastLogic {
   // The generated code takes one of two shapes: a plain call for a source without a null
   // indicator, or a call in the branch of the non-NULL rows whose results are merged with
   // placeholders. The failure flag is assigned in Mask mode only; in the other modes it is left
   // as the caller passed it.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const bool mask = request.mode == InputErrorMode::Mask;
      // An allocator given with the request is used before a new one is emitted. Either way it
      // exists ahead of the branch below, so the call inside the branch can use it.
      const IRValue allocator = request.stringAllocator != IRValue::None ? request.stringAllocator : codegen.emitStringAllocator().value;
      // Emits the call at the current insert point, so it has to be invoked after the right block
      // has been entered. The request's mode picks one of the three entry points, and flag
      // receives the failure indicator that Mask mode reads.
      auto read = [&](values::RawValue& flag) {
         const values::RawValue arguments[] = {{&codegen, allocator}, textOf(codegen, request.source), lifetime(codegen)};
         return codegen.callWithInputMode(P::CfromWkt::object(), P::CfromWktMask::object(), P::CfromWktKnownSafe::object(), arguments,
                   request.mode, flag)
            .value;
      };
      if (request.source.null == IRValue::None) {
         values::RawValue flag;
         IRValue result = read(flag);
         if (mask) failure = flag.value;
         return {result, IRValue::None, request.target};
      }
      // The branch for NULL stays empty and the else branch is opened at once, so the text's bytes
      // are touched only where they are valid.
      IfBuilder isNull(values::RawValue{&codegen, request.source.null}, "TextNull");
      isNull.elseBranch();
      values::RawValue flag;
      values::RawValue value{&codegen, read(flag)};
      // The first value belongs to the NULL branch, the second to the branch with the call. An
      // undefined value suffices for NULL because the returned null indicator covers it.
      IRValue result = isNull.mergeValue(SqlValue::makeUndefined(codegen, request.target), value).value;
      // A NULL text counts as no failure: without the constant false on that path, the flag would
      // have no value for rows that never made the call.
      if (mask) failure = isNull.mergeValue({&codegen, builder.constInt1(false)}, flag).value;
      return {result, request.source.null, request.target};
   }
};

// The well-known text, limited to the target's declared length as any text is.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      // The label-free intermediate type has no declared length; the limit is applied in the last
      // step, which also gets the failure flag to report through.
      Type text(TypeTag::Varchar, request.source.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, request.source.null, text, [&] {
         return proxy::GeographyValueForms::CcastToText::call(codegen.emitStringAllocator(), codegen.getTypeConstant(request.source.type),
                                                              raw(codegen, request.source.value))
            .value;
      });
      return cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

// Equality by the run time's equality, order by its three-way comparison of the serialized bytes.
struct CompareWithGeography final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Equality has its own run-time call, and NotEqual is that answer with its one bit flipped:
      // 1 xor 1 is 0, 0 xor 1 is 1.
      if (mode == ComparisonMode::Equal || mode == ComparisonMode::NotEqual) {
         IRValue equal = P::CareEqual::call(raw(codegen, left), raw(codegen, right)).value;
         return mode == ComparisonMode::Equal ? equal : builder.bitXor(equal, builder.constInt1(true), "notEqual");
      }
      return orderHolds(builder, mode, P::Ccompare::call(raw(codegen, left), raw(codegen, right)).value);
   }
};

// Winding order: the body runs only where the operand is not NULL; a null marker from the run time is NULL.
template <bool invert>
struct VertexOrder final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      // Nullable even for an operand that is not, since the run time itself can answer NULL.
      Type type(TypeTag::Geography, true);
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] {
         return (invert ? P::CinvertVertexOrder::call(codegen.emitStringAllocator(), raw(codegen, operand.value), lifetime(codegen))
                        : P::CautoVertexOrder::call(codegen.emitStringAllocator(), raw(codegen, operand.value), lifetime(codegen)))
            .value;
      });
      return {value, nullOrMarker(codegen, operand.null, value), type};
   }
};

// The unit is read at run time: a name the run time's table does not know raises there, for each row that
// reaches the call.
IRValue buffer(CodeGen& c, std::span<const Value> a) {
   // The arguments are the geography, the radius and the unit. Like the two emitters below, this
   // one does not look at null indicators; it only emits the call and leaves NULL to the
   // NaryString object that wraps it.
   return P::CmakeBufferAroundGeography::call(c.emitStringAllocator(), raw(c, a[0].value), raw(c, a[1].value), textOf(c, a[2]), lifetime(c)).value;
}
IRValue makePoint(CodeGen& c, std::span<const Value> a) {
   return P::CmakePoint::call(c.emitStringAllocator(), raw(c, a[0].value), raw(c, a[1].value), lifetime(c)).value;
}
IRValue makeLine(CodeGen& c, std::span<const Value> a) {
   return P::CmakeLine::call(c.emitStringAllocator(), raw(c, a[0].value), raw(c, a[1].value), lifetime(c)).value;
}

// The distance in the named unit; NULL when an argument is, or where the run time answers NaN.
struct Distance final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      IRValue null = IRValue::None;
      // The indicator stays absent while no argument has one, and becomes the disjunction of those
      // that do.
      for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
      Type type(TypeTag::Double, true);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         return P::CgeoDistance::call(codegen.emitStringAllocator(), raw(codegen, arguments[0].value), raw(codegen, arguments[1].value),
                                      textOf(codegen, arguments[2]))
            .value;
      });
      // Tested after the guarded block, on the merged value. For a NULL argument the outcome does
      // not matter, as the disjunction below is already true.
      IRValue nan = codegen.getIRBuilder().isNan(value, "noDistance");
      return {value, values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, nan)).value, type};
   }
};

// One value is itself; more fold from the left, NULL when any is.
struct Concatenation final : TypeLogic::NaryFunctionLogic {
   // Needs at least one argument. A single NULL skips the whole chain of calls, because one guard
   // surrounds the fold.
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      if (arguments.size() == 1) return arguments[0];
      IRValue null = IRValue::None;
      for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
      // Nullability comes from the arguments alone here, unlike the functions above, whose result
      // type is always nullable.
      Type type(TypeTag::Geography, null != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         IRValue result = arguments[0].value;
         // Three values a, b, c become concat(concat(a, b), c): n values take n - 1 calls, each
         // fed with the previous result.
         for (size_t i = 1; i < arguments.size(); ++i)
            result = P::Cconcat::call(codegen.emitStringAllocator(), raw(codegen, result), raw(codegen, arguments[i].value), lifetime(codegen)).value;
         return result;
      });
      return {value, null, type};
   }
};

const CastFromString castFromString;
const CastToText castToText;
const CompareWithGeography compareWithGeography;
const VertexOrder<false> autoVertexOrder;
const VertexOrder<true> invertVertexOrder;
const NaryString bufferFunction{buffer, TypeTag::Geography, true}, makePointFunction{makePoint, TypeTag::Geography, true},
   makeLineFunction{makeLine, TypeTag::Geography, true};
const Distance distanceFunction;
const Concatenation concatFunction;

const TypeLogic::CastEntry geographyCasts[] = {
   {TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry geographyComparisons[] = {{TypeTag::Geography, &compareWithGeography}};
const TypeLogic::UnaryEntry geographyUnaryFunctions[] = {{GeoAutoVertexOrder, &autoVertexOrder}, {GeoInvertVertexOrder, &invertVertexOrder}};
const TypeLogic::NaryEntry geographyNaryFunctions[] = {{Concat, &concatFunction},
                                                       {GeoBuffer, &bufferFunction},
                                                       {GeoDistance, &distanceFunction},
                                                       {GeoMakeLine, &makeLineFunction},
                                                       {GeoMakePoint, &makePointFunction}};

// Stays below the objects and lists: statics of one unit are initialised in the order of their
// definition, and this constructor hands those lists to the type logic.
const struct GeographyInitialization {
   GeographyInitialization() { Geography::initialize(); }
} geographyInitialization;

}

// Runs while code is generated, not in the query. The directions are opposite: for a unit of 1000
// meters, geo_buffer gets 1000 and geo_distance 0.001.
std::optional<double> Geography::constantUnitFactor(uint32_t functionId, const std::string& unit) {
   if (functionId == GeoBuffer) return norda::GeographyRuntime::getConversionFactorToMeters(unit.c_str());
   if (functionId == GeoDistance) return norda::GeographyRuntime::getConversionFactorFromMeters(unit.c_str());
   return std::nullopt;
}

// Only the first two null indicators are combined, so the caller must have ruled out a NULL unit.
// Every function number other than GeoBuffer is treated as geo_distance, and the factor must come
// from constantUnitFactor for the same number, or the conversion runs the wrong way.
TypeLogic::Value Geography::emitWithUnitFactor(CodeGen& codegen, uint32_t functionId, std::span<const Value> arguments, double factor) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const IRValue null = values::UInt1(&codegen, arguments[0].null).orOfPresent(values::UInt1(&codegen, arguments[1].null)).value;
   const IRValue scale = builder.constFloat64(factor, "unitFactor");
   if (functionId == GeoBuffer) {
      Type type(TypeTag::Geography, true);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         // The radius is scaled before the call: 2 with a factor of 1000 asks for a buffer of 2000
         // meters.
         values::RawValue meters{&codegen, builder.fmul(arguments[1].value, scale, "meters")};
         return P::CmakeBufferAroundGeographyInMeters::call(codegen.emitStringAllocator(), raw(codegen, arguments[0].value), meters, lifetime(codegen)).value;
      });
      return {value, nullOrMarker(codegen, null, value), type};
   }
   Type type(TypeTag::Double, true);
   IRValue value = emitWhereNotNull(codegen, null, type, [&] {
      IRValue meters = P::CgeoDistanceInMeters::call(codegen.emitStringAllocator(), raw(codegen, arguments[0].value), raw(codegen, arguments[1].value)).value;
      // The distance is scaled after the call: 1500 meters with a factor of 0.001 give 1.5. A NaN
      // answer stays NaN through the multiplication, so the test below still finds it.
      return builder.fmul(meters, scale, "distance");
   });
   const IRValue nan = builder.isNan(value, "noDistance");
   return {value, values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, nan)).value, type};
}

void Geography::initialize() {
   // The binary list is empty: functions of two arguments, such as makePoint, are registered as
   // n-ary ones. The object is a function static because install receives it by name and it has to
   // outlive this call.
   static Geography logic(geographyCasts, {}, geographyComparisons, geographyUnaryFunctions, {}, geographyNaryFunctions);
   install(TypeTag::Geography, logic);
}

// Kept out of geographyCasts, which lists the source types of casts into geography; this cast goes
// the other way, so it is handed out separately.
const TypeLogic::CastLogic& Geography::textCast() { return castToText; }

}
