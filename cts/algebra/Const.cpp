// Constant expressions: creation, JSON form, hashing and equality.
#include "cts/algebra/Const.hpp"

#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"

#include <bit>
#include <cstring>

namespace norda::algebra {

Const::Const() : Expression(Type()) {}

Const::Const(SqlValue value) : Expression(value.getType()), value(std::move(value)) {}

std::unique_ptr<Const> Const::create(SqlValue value) { return std::make_unique<Const>(std::move(value)); }

std::unique_ptr<Const> Const::createBool(bool truth) { return create(SqlValue::fromTruthCode(truth ? 0 : 1, false)); }

std::unique_ptr<Const> Const::createNull(Type type) { return create(SqlValue::makeDefault(type.withNullable(true))); }

std::unique_ptr<Const> Const::createTruthValue(int code, bool nullAsFalse) { return create(SqlValue::fromTruthCode(code, nullAsFalse)); }

std::unique_ptr<Expression> Const::clone() const { return create(value); }

void Const::read(json::IO& io) {
   io.field("value", value, json::Required);
   type = value.getType();
}

void Const::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   SqlValue copy = value;
   io.field("value", copy, json::Required);
   io.getWriter().endObject(state);
}

std::shared_ptr<const ValueDistribution> Const::getValueDistribution() const {
   if (!distribution) distribution = std::make_shared<ValueDistribution::DistinctCount>(1.0);
   return distribution;
}

uint64_t Const::hash(ExpressionAnalysisContext&) const {
   uint64_t words[3] = {static_cast<uint64_t>(ExpressionKind::Const), std::bit_cast<uint64_t>(type), value.hash(nullptr)};
   return hashWords(words, words + 3);
}

bool Const::equals(const Expression& other, ExpressionAnalysisContext&) const {
   if (other.getKind() != ExpressionKind::Const) return false;
   const SqlValue& o = static_cast<const Const&>(other).value;
   if (o.getType() != value.getType() || o.isNull() != value.isNull()) return false;
   if (value.isNull()) return true;
   if (value.getType().getBasicType() == BasicType::Varlen) return o.getPayload() == value.getPayload();
   data128_t a = value.getData(), b = o.getData();
   unsigned width = value.getType().getBasicType() == BasicType::Fixed128 ? 16 : 8;
   return std::memcmp(&a, &b, width) == 0;
}

}
