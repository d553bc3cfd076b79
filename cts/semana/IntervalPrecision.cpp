// The fractional-second precision written in INTERVAL(p).
#include "cts/semana/IntervalPrecision.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"

namespace norda {

// Walks from the type name to its inner simple type and that type's modifier, giving none at the
// first step that does not match.
std::optional<uint32_t> roundingIntervalPrecision(const sqlparser::Node& typeName) {
   if (!typeName.is(astql::Type::kind)) return std::nullopt;
   const sqlparser::Node* simple = typeName.child(astql::Type::type);
   if (!simple || !simple->is(astql::Type::kind) || simple->variant() != astql::Type::Interval) return std::nullopt;
   const sqlparser::Node* written = simple->child(astql::Type::modifier);
   if (!written) return std::nullopt;
   const uint64_t precision = ASTHelper::getUnsignedIntegerConstant(written);
   // Compared in 64 bits before the cast: 4294967299 narrowed first would pass as 3.
   if (precision >= 6) return std::nullopt;
   return static_cast<uint32_t>(precision);
}

}
