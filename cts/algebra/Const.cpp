// Constant expressions: creation, JSON form, hashing and equality.
#include "cts/algebra/Const.hpp"

#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "infra/util/HashWords.hpp"

#include <bit>
#include <cstring>

namespace norda::algebra {

// Represents a literal as a leaf expression around one SqlValue. The static factories all end in
// create, which can settle a boolean NULL as FALSE, while read and setType replace the value later
// and set the node's type along with it. Turning this setting on makes isConstant answer false, so
// folding that depends on that answer no longer happens. equals asks for the same type and stored
// content, not for SQL equality.
Setting<bool> disableConstantFolding(SettingOptions::Mutable, "disable_constant_folding", "Disable constant folding?", false);

Const::Const() : Expression(Type()) {}

// The base class is initialised first, so the type is read from the parameter before the value is
// moved into the member.
Const::Const(SqlValue value) : Expression(value.getType()), value(std::move(value)) {}

std::unique_ptr<Const> Const::create(SqlValue value, bool asPredicate) {
   // Only Bool is affected; a NULL of another type stays NULL. The nested call ends at once
   // because createBool passes a value that is not NULL.
   if (asPredicate && value.isNull() && value.getType().getTag() == TypeTag::Bool) return createBool(false);
   return std::make_unique<Const>(std::move(value));
}

// Truth codes run against the usual convention: 0 stands for TRUE and 1 for FALSE.
std::unique_ptr<Const> Const::createBool(bool truth) { return create(SqlValue::fromTruthCode(truth ? 0 : 1, false)); }

// The type is widened first, since a NOT NULL type passed in could not describe a NULL.
std::unique_ptr<Const> Const::createNull(Type type) { return create(SqlValue::makeDefault(type.withNullable(true))); }

std::unique_ptr<Const> Const::createNullBool() { return createNull(Type(TypeTag::Bool, true)); }

std::unique_ptr<Const> Const::createFromTristate(int code, bool asPredicate) { return create(SqlValue::fromTruthCode(code, asPredicate)); }

std::unique_ptr<Const> Const::createString(std::string&& text) { return create(SqlValue::fromString(std::move(text), false, Type(TypeTag::Varchar, false))); }

std::unique_ptr<Const> Const::createInt(int64_t number, Type type) {
   // Starting from bigint lets the cast do the range check: 40000 for a 16-bit integer type raises
   // instead of wrapping.
   return create(SqlValue::fromInteger(number, Type(TypeTag::BigInt, false)).castTo(type, norda::ErrorHandling::Trap));
}

std::unique_ptr<Const> Const::createEmptyArray(Type arrayType) {
   return create(SqlValue::fromString(ArrayRuntime::getEmptyArrayString(), false, arrayType.withNullable(false)));
}

void Const::setType(Type newType) {
   type = newType;
   if (newType.isDynamicString())
      value = SqlValue::fromString(std::string(value.getPayload()), value.isNull(), newType);
   else
      value = SqlValue::fromData(value.getData(), value.isNull(), newType);
}

bool Const::isConstant() const { return !disableConstantFolding.get(); }

void Const::optimize(OptimizerPass, std::unique_ptr<Expression>&, bool asPredicate, const InlineableExpressions&) {
   if (asPredicate && value.isNull() && type.getTag() == TypeTag::Bool) value = SqlValue::fromTruthCode(1, false);
}

std::unique_ptr<Expression> Const::clone() const { return create(value); }

void Const::read(json::IO& io) {
   io.field("value", value, json::Required);
   // The node was constructed with a default type, so it takes over the type that came with the
   // value.
   type = value.getType();
}

void Const::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   // Provides io.field with a modifiable object, which the member is not inside a const method.
   SqlValue copy = value;
   io.field("value", copy, json::Required);
   io.getWriter().endObject(state);
}

std::shared_ptr<const ValueDistribution> Const::getValueDistribution() const {
   if (distribution) return distribution;
   data128_t data = value.getData();
   BasicType basic = type.getBasicType();
   // Settled before the switch so that a NULL's data is never interpreted as a number. The Void
   // case below only completes the enumeration.
   if (value.isNull() || basic == BasicType::Void) {
      distribution = std::make_shared<ValueDistribution::ConstNull>();
      return distribution;
   }
   switch (basic) {
      case BasicType::Bool: distribution = std::make_shared<ValueDistribution::Selectivity>(value.isTrue() ? 1.0 : 0.0); break;
      // Narrowing to the type's own width restores the sign: low bits 0xFFFF give -1, not 65535.
      case BasicType::Int16: distribution = std::make_shared<ValueDistribution::ConstInt>(static_cast<int16_t>(data.low)); break;
      case BasicType::UInt32: distribution = std::make_shared<ValueDistribution::ConstInt>(static_cast<uint32_t>(data.low)); break;
      case BasicType::Int32: distribution = std::make_shared<ValueDistribution::ConstInt>(static_cast<int32_t>(data.low)); break;
      case BasicType::UInt64:
      case BasicType::Int64: distribution = std::make_shared<ValueDistribution::ConstInt>(static_cast<int64_t>(data.low)); break;
      case BasicType::Double: distribution = std::make_shared<ValueDistribution::ConstDouble>(std::bit_cast<double>(data.low)); break;
      case BasicType::Varlen: distribution = std::make_shared<ValueDistribution::ConstString>(value.getPayload()); break;
      // For 128-bit values the estimate records just that there is a single distinct value, not
      // which one.
      case BasicType::Fixed128: distribution = std::make_shared<ValueDistribution::DistinctCount>(1.0); break;
      case BasicType::Void: break;
   }
   return distribution;
}

uint64_t Const::hash(ExpressionAnalysisContext&) const {
   // Tag, modifiers and nullability take part, so the same number in two different types normally
   // hashes differently, in line with equals.
   uint64_t words[6] = {static_cast<uint64_t>(ExpressionKind::Const), static_cast<uint64_t>(type.getTag()), type.getFirstModifier(), type.getSecondModifier(),
                        type.isNullable(), value.hash(nullptr)};
   return hashWords(words, words + 6);
}

bool Const::equals(const Expression& other, ExpressionAnalysisContext&) const {
   if (other.getKind() != ExpressionKind::Const) return false;
   const SqlValue& o = static_cast<const Const&>(other).value;
   if (o.getType() != value.getType() || o.isNull() != value.isNull()) return false;
   // Two NULLs of the same type are the same expression here, although SQL's "=" would give NULL
   // for them.
   if (value.isNull()) return true;
   if (value.getType().getBasicType() == BasicType::Varlen) return o.getPayload() == value.getPayload();
   data128_t a = value.getData(), b = o.getData();
   // Types other than Fixed128 compare 8 bytes only, so the remaining half has no influence.
   // Comparing bits also keeps the doubles 0.0 and -0.0 apart, which print differently.
   unsigned width = value.getType().getBasicType() == BasicType::Fixed128 ? 16 : 8;
   return std::memcmp(&a, &b, width) == 0;
}

}
