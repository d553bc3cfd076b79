// The comparisons of object identifiers: with each other and with smallints and integers as unsigned 32-bit
// numbers (a negative integer names the large identifier of its 32 bits, as its cast does), with bigints as the
// identifiers they name (22003 for a bigint outside 0 .. 4294967295, as its cast raises); the casts of integers
// and of strings (read as numbers or names) into identifiers, and the catalog functions over identifiers.
#include "cts/codegen/typelogic/ObjectId.hpp"

#include "cts/codegen/typelogic/CatalogFunctionLogic.hpp"
#include "cts/codegen/proxy/CatalogFunctionsProxy.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;

constexpr TypeTag objectIdTags[] = {TypeTag::Oid,         TypeTag::RegProc, TypeTag::RegProcedure, TypeTag::RegOper,
                                    TypeTag::RegOperator, TypeTag::RegClass, TypeTag::RegType,     TypeTag::RegConfig,
                                    TypeTag::RegDictionary};

[[noreturn]] void unknownMode() {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/ObjectId", "unknown comparison mode"));
}

IRValue compare(ir::IRCodegen& builder, ComparisonMode mode, IRValue left, IRValue right, bool isSigned) {
   switch (mode) {
      case ComparisonMode::Equal:
      case ComparisonMode::Is: return builder.eq(left, right);
      case ComparisonMode::NotEqual:
      case ComparisonMode::IsNot: return builder.neq(left, right);
      case ComparisonMode::Less: return isSigned ? builder.slt(left, right) : builder.ult(left, right);
      case ComparisonMode::LessOrEqual: return isSigned ? builder.sle(left, right) : builder.ule(left, right);
      case ComparisonMode::Greater: return isSigned ? builder.sgt(left, right) : builder.ugt(left, right);
      case ComparisonMode::GreaterOrEqual: return isSigned ? builder.sge(left, right) : builder.uge(left, right);
   }
   unknownMode();
}

// Compares an identifier with a smallint or an integer, the identifier on the left when identifierLeft.
IRValue compareIdentifierWithInteger(ir::IRCodegen& builder, ComparisonMode mode, IRValue identifier, IRValue integer, bool identifierLeft) {
   if (builder.kindOf(integer) == ir::Type::Int16) integer = builder.sext(integer, ir::Type::Int32);
   return identifierLeft ? compare(builder, mode, identifier, integer, false) : compare(builder, mode, integer, identifier, false);
}

// The identifier a bigint names; 22003 outside 0 .. 4294967295. A NULL's bytes are arbitrary: they are not checked.
IRValue identifierOfBigInt(CodeGen& codegen, const Value& bigint) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   IRValue value = bigint.value;
   if (bigint.null != IRValue::None) value = builder.select(bigint.null, builder.constInt64(0), value);
   return proxy::OidRuntime::CoidFromBigInt::call(values::RawValue{&codegen, value}).value;
}

struct CompareObjectIds final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      return compare(codegen.getIRBuilder(), mode, left, right, false);
   }
};

// The identifier on the left.
struct CompareWithInteger final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      return compareIdentifierWithInteger(codegen.getIRBuilder(), mode, left, right, true);
   }
};

// The integer on the left.
struct CompareIntegerWith final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      return compareIdentifierWithInteger(codegen.getIRBuilder(), mode, right, left, false);
   }
};

const CompareObjectIds compareObjectIds;

// An identifier and a bigint, as the identifiers they both name; the identifier on the left when identifierLeft.
template <bool identifierLeft>
struct CompareWithBigInt final : TypeLogic::ComparisonLogic {
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const override {
      const Value& bigint = identifierLeft ? right : left;
      Value converted{identifierOfBigInt(codegen, bigint), bigint.null, Type(TypeTag::Oid, bigint.type.isNullable())};
      return compareObjectIds.emitComparison(codegen, mode, identifierLeft ? left : converted, identifierLeft ? converted : right);
   }
};

// A bigint names the identifier of its value; others raise 22003, or fail a masked cast.
struct CastFromBigInt final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      if (request.mode != InputErrorMode::Mask) return {identifierOfBigInt(codegen, request.source), request.source.null, request.target};
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue outside = builder.ugt(request.source.value, builder.constInt64(0xFFFFFFFFll));
      failure = request.source.null != IRValue::None ? builder.bitAnd(outside, builder.bitNot(request.source.null)) : outside;
      return {builder.trunc(request.source.value, ir::Type::Int32), request.source.null, request.target};
   }
};

// An integer or smallint names the identifier of its 32 bits, as PostgreSQL reads a negative integer.
struct CastFromInteger final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue data = request.source.value;
      if (builder.kindOf(data) == ir::Type::Int16) data = builder.sext(data, ir::Type::Int32);
      return {data, request.source.null, request.target};
   }
};

const CompareWithInteger compareWithInteger;
const CompareWithBigInt<true> compareWithBigInt;
const CastFromInteger castFromInteger;
const CastFromBigInt castFromBigInt;
const TextInputCastLogic castFromString{proxy::OidRuntime::CinputOid::object(), proxy::OidRuntime::CinputOidMask::object(),
                                        proxy::OidRuntime::CinputOidKnownSafe::object()};

const TypeLogic::ComparisonEntry objectIdComparisons[] = {
   {TypeTag::Oid, &compareObjectIds},          {TypeTag::RegProc, &compareObjectIds},    {TypeTag::RegProcedure, &compareObjectIds},
   {TypeTag::RegOper, &compareObjectIds},      {TypeTag::RegOperator, &compareObjectIds}, {TypeTag::RegClass, &compareObjectIds},
   {TypeTag::RegType, &compareObjectIds},      {TypeTag::RegConfig, &compareObjectIds},  {TypeTag::RegDictionary, &compareObjectIds},
   {TypeTag::SmallInt, &compareWithInteger},   {TypeTag::Integer, &compareWithInteger},  {TypeTag::BigInt, &compareWithBigInt}};
// Between the identifier types the 32 bits stay as they are.
const TypeLogic::CastEntry objectIdCasts[] = {
   {TypeTag::Integer, &castFromInteger},          {TypeTag::SmallInt, &castFromInteger},         {TypeTag::BigInt, &castFromBigInt},
   {TypeTag::Char, &castFromString},              {TypeTag::Varchar, &castFromString},           {TypeTag::Clob, &castFromString},
   {TypeTag::Oid, &TypeLogic::identityCast},
   {TypeTag::RegProc, &TypeLogic::identityCast},  {TypeTag::RegProcedure, &TypeLogic::identityCast},
   {TypeTag::RegOper, &TypeLogic::identityCast},  {TypeTag::RegOperator, &TypeLogic::identityCast},
   {TypeTag::RegClass, &TypeLogic::identityCast}, {TypeTag::RegType, &TypeLogic::identityCast},
   {TypeTag::RegConfig, &TypeLogic::identityCast}, {TypeTag::RegDictionary, &TypeLogic::identityCast}};

const struct ObjectIdInitialization {
   ObjectIdInitialization() { ObjectId::initialize(); }
} objectIdInitialization;

}

ObjectId::ObjectId()
   : TypeLogic(objectIdCasts, {}, objectIdComparisons, catalogfunctions::unaryFunctions(), catalogfunctions::binaryFunctions(),
               catalogfunctions::naryFunctions()) {}

void ObjectId::initialize() {
   // Installing copies the tag's output functions into the object: oid keeps its own, the others share one.
   static ObjectId oid, others;
   for (TypeTag tag : objectIdTags) install(tag, tag == TypeTag::Oid ? oid : others);
}

const TypeLogic::ComparisonLogic& ObjectId::integerWithObjectId() {
   static const CompareIntegerWith logic;
   return logic;
}

const TypeLogic::ComparisonLogic& ObjectId::bigIntWithObjectId() {
   static const CompareWithBigInt<false> logic;
   return logic;
}

bool ObjectId::isObjectIdTag(TypeTag tag) {
   for (TypeTag candidate : objectIdTags)
      if (candidate == tag) return true;
   return false;
}

}
