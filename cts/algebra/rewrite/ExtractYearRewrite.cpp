// Comparisons of EXTRACT(YEAR FROM x) with a constant year as ranges of x between the starts of years, which
// scans can use as restrictions of x.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/session/Session.hpp"

#include <optional>

namespace norda::algebra {

Setting<bool> optimizeExtractYear(SettingOptions::Public | SettingOptions::Session, "optimize_extract_year",
                                  "Rewrite comparisons of EXTRACT(YEAR ...) with a constant into ranges of its operand", true);

namespace {

using Mode = Comparison::Mode;

// The last year whose successor still starts inside the timestamp range.
constexpr int64_t lastRewrittenYear = 294275;

bool isYearType(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: return true;
      case TypeTag::Numeric: return type.getSecondModifier() == 0;
      default: return false;
   }
}

// The slot of X in extractyear(X) of a date or timestamp, directly or under a cast to integer or bigint; null for
// any other operand.
std::unique_ptr<Expression>* findYearOperand(Expression& left) {
   Expression* call = &left;
   if (call->getKind() == ExpressionKind::Cast) {
      TypeTag tag = call->getType().getTag();
      if (tag != TypeTag::Integer && tag != TypeTag::BigInt) return nullptr;
      call = &static_cast<Cast&>(*call).getOperand();
   }
   if (call->getKind() != ExpressionKind::UnaryFunction) return nullptr;
   auto& unary = static_cast<UnaryExpression&>(*call);
   if (unary.getFunctionId() != FunctionDescriptor::extractYear) return nullptr;
   // The years of an interval are no range of it.
   TypeTag operand = unary.getOperand()->getType().getTag();
   return operand == TypeTag::Date || operand == TypeTag::Timestamp || operand == TypeTag::TimestampTZ ? &unary.getOperand() : nullptr;
}

// The constant as a year of the rewrite; none when it is NULL, not an integer, or out of range.
std::optional<int64_t> constantYear(const Expression& right) {
   try {
      RuntimeException::SuppressLogging quiet;
      SqlValue year = right.evaluate(nullptr).castTo(Type(TypeTag::Integer, false), ErrorHandling::Trap);
      int64_t value = year.getIntegerValue(year.getType());
      if (value < 1 || value > lastRewrittenYear) return std::nullopt;
      return value;
   } catch (const RuntimeException&) {
      return std::nullopt;
   }
}

// January 1 of the year at midnight in the type of x; a timestamptz is midnight in the session's time zone.
std::unique_ptr<Expression> yearStart(int64_t year, Type type, bool asPredicate) {
   uint64_t start = DateTimeRuntime::makeTimestamp(static_cast<int32_t>(year), 1, 1, 0, 0, 0.0);
   SqlValue value = SqlValue::fromInteger(static_cast<int64_t>(start), Type(TypeTag::Timestamp, false));
   return Const::create(value.castTo(type, ErrorHandling::Trap), asPredicate);
}

}

bool Comparison::rewriteExtractYear(std::unique_ptr<Expression>& slot, bool asPredicate) {
   if (!Session::getBoolSetting(Session::tryGetCurrent(), optimizeExtractYear)) return false;
   if (!right->isConstant() || !isYearType(right->getType())) return false;
   std::unique_ptr<Expression>* operandSlot = findYearOperand(*left);
   if (!operandSlot) return false;
   std::unique_ptr<Expression>& operand = *operandSlot;
   bool range = mode == Mode::Equal || mode == Mode::NotEqual || mode == Mode::Is || mode == Mode::IsNot;
   if (range && operand->isVolatile()) return false;
   if ((mode == Mode::Is || mode == Mode::IsNot) && operand->getType().isNullable()) return false;
   // A constant that cannot be evaluated leaves the comparison as it is, as do bounds that do not convert.
   std::optional<int64_t> year = constantYear(*right);
   if (!year) return false;
   Type type = operand->getType();
   int64_t boundYear = mode == Mode::LessOrEqual || mode == Mode::Greater ? *year + 1 : *year;
   std::unique_ptr<Expression> low, high;
   try {
      RuntimeException::SuppressLogging quiet;
      low = yearStart(boundYear, type, asPredicate);
      if (range) high = yearStart(*year + 1, type, asPredicate);
   } catch (const RuntimeException&) {
      return false;
   }
   switch (mode) {
      case Mode::Less:
      case Mode::LessOrEqual: slot = std::make_unique<Comparison>(std::move(operand), std::move(low), Mode::Less, collation); return true;
      case Mode::Greater:
      case Mode::GreaterOrEqual: slot = std::make_unique<Comparison>(std::move(operand), std::move(low), Mode::GreaterOrEqual, collation); return true;
      default: break;
   }
   BuiltinExpression::Arguments bounds;
   bounds.push_back(std::make_unique<Comparison>(operand->clone(), std::move(low), Mode::GreaterOrEqual, collation));
   bounds.push_back(std::make_unique<Comparison>(std::move(operand), std::move(high), Mode::Less, collation));
   std::unique_ptr<Expression> within = std::make_unique<BuiltinExpression>(std::move(bounds), FunctionDescriptor::andFunction, collation);
   if (mode == Mode::NotEqual || mode == Mode::IsNot) within = std::make_unique<UnaryExpression>(std::move(within), FunctionDescriptor::notFunction);
   slot = std::move(within);
   return true;
}

}
