// The korvane functions that bring date and time values to timestamps at analysis: normalize_datetime (a date
// at midnight, a time or interval counted from 1899-12-30) and to_datetime (a timestamp, moved on by 48 hours
// when the second argument is a time or interval). Both build their addition directly, without a typing mode.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"

#include <utility>

namespace norda {

namespace {

constexpr uint32_t normalizeDatetimeId = 162, toDatetimeId = 172;
// 1899-12-30 as a Julian day number, the day the korvane date and time values count from.
constexpr int64_t dayZero = 2415019;
constexpr int64_t twoDaysInMicroseconds = 48LL * 3600 * 1000000;

// left + right; the type logic holds the addition of a time span to a point in time with the point first, so
// the operands go in the order it takes.
std::unique_ptr<algebra::Expression> add(std::unique_ptr<algebra::Expression> left, std::unique_ptr<algebra::Expression> right) {
   const uint32_t function = algebra::FunctionDescriptor::find("add")->id;
   Type leftParameter, rightParameter;
   bool swapped = false;
   codegen::findBinaryFunction(function, left->getType(), right->getType(), leftParameter, rightParameter, swapped);
   if (swapped) std::swap(left, right);
   return std::make_unique<algebra::BinaryExpression>(std::move(left), std::move(right), function);
}

}

bool SemanticAnalysis::Impl::analyzeKorvaneDateTimeForm(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   if (id != normalizeDatetimeId && id != toDatetimeId) return false;
   auto fail = [&] {
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in call to {0}", name.toPlainString()),
         name.begin, name.end);
   };
   auto tag = [&](size_t i) { return arguments[i]->getType().getTag(); };
   if (id == normalizeDatetimeId) {
      checkArgumentCount(name, arguments.size(), 1);
      switch (tag(0)) {
         case TypeTag::Date:
            result = add(std::move(arguments[0]), algebra::Const::create(SqlValue::fromInteger(0, Type(TypeTag::Time, false))));
            return true;
         case TypeTag::Time:
         case TypeTag::Interval:
            result = add(algebra::Const::create(SqlValue::fromInteger(dayZero, Type(TypeTag::Date, false))), std::move(arguments[0]));
            return true;
         case TypeTag::Timestamp:
         case TypeTag::TimestampTZ: result = std::move(arguments[0]); return true;
         default: fail();
      }
   }
   checkArgumentCount(name, arguments.size(), 2);
   if (tag(0) != TypeTag::Timestamp) fail();
   switch (tag(1)) {
      case TypeTag::Date:
      case TypeTag::Timestamp: result = std::move(arguments[0]); return true;
      case TypeTag::Time:
      case TypeTag::Interval: {
         const data128_t twoDays = IntervalParts{twoDaysInMicroseconds, 0, 0}.data();
         result = add(algebra::Const::create(SqlValue::fromData(twoDays, false, Type(TypeTag::Interval, false))), std::move(arguments[0]));
         return true;
      }
      default: fail();
   }
   return true;
}

}
