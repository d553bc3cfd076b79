// Window-function calls: where they may stand, the OVER clause resolved through the block's WINDOW clause, the
// partitioning, ordering and frame of the window, and the descriptor handed to a Window operator over the clause's input.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/BuiltinFunctionNames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace norda {

namespace {

using Info = algebra::AggregateInfo;

ExperimentalFeature holisticAggregates("holistic_aggregates", "Enables holistic aggregates",
   LocalizedString(semanticAnalysisModule, "Holistic aggregates are disabled"), "Feature has insufficient test coverage.", 0);

// The parts of a window after following the names it copies from.
struct WindowClauses {
   const sqlparser::Node* partition = nullptr;
   const sqlparser::Node* order = nullptr;
   const sqlparser::Node* frame = nullptr;
};

// Whether the join passes each row of its left side on once: a subquery's value or mark beside each row.
bool keepsLeftRows(algebra::Join& join) {
   switch (join.getJoinType()) {
      case algebra::JoinType::LeftSingle:
      case algebra::JoinType::LeftMark: return true;
      case algebra::JoinType::LeftOuter: return join.getRight()->isSingleton(false);
      case algebra::JoinType::Inner: return join.getRight()->isSingleton(true);
      default: return false;
   }
}

// Window functions see the clause's rows before its set-returning functions multiply them: the window goes
// beneath the lowest of their joins that it reads nothing from. On the way down it passes only what keeps each
// row of its input once (other windows, the select list's values, the joins of subqueries) and needs every
// column it reads below.
void placeWindow(std::unique_ptr<algebra::Operator>& top, std::unique_ptr<algebra::Window> window, const Scope& scope) {
   algebra::IUSet required;
   window->getRequiredIUs(required);
   std::unique_ptr<algebra::Operator>* place = &window->getInput();
   for (std::unique_ptr<algebra::Operator>* slot = place;;) {
      std::unique_ptr<algebra::Operator>* below = nullptr;
      bool multiplies = false;
      if ((*slot)->getKind() == algebra::OperatorKind::Window || (*slot)->getKind() == algebra::OperatorKind::Map) {
         below = &static_cast<algebra::UnaryOperator&>(**slot).getInput();
      } else if (auto* join = dynamic_cast<algebra::Join*>(slot->get())) {
         multiplies = std::find(scope.setReturningJoins.begin(), scope.setReturningJoins.end(), join) != scope.setReturningJoins.end();
         if (multiplies || keepsLeftRows(*join)) below = &join->getLeft();
      }
      if (!below || !*below || !required.isSubsetOf((*below)->getProducedIUSet())) break;
      slot = below;
      if (multiplies) place = slot;
   }
   if (place == &window->getInput()) {
      top = std::move(window);
      return;
   }
   std::unique_ptr<algebra::Operator> rest = std::move(window->getInput());
   window->getInput() = std::move(*place);
   *place = std::move(window);
   top = std::move(rest);
}

}

// Following OVER (w ...) and WINDOW w2 AS (w ...): the partitioning comes from w, the ordering from w unless w has
// none, and w may not have a frame of its own.
static WindowClauses resolveWindow(SemanticAnalysis::Impl& analysis, const sqlparser::Node& over, Scope& scope, uint32_t depth) {
   auto named = [&](const sqlparser::Node& at, const sqlparser::Node* nameNode) -> const sqlparser::Node& {
      std::string name = ASTHelper::getLiteralText(nameNode);
      auto found = scope.namedWindows.find(name);
      if (found == scope.namedWindows.end() || !found->second || depth > scope.namedWindows.size())
         analysis.throwAtNode(at, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "window \"{0}\" does not exist", name));
      return *found->second;
   };
   if (over.variant() == astql::WindowDefinition::Reference) return resolveWindow(analysis, named(over, over.child(astql::WindowDefinition::name)), scope, depth + 1);
   if (over.variant() != astql::WindowDefinition::Spec) ASTHelper::throwInvalidAST();
   WindowClauses own{over.child(astql::WindowDefinition::partition), over.child(astql::WindowDefinition::order),
                     over.child(astql::WindowDefinition::frame)};
   const sqlparser::Node* base = over.child(astql::WindowDefinition::name);
   if (!base) return own;
   std::string name = ASTHelper::getLiteralText(base);
   WindowClauses copied = resolveWindow(analysis, named(over, base), scope, depth + 1);
   auto refuse = [&](const char* message) { analysis.throwAtNode(over, makeSqlstate("42P20"), LocalizedString(semanticAnalysisModule, message, name)); };
   if (own.partition) refuse("cannot override PARTITION BY clause of window \"{0}\"");
   if (own.order && copied.order) refuse("cannot override ORDER BY clause of window \"{0}\"");
   if (copied.frame) refuse("cannot copy window \"{0}\" because it has a frame clause");
   return {copied.partition, own.order ? own.order : copied.order, own.frame};
}

void SemanticAnalysis::Impl::checkWindowDefinition(const sqlparser::Node& spec, Scope& block) { resolveWindow(*this, spec, block, 0); }

std::vector<algebra::SortOrder::OrderByEntry> SemanticAnalysis::Impl::analyzeSortSpecification(const sqlparser::Node* list, Scope& scope,
   std::unique_ptr<algebra::Operator>* input) {
   std::vector<algebra::SortOrder::OrderByEntry> entries;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* item = ASTHelper::listValue(iterator);
      if (!item || !item->is(astql::SortBy::kind) || !item->child(astql::SortBy::value)) ASTHelper::throwInvalidAST();
      algebra::SortOrder::OrderByEntry entry;
      CollateInfo collation;
      analyzeExpression(entry.value, *item->child(astql::SortBy::value), scope, input, Type(), collation);
      if (isUntyped(*entry.value)) throwCannotDeduceType(*entry.value, nullptr);
      refuseUnorderedType(entry.value->getType(), *item);
      entry.descending = item->child(astql::SortBy::descending) != nullptr;
      const sqlparser::Node* nullsFirst = item->child(astql::SortBy::nullsFirst);
      entry.nullFirst = nullsFirst ? nullsFirst->variant() == astql::Literal::True : entry.descending;
      entry.collate = collation.getCollator(item, statementNode());
      entries.push_back(std::move(entry));
   }
   return entries;
}

void SemanticAnalysis::Impl::analyzeFrameBound(const sqlparser::Node& bound, bool start, const sqlparser::Node& frame, Info& info, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type orderedType) {
   Info::BoundMode& mode = start ? info.startMode : info.endMode;
   std::unique_ptr<algebra::Expression>& offset = start ? info.startExp : info.endExp;
   // analyzeFrame refused the misplaced unbounded bounds.
   switch (bound.variant()) {
      case astql::FrameBound::CurrentRow: mode = Info::BoundMode::CurrentRow; return;
      case astql::FrameBound::UnboundedPreceding:
      case astql::FrameBound::UnboundedFollowing: mode = Info::BoundMode::Unbounded; return;
      case astql::FrameBound::Preceding:
      case astql::FrameBound::Following: break;
      case astql::FrameBound::PrecedingOrNull:
      case astql::FrameBound::FollowingOrNull:
         throwAtNode(bound, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "OR NULL frame bounds are not supported"));
      default: ASTHelper::throwInvalidAST();
   }
   const sqlparser::Node* value = bound.child(astql::FrameBound::value);
   if (!value) ASTHelper::throwInvalidAST();
   bool preceding = bound.variant() == astql::FrameBound::Preceding;
   if (frame.variant() == astql::WindowFrame::Range) {
      mode = Info::BoundMode::Value;
      offset = analyzeRangeOffset(*value, start, preceding, info, scope, input, orderedType);
      return;
   }
   // The offset is evaluated once for the whole query: it may not read the rows.
   std::unique_ptr<algebra::Expression> expression;
   CollateInfo collation;
   analyzeExpression(expression, *value, scope, input, Type(TypeTag::BigInt, false), collation);
   if (!expression->isConstant() && hasUnboundParameters()) {
      // An offset that comes with each execution: the statement is compiled when it is known.
      if (isUntyped(*expression)) assignDeducedType(expression, Type(TypeTag::BigInt, false));
      markParameterValueNeeded();
      mode = Info::BoundMode::Value;
      offset = algebra::Const::createInt(0, Type(TypeTag::BigInt, false));
      return;
   }
   if (!expression->isConstant())
      throwAtNode(*value, makeSqlstate("42P10"), LocalizedString(semanticAnalysisModule, "argument of ROWS must not contain variables"));
   // A quoted offset as written is read as the row count it spells ('2' PRECEDING), refused as bigint input otherwise.
   if (isPlainStringLiteral(*value) && isStringLiteral(*expression))
      expression = algebra::Const::create(
         static_cast<const algebra::Const&>(*expression).getValue().castTo(Type(TypeTag::BigInt, false), ErrorHandling::Trap));
   // Fractional offsets round to the bigint they are assigned to.
   if (!isNumericalType(expression->getType()) && !isUntyped(*expression))
      throwAtNode(*value, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "argument of ROWS must be type bigint"));
   bool isNull = false;
   int64_t amount = evaluateIntegerConstant(*expression, LocalizedString(semanticAnalysisModule, "argument of ROWS must be a constant"), &isNull);
   if (isNull && describingNulls) amount = 0;
   else if (isNull)
      throwAtNode(*value, makeSqlstate("22004"),
         LocalizedString(semanticAnalysisModule, start ? "frame starting offset must not be null" : "frame ending offset must not be null"));
   if (amount < 0)
      throwAtNode(*value, makeSqlstate("22013"),
         LocalizedString(semanticAnalysisModule, start ? "frame starting offset must not be negative" : "frame ending offset must not be negative"));
   mode = Info::BoundMode::Value;
   offset = algebra::Const::createInt(preceding ? -amount : amount, Type(TypeTag::BigInt, false));
}

namespace {

// A double precision bound moves past the largest finite value to the infinity, as the floating-point sum does,
// rather than failing as the sum of two values does otherwise. An infinite offset that moves the infinity of the
// other sign would give NaN: such a frame reaches every value but NaN on that side, so the bound is the infinity at
// that end, -infinity where low is set (a start bound ascending, an end bound descending). A NaN key keeps its NaN bound.
std::unique_ptr<algebra::Expression> holdDoubleRangeBound(std::unique_ptr<algebra::Expression> sum, const algebra::Expression& key, double offset,
   bool subtract, bool low) {
   const double infinity = std::numeric_limits<double>::infinity();
   const double moved = subtract ? -infinity : infinity;
   const Type type = sum->getType();
   auto constant = [&](double value) { return algebra::Const::create(SqlValue::fromDouble(value, type)); };
   if (std::isinf(offset)) {
      std::vector<algebra::CaseExpression::SimpleCase::Case> cases(1);
      cases.front().values.push_back(algebra::Const::create(SqlValue::fromDouble(-moved, key.getType().withNullable(false))));
      cases.front().result = constant(low ? -infinity : infinity);
      return std::make_unique<algebra::CaseExpression::SimpleCase>(key.clone(), std::move(cases), std::move(sum), nullptr);
   }
   // The last key whose sum stays finite, found from an estimate a few steps off; the sums only grow with the key.
   auto finite = [&](double k) { return std::isfinite(subtract ? k - offset : k + offset); };
   const double towards = moved, away = -moved;
   double last = subtract ? -std::numeric_limits<double>::max() + offset : std::numeric_limits<double>::max() - offset;
   while (!finite(last)) last = std::nextafter(last, away);
   for (double next = std::nextafter(last, towards); std::isfinite(next) && finite(next); next = std::nextafter(last, towards)) last = next;
   if (!std::isfinite(std::nextafter(last, towards))) return sum;
   // NaN orders above every other value.
   const Type keyType = key.getType().withNullable(false);
   std::vector<algebra::CaseExpression::SearchedCase::Case> cases(subtract ? 1 : 2);
   if (!subtract) {
      cases.front().condition =
         std::make_unique<algebra::Comparison>(key.clone(), algebra::Const::create(SqlValue::fromDouble(infinity, keyType)), algebra::Comparison::Mode::Greater, nullptr);
      cases.front().result = sum->clone();
   }
   cases.back().condition = std::make_unique<algebra::Comparison>(key.clone(), algebra::Const::create(SqlValue::fromDouble(last, keyType)),
      subtract ? algebra::Comparison::Mode::Less : algebra::Comparison::Mode::Greater, nullptr);
   cases.back().result = constant(moved);
   return std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases), std::move(sum));
}

// A numeric key moves by whole steps of its own scale, so the offset counts in those steps: rounded down where the
// bound reaches back towards the key (a start before it, an end after it) and up where it reaches past it. An offset
// beyond any two keys' distance reaches past every key, as does the largest one that any key of the type's precision
// moves by within the 64 bits of the sum, which the offset is held to.
std::unique_ptr<algebra::Expression> numericRangeStep(const SqlValue& offset, const Type& keyType, bool roundUp) {
   const Type offsetType = offset.getType();
   const int keyScale = keyType.getSecondModifier();
   const int offsetScale = offsetType.getTag() == TypeTag::Numeric ? offsetType.getSecondModifier() : 0;
   __int128 steps = offset.getIntegerValue(offsetType);
   bool dropped = false;
   for (int digit = offsetScale; digit > keyScale; --digit) {
      dropped = dropped || steps % 10 != 0;
      steps /= 10;
   }
   if (dropped && roundUp) ++steps;
   const uint32_t precision = keyType.getFirstModifier() ? keyType.getFirstModifier() : 18;
   __int128 tenToPrecision = 1;
   for (uint32_t digit = 0; digit < precision; ++digit) tenToPrecision *= 10;
   const __int128 widest = std::numeric_limits<int64_t>::max() - (tenToPrecision - 1);
   for (int digit = offsetScale; digit < keyScale && steps <= widest; ++digit) steps *= 10;
   if (steps > widest) steps = widest;
   return algebra::Const::create(SqlValue::fromInteger(static_cast<int64_t>(steps), Type(TypeTag::Numeric, false, precision, keyScale)));
}

// The type a parameter or a quoted text takes as the offset of a numeric key: room for any two keys' distance, and
// every decimal left beyond it, since the digits past the key's scale decide whether the bound reaches one more of
// its steps (held to the key's scale, a 1.95 would move by 2.0 steps of 0.1 rather than 1.9).
Type numericOffsetType(const Type& keyType) {
   const int precision = keyType.getFirstModifier() ? static_cast<int>(keyType.getFirstModifier()) : 18;
   const int keyScale = keyType.getSecondModifier();
   const int distanceDigits = precision - keyScale + 1;
   return Type(TypeTag::Numeric, false, 18, static_cast<uint16_t>(std::clamp(18 - distanceDigits, keyScale, 18)));
}

}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeRangeOffset(const sqlparser::Node& value, bool start, bool preceding, Info& info,
   Scope& scope, std::unique_ptr<algebra::Operator>* input, Type orderedType) {
   if (info.frameOrderBy.size() != 1)
      throwAtNode(value, makeSqlstate("42P20"), LocalizedString(semanticAnalysisModule, "RANGE with offset PRECEDING/FOLLOWING requires exactly one ORDER BY column"));
   algebra::SortOrder::OrderByEntry& key = info.frameOrderBy.front();
   const Type keyType = key.value->getType();
   // Dates, time stamps, times of day and intervals lie an interval apart; a time of day moves by the interval's time
   // part alone, as its arithmetic has it.
   const TypeTag tag = orderedType.getTag();
   const bool timeOfDay = tag == TypeTag::Time;
   const bool byInterval = tag == TypeTag::Date || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ || timeOfDay || tag == TypeTag::Interval;
   const Type amountHint = byInterval               ? Type(TypeTag::Interval, false)
                           : tag == TypeTag::Numeric ? numericOffsetType(orderedType)
                                                     : orderedType.withNullable(false);
   std::unique_ptr<algebra::Expression> amount;
   CollateInfo amountCollation;
   analyzeExpression(amount, value, scope, input, amountHint, amountCollation);
   if (!amount->isConstant() && hasUnboundParameters()) {
      // As for ROWS: compiled with the offset's value; until then the bound is the key itself.
      if (isUntyped(*amount)) assignDeducedType(amount, amountHint);
      markParameterValueNeeded();
      return key.value->clone();
   }
   if (describingNulls && amount->isConstant() && amount->evaluate().isNull()) return key.value->clone();
   if (!amount->isConstant())
      throwAtNode(value, makeSqlstate("42P10"), LocalizedString(semanticAnalysisModule, "argument of RANGE must not contain variables"));
   if (isUntyped(*amount)) assignDeducedType(amount, amountHint);
   // A quoted offset is read as one of the key's offsets.
   if (isStringLiteral(*amount) && !coerceExpression(amount, amountHint, true)) ASTHelper::throwInvalidAST();
   // A time of day is the interval it lasts after midnight.
   if (byInterval && amount->getType().getTag() == TypeTag::Time && !coerceExpression(amount, Type(TypeTag::Interval, amount->getType().isNullable()), false))
      ASTHelper::throwInvalidAST();
   // Integer orderings compute their bounds in bigint, double precision ones in double precision; numeric ones and
   // those of intervals in the type of the sum, which the key takes then.
   const Type amountType = amount->getType();
   Type common;
   if (isIntegralType(orderedType) && isIntegralType(amountType))
      common = Type(TypeTag::BigInt, false);
   else if (tag == TypeTag::Double && isNumericalType(amountType))
      common = Type(TypeTag::Double, false);
   else if (!byInterval && !isNumericalType(orderedType))
      throwAtNode(value, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "RANGE with offset PRECEDING/FOLLOWING is not supported for column type {0}",
            formatType(orderedType.withNullable(true))));
   else if (!(tag == TypeTag::Numeric && (amountType.getTag() == TypeTag::Numeric || isIntegralType(amountType))) &&
            !(byInterval && amountType.getTag() == TypeTag::Interval))
      throwAtNode(value, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "RANGE with offset PRECEDING/FOLLOWING is not supported for column type {0} and offset type {1}",
            formatType(orderedType.withNullable(true)), formatType(amountType.withNullable(true))));
   if (common.getTag() != TypeTag::Void && !coerceExpression(amount, common, false)) ASTHelper::throwInvalidAST();
   SqlValue evaluated = amount->evaluate();
   if (evaluated.isNull())
      throwAtNode(value, makeSqlstate("22004"),
         LocalizedString(semanticAnalysisModule, start ? "frame starting offset must not be null" : "frame ending offset must not be null"));
   // A NaN is no size either.
   bool negative = false;
   if (amount->getType().getTag() == TypeTag::Interval) {
      // The interval's span, a month counted as 30 days, as intervals order; a time of day moves by the time part
      // alone, as its arithmetic has it.
      const IntervalParts parts = IntervalParts::of(evaluated.getData());
      constexpr __int128 dayMicroseconds = 86400000000;
      negative = timeOfDay ? parts.microseconds < 0
                           : (static_cast<__int128>(parts.months) * 30 + parts.days) * dayMicroseconds + parts.microseconds < 0;
      if (timeOfDay)
         amount = algebra::Const::create(SqlValue::fromData(IntervalParts{parts.microseconds, 0, 0}.data(), false, Type(TypeTag::Interval, false)));
   } else {
      const double size = evaluated.castTo(Type(TypeTag::Double, false), ErrorHandling::Trap).getDoubleValue();
      negative = !(size >= 0);
   }
   if (negative)
      throwAtNode(value, makeSqlstate("22013"), LocalizedString(semanticAnalysisModule, "invalid preceding or following size in window function"));
   if (tag == TypeTag::Numeric) amount = numericRangeStep(evaluated, keyType.withNullable(false), start != preceding);
   // The ordering sorts by the key in the bounds' type, which orders and groups its rows alike.
   if (common.getTag() != TypeTag::Void && key.value->getType().withNullable(false) != common &&
       !coerceExpression(key.value, common.withNullable(keyType.isNullable()), true))
      ASTHelper::throwInvalidAST();
   // The bound lies offset before or after the key in the ordering's direction. An integer bound beyond 64 bits lies
   // beyond every key: a start bound that follows the key or an end bound that precedes it holds no key on that side,
   // which a NULL bound of a key that is not NULL tells the frame predicates; the other bounds hold every key there
   // and saturate, the key being first held to where the offset still fits.
   bool subtract = preceding != key.descending;
   std::unique_ptr<algebra::Expression> base = key.value->clone();
   std::unique_ptr<algebra::Expression> beyondKeys;
   if (common.getTag() == TypeTag::BigInt) {
      const int64_t offset = evaluated.getIntegerValue(common);
      std::unique_ptr<algebra::Expression> limit = algebra::Const::createInt(
         subtract ? std::numeric_limits<int64_t>::min() + offset : std::numeric_limits<int64_t>::max() - offset, common);
      if (start != preceding)
         beyondKeys = std::make_unique<algebra::Comparison>(base->clone(), limit->clone(),
            subtract ? algebra::Comparison::Mode::Less : algebra::Comparison::Mode::Greater, nullptr);
      algebra::CaseExpression::Arguments held;
      held.push_back(std::move(base));
      held.push_back(std::move(limit));
      if (subtract)
         base = std::make_unique<algebra::CaseExpression::Greatest>(std::move(held), nullptr, true, false);
      else
         base = std::make_unique<algebra::CaseExpression::Least>(std::move(held), nullptr, true, false);
   }
   std::unique_ptr<algebra::Expression> bound;
   CollateInfo collation;
   makeBinaryFunction(bound, std::move(base), CollateInfo(), std::move(amount), CollateInfo(),
      algebra::FunctionDescriptor::find(subtract ? "sub" : "add")->id, "invalid RANGE frame bound", collation);
   if (beyondKeys) {
      std::vector<algebra::CaseExpression::SearchedCase::Case> cases(1);
      cases.front().condition = std::move(beyondKeys);
      cases.front().result = algebra::Const::createNull(bound->getType().withNullable(true));
      bound = std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases), std::move(bound));
   }
   if (common.getTag() == TypeTag::Double) bound = holdDoubleRangeBound(std::move(bound), *key.value, evaluated.getDoubleValue(), subtract, start != key.descending);
   // 'infinity' and '-infinity' are the first and last day or instant: moved by any offset they stay where they are,
   // as infinities do, rather than leave the range.
   if (tag == TypeTag::Date || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ) {
      // A date's ends are its first and last day; the key may already be the time stamp of that day's midnight,
      // when the frame's other bound made it one.
      const Type endType = key.value->getType().withNullable(false);
      const uint64_t day = DateTimeRuntime::microsecondsPerDay;
      std::vector<algebra::CaseExpression::SimpleCase::Case> ends(1);
      for (uint64_t end : {DateTimeRuntime::minTimestamp, DateTimeRuntime::maxTimestamp}) {
         if (tag == TypeTag::Date) end = endType.getTag() == TypeTag::Date ? end / day : end / day * day;
         ends.front().values.push_back(algebra::Const::create(SqlValue::fromData(data128_t{end, 0}, false, endType)));
      }
      ends.front().result = key.value->clone();
      if (!coerceExpression(ends.front().result, bound->getType().withNullable(keyType.isNullable()), true)) ASTHelper::throwInvalidAST();
      bound = std::make_unique<algebra::CaseExpression::SimpleCase>(key.value->clone(), std::move(ends), std::move(bound), nullptr);
   }
   // A date's bound is a time stamp: the key sorts as one. A numeric sum may have a larger scale, which the key, and
   // the frame's other bound, take too (analyzeFrame).
   const Type boundType = bound->getType();
   if (common.getTag() == TypeTag::Void && key.value->getType().withNullable(false) != boundType.withNullable(false) &&
       !coerceExpression(key.value, boundType.withNullable(keyType.isNullable()), true))
      ASTHelper::throwInvalidAST();
   return bound;
}

void SemanticAnalysis::Impl::analyzeFrame(const sqlparser::Node& frame, Info& info, Scope& scope, std::unique_ptr<algebra::Operator>* input) {
   if (frame.variant() == astql::WindowFrame::Groups)
      throwAtNode(frame, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "GROUPS frame extent not supported"));
   info.rowsmode = frame.variant() == astql::WindowFrame::Rows;
   if (const sqlparser::Node* exclude = frame.child(astql::WindowFrame::exclude)) {
      switch (exclude->variant()) {
         case astql::WindowFrameExclusion::CurrentRow: info.exclude = Info::Exclusion::CurrentRow; break;
         case astql::WindowFrameExclusion::Group: info.exclude = Info::Exclusion::Group; break;
         case astql::WindowFrameExclusion::Ties: info.exclude = Info::Exclusion::Ties; break;
         default: ASTHelper::throwInvalidAST();
      }
   }
   const sqlparser::Node* extent = frame.child(astql::WindowFrame::extent);
   if (!extent || !extent->child(astql::WindowExtent::value1)) ASTHelper::throwInvalidAST();
   const sqlparser::Node& first = *extent->child(astql::WindowExtent::value1);
   const sqlparser::Node* second = extent->variant() == astql::WindowExtent::FullRange ? extent->child(astql::WindowExtent::value2) : nullptr;
   // A frame cannot end before it starts by the kinds of its bounds alone, whatever their offsets.
   auto isOffset = [](const sqlparser::Node& bound) {
      return bound.variant() == astql::FrameBound::Preceding || bound.variant() == astql::FrameBound::Following;
   };
   auto isFollowing = [](const sqlparser::Node& bound) { return bound.variant() == astql::FrameBound::Following; };
   auto isPreceding = [](const sqlparser::Node& bound) {
      return bound.variant() == astql::FrameBound::Preceding || bound.variant() == astql::FrameBound::UnboundedPreceding;
   };
   auto refuse = [&](const char* message) { throwAtNode(frame, makeSqlstate("42P20"), LocalizedString(semanticAnalysisModule, message)); };
   if (first.variant() == astql::FrameBound::UnboundedFollowing) refuse("frame start cannot be UNBOUNDED FOLLOWING");
   if (second && second->variant() == astql::FrameBound::UnboundedPreceding) refuse("frame end cannot be UNBOUNDED PRECEDING");
   if (second && first.variant() == astql::FrameBound::CurrentRow && second->variant() == astql::FrameBound::Preceding)
      refuse("frame starting from current row cannot have preceding rows");
   // Written alone, a start bound ends the frame at the current row; written as an end, the current row precedes it.
   if (isFollowing(first) && !second) refuse("frame starting from following row cannot end with current row");
   if (isFollowing(first) && second && (second->variant() == astql::FrameBound::CurrentRow || isPreceding(*second)))
      refuse("frame starting from following row cannot have preceding rows");
   // A time of day's bounds may lie before midnight or after it, where a time would wrap: the key orders as its span
   // since midnight, an interval, which the offsets move.
   Type orderedType;
   if (!info.rowsmode && info.frameOrderBy.size() == 1 && (isOffset(first) || (second && isOffset(*second)))) {
      std::unique_ptr<algebra::Expression>& key = info.frameOrderBy.front().value;
      orderedType = key->getType();
      if (orderedType.getTag() == TypeTag::Time) {
         std::unique_ptr<algebra::Expression> span;
         CollateInfo spanCollation;
         makeBinaryFunction(span, std::move(key), CollateInfo(), algebra::Const::create(SqlValue::fromInteger(0, Type(TypeTag::Time, false))), CollateInfo(),
            algebra::FunctionDescriptor::find("sub")->id, "invalid RANGE frame bound", spanCollation);
         key = std::move(span);
      }
   }
   analyzeFrameBound(first, true, frame, info, scope, input, orderedType);
   if (second) analyzeFrameBound(*second, false, frame, info, scope, input, orderedType);
   // The start bound of a RANGE frame meets the key in the type the end bound gave it.
   if (!info.rowsmode && info.startMode == Info::BoundMode::Value && info.endMode == Info::BoundMode::Value) {
      const Type keyType = info.frameOrderBy.front().value->getType();
      if (info.startExp->getType().withNullable(false) != keyType.withNullable(false) &&
          !coerceExpression(info.startExp, keyType.withNullable(info.startExp->getType().isNullable()), true))
         ASTHelper::throwInvalidAST();
   }
}

void SemanticAnalysis::Impl::analyzeWindowFunctionCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation,
   uint32_t callee, const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation,
   const Schema* aggregateCatalog) {
   const sqlparser::Node* over = invocation.child(astql::FunctionSpec::over);
   const sqlparser::Node& call = *invocation.child(astql::FunctionSpec::call);
   if (!over)
      throwAtNode(invocation, makeSqlstate("42809"), LocalizedString(semanticAnalysisModule, "window function {0} requires an OVER clause", name.toString()));
   if (scope.insideAggregate)
      throwAtNode(invocation, makeSqlstate("42803"), LocalizedString(semanticAnalysisModule, "aggregate function calls cannot contain window function calls"));
   if (scope.continuousView && scope.streamReferences != 0)
      throwAtNode(invocation, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Continuous views do not support windows on streams."));
   if (scope.insideWindow)
      throwAtNode(invocation, makeSqlstate("42P20"), LocalizedString(semanticAnalysisModule, "window function calls cannot be nested"));
   if (!scope.windowsAllowed || !input || !*input)
      throwAtNode(invocation, makeSqlstate("42P20"), LocalizedString(semanticAnalysisModule, "window functions are not allowed here"));
   if (invocation.child(astql::FunctionSpec::filter))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "FILTER not implemented yet"));
   const bool builtinWindow = !aggregateCatalog && builtinFunctionCategory(callee) == BuiltinFunctionCategory::Window;
   // A holistic function ranks the rows by the ordering inside its call.
   const bool holistic = builtinWindow && isHolisticWindowFunction(builtinFunctionNumber(callee));
   const bool distinct = call.child(astql::FunctionCall::distinct) != nullptr;
   CallModifiers permitted;
   permitted.over = true;
   permitted.nullTreatment = true;
   permitted.order = holistic;
   // Only aggregates over a window take DISTINCT, which refolds every frame's distinct values: experimental too.
   permitted.distinct = !builtinWindow;
   checkCallModifiers(invocation, name, permitted);
   if (holistic || distinct) holisticAggregates.ensureEnabled(LocalizedString());
   if (distinct && aggregateCatalog)
      throwAtNode(call, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "User-defined aggregates with DISTINCT are not supported."));
   const sqlparser::Node* ignoreNulls = invocation.child(astql::FunctionSpec::nullTreatment);
   if (ignoreNulls && ignoreNulls->variant() != astql::Literal::True) ignoreNulls = nullptr;
   if (ignoreNulls && !builtinWindow)
      throwAtNode(*ignoreNulls, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "IGNORE NULLS is not supported"));

   scope.insideWindow = true;
   WindowClauses window = resolveWindow(*this, *over, scope, 0);
   Info info;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, window.partition); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* node = ASTHelper::listValue(iterator);
      algebra::AggregationLogic::Value value;
      CollateInfo partitionCollation;
      analyzeExpression(value.value, *node, scope, input, Type(), partitionCollation);
      if (value.value->isConstant()) continue;
      if (isUntyped(*value.value)) throwCannotDeduceType(*value.value, nullptr);
      partitionCollation.checkUnambiguous(node, statementNode());
      value.collate = equalityCollator(partitionCollation, value.value->getType(), node);
      info.partitionBy.push_back(std::move(value));
   }
   info.frameOrderBy = analyzeSortSpecification(window.order, scope, input);
   info.endMode = info.frameOrderBy.empty() ? Info::BoundMode::Unbounded : Info::BoundMode::CurrentRow;
   if (window.frame) analyzeFrame(*window.frame, info, scope, input);
   if (holistic) info.operationOrderBy = analyzeSortSpecification(call.child(astql::FunctionCall::order), scope, input);
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = analyzeArguments(call.child(astql::FunctionCall::args), scope, input, collations);
   if (aggregateCatalog) {
      coerceUserDefinedAggregateArguments(call, *aggregateCatalog, callee, arguments, "invalid argument type in call to user-defined windowed aggregate");
      result = registerUserDefinedAggregate(info.aggregation, std::move(arguments[0]), *aggregateCatalog, callee);
   } else if (builtinWindow) {
      result = analyzeWindowFunction(call, builtinFunctionNumber(callee), name, info, std::move(arguments), ignoreNulls);
   } else {
      result = analyzeBuiltinAggregate(call, builtinFunctionNumber(callee), info.aggregation, std::move(arguments), collations, distinct, name);
   }
   scope.insideWindow = false;
   collation = CollateInfo();
   if (result->getType().isString())
      for (CollateInfo& argumentCollation : collations) collation.merge(std::move(argumentCollation));
   if (builtinWindow && !info.iu) return;
   placeWindow(*input, std::make_unique<algebra::Window>(std::move(*input), std::move(info)), scope);
}

}
