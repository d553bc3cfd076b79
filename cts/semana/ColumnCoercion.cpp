// The conversion of a value to the type of the table column it is stored in.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/types/CastRules.hpp"

namespace norda {

namespace {

// Accepts the Unknown tag as it stands and with its lowest bit set, so a comparison with
// TypeTag::Unknown alone would miss the second form.
bool isUnknownTyped(const Type& type) {
   auto tag = static_cast<uint8_t>(type.getTag());
   return tag == static_cast<uint8_t>(TypeTag::Unknown) || tag == (static_cast<uint8_t>(TypeTag::Unknown) | 1);
}

bool isNullConstant(const algebra::Expression& expression) {
   return expression.getKind() == algebra::ExpressionKind::Const && static_cast<const algebra::Const&>(expression).getValue().isNull();
}

}

bool coerceToColumnType(std::unique_ptr<algebra::Expression>& value, Type columnType) {
   Type source = value->getType();
   // A nullable value makes the target nullable even for a NOT NULL column, so NULL is not
   // rejected here.
   Type target = columnType.withNullable(columnType.isNullable() || source.isNullable());
   if (isUnknownTyped(source)) {
      if (!isNullConstant(*value)) return false;
      value = algebra::Const::createNull(target);
      return true;
   }
   if (source == target) return true;
   if (isNullConstant(*value)) {
      value = algebra::Const::createNull(target);
      return true;
   }
   // Types that differ only in nullability skip the rule lookup but still get the cast below. On
   // false the value is left as it came in, so the caller still owns the uncast expression.
   if (source.withNullable(false) != target.withNullable(false) && !codegen::CastRules::findCast(source, target)) return false;
   value = std::make_unique<algebra::Cast>(std::move(value), target, algebra::Cast::Mode::Trap);
   return true;
}

}
