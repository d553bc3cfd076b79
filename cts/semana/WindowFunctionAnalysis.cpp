// The built-in window functions by name: their arguments, the operation a Window computes for them, their result
// types, and the frames the ranking functions do without (unless holistic: ranking a frame's rows by their own order).
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

using Info = algebra::AggregateInfo;
using Op = Info::WindowOperation;

// The numbers of the built-in window functions within their class.
enum WindowFunctionNumber : uint32_t {
   CumeDist = 0,
   DenseRank = 1,
   FirstValue = 2,
   HolisticCumeDist = 3,
   HolisticFirstValue = 4,
   HolisticLag = 5,
   HolisticLastValue = 6,
   HolisticLead = 7,
   HolisticModifiedRank = 8,
   HolisticNtile = 9,
   HolisticNthValue = 10,
   HolisticNthValueFromLast = 11,
   HolisticPercentRank = 12,
   HolisticPercentileCont = 13,
   HolisticPercentileDisc = 14,
   HolisticRank = 15,
   HolisticRowNumber = 16,
   Lag = 17,
   LastValue = 18,
   Lead = 19,
   ModifiedRank = 20,
   Ntile = 21,
   NthValue = 22,
   PercentRank = 23,
   Rank = 24,
   RowNumber = 25
};

// A ranking function orders by the window's ordering and looks at the whole partition.
void rankOverPartition(Info& info) {
   info.operationOrderBy = std::move(info.frameOrderBy);
   info.frameOrderBy.clear();
   info.rowsmode = true;
   info.startMode = info.endMode = Info::BoundMode::Unbounded;
   info.startExp.reset();
   info.endExp.reset();
   info.exclude = Info::Exclusion::NoOthers;
}

}

bool SemanticAnalysis::Impl::isHolisticWindowFunction(uint32_t number) { return number >= HolisticCumeDist && number <= HolisticRowNumber; }

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeWindowFunction(const sqlparser::Node& call, uint32_t number,
   const QualifiedName& name, Info& info, std::vector<std::unique_ptr<algebra::Expression>> arguments, const sqlparser::Node* ignoreNulls) {
   if (ignoreNulls && number != LastValue)
      throwAtNode(*ignoreNulls, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "IGNORE NULLS is not supported"));
   auto finish = [&](Op operation, Type type) -> std::unique_ptr<algebra::Expression> {
      info.operation = operation;
      info.iu = std::make_unique<algebra::IU>(type);
      return std::make_unique<algebra::IURef>(info.iu.get());
   };
   auto requireValue = [&]() {
      if (isUntyped(*arguments[0])) throwCannotDeduceType(*arguments[0], nullptr);
      info.value = std::move(arguments[0]);
   };
   // A quoted integer argument as written ('2', not '2'::text) is read as the integer it spells; text that is
   // none raises the conversion's own error (22P02).
   auto readQuotedInteger = [&](size_t index) {
      const sqlparser::Node* written = nullptr;
      ASTHelper::ListIterator iterator;
      size_t position = 0;
      for (ASTHelper::listBegin(iterator, call.child(astql::FunctionCall::args)); iterator.entry; ASTHelper::listNext(iterator), ++position)
         if (position == index) written = ASTHelper::listValue(iterator);
      if (written && isPlainStringLiteral(*written) && isStringLiteral(*arguments[index]))
         arguments[index] = algebra::Const::create(
            static_cast<const algebra::Const&>(*arguments[index]).getValue().castTo(Type(TypeTag::Integer, false), ErrorHandling::Trap));
   };
   // A constant integer argument, evaluated now; NULL gives isNull.
   auto constantInteger = [&](size_t index, const char* message, bool& isNull) {
      readQuotedInteger(index);
      if (!isIntegralType(arguments[index]->getType()) && !isUntyped(*arguments[index]))
         throwAtNode(call, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, message, name.toString()));
      return evaluateIntegerConstant(*arguments[index], LocalizedString(semanticAnalysisModule, message, name.toString()), &isNull);
   };
   // As for any function, a call whose arguments fit no signature names no function.
   auto checkArgumentCount = [&](const QualifiedName&, size_t given, size_t expected) {
      if (given != expected)
         throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "function {0} does not exist", name.toString()));
   };
   const Type integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false), doublePrecision(TypeTag::Double, false);
   // A holistic function keeps its frame and ranks the frame's rows by its own ordering; its rankings are NULL
   // for an empty frame.
   const bool holistic = isHolisticWindowFunction(number);
   auto ranking = [&](Type type) {
      if (!holistic) rankOverPartition(info);
      return holistic ? type.withNullable(true) : type;
   };
   switch (number) {
      case RowNumber:
      case Rank:
      case DenseRank:
      case ModifiedRank:
      case PercentRank:
      case CumeDist:
      case HolisticRowNumber:
      case HolisticRank:
      case HolisticModifiedRank:
      case HolisticPercentRank:
      case HolisticCumeDist: {
         checkArgumentCount(name, arguments.size(), 0);
         if (number == RowNumber || number == HolisticRowNumber) return finish(Op::RowNumber, ranking(bigint));
         if (number == Rank || number == HolisticRank) return finish(Op::Rank, ranking(bigint));
         if (number == ModifiedRank || number == HolisticModifiedRank) return finish(Op::ModifiedRank, ranking(bigint));
         if (number == DenseRank) return finish(Op::DenseRank, ranking(bigint));
         return finish(number == PercentRank || number == HolisticPercentRank ? Op::PercentRank : Op::CumeDist, ranking(doublePrecision));
      }
      case Ntile:
      case HolisticNtile: {
         checkArgumentCount(name, arguments.size(), 1);
         if (!arguments[0]->isConstant() && hasUnboundParameters()) {
            // A count that comes with each execution: the statement is compiled when it is known.
            if (isUntyped(*arguments[0])) assignDeducedType(arguments[0], integer);
            markParameterValueNeeded();
            return finish(Op::Ntile, ranking(Type(TypeTag::Integer, true)));
         }
         bool isNull = false;
         int64_t buckets = constantInteger(0, "{0} requires a constant integer argument", isNull);
         // NULL buckets give NULL for every row.
         if (isNull) return finish(Op::Ntile, ranking(Type(TypeTag::Integer, true)));
         if (buckets <= 0) throwAtNode(call, makeSqlstate("22014"), LocalizedString(semanticAnalysisModule, "argument of ntile must be greater than zero"));
         // The bucket count is kept in 32 bits.
         if (buckets > 0xFFFFFFFFll) throwAtNode(call, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'ntile' bucket count too large"));
         info.numBuckets = static_cast<uint32_t>(buckets);
         return finish(Op::Ntile, ranking(Type(TypeTag::Integer, false)));
      }
      case Lag:
      case Lead:
      case HolisticLag:
      case HolisticLead: {
         if (arguments.empty() || arguments.size() > 3) checkArgumentCount(name, arguments.size(), arguments.empty() ? 1 : 3);
         if (!holistic) rankOverPartition(info);
         Type type = arguments[0]->getType().withNullable(true);
         if (arguments.size() > 1) {
            // A parameter is an integer, as PostgreSQL's signatures take the offset.
            if (isUntyped(*arguments[1])) assignDeducedType(arguments[1], integer);
            readQuotedInteger(1);
            if (!isIntegralType(arguments[1]->getType()) || !coerceExpression(arguments[1], bigint, true))
               throwAtNode(call, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "{0} offset must be an integer", name.toString()));
            info.offset = std::move(arguments[1]);
         }
         if (arguments.size() > 2) {
            if (isUntyped(*arguments[2])) assignDeducedType(arguments[2], arguments[0]->getType());
            if (isUntyped(*arguments[0])) assignDeducedType(arguments[0], arguments[2]->getType());
            // A quoted default ('2000-01-01' beside a date) is read as a value of the value's type; text that is no
            // such value raises the conversion's own error (22P02 for a malformed number).
            if (isStringLiteral(*arguments[2]) && !arguments[0]->getType().isString())
               arguments[2] = algebra::Const::create(
                  static_cast<const algebra::Const&>(*arguments[2]).getValue().castTo(arguments[0]->getType().withNullable(false), ErrorHandling::Trap));
            Type common = arguments[0]->getType();
            if (!mergeElementType(common, arguments[2]->getType()) || !coerceExpression(arguments[0], common, true) ||
               !coerceExpression(arguments[2], common, true))
               throwAtNode(call, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "{0} requires uniform types", name.toString()));
            type = common.withNullable(true);
            info.defaultValue = std::move(arguments[2]);
         }
         requireValue();
         return finish(number == Lag || number == HolisticLag ? Op::Lag : Op::Lead, holistic ? type.withNullable(true) : type);
      }
      case HolisticFirstValue:
      case HolisticLastValue:
         checkArgumentCount(name, arguments.size(), 1);
         requireValue();
         return finish(number == HolisticFirstValue ? Op::NthValue : Op::NthValueFromLast, info.value->getType().withNullable(true));
      case HolisticNthValue:
      case HolisticNthValueFromLast:
         checkArgumentCount(name, arguments.size(), 2);
         // Any position is accepted: one outside the frame, below one too, reads no row.
         if (isUntyped(*arguments[1])) assignDeducedType(arguments[1], bigint);
         if (!isIntegralType(arguments[1]->getType()) || !coerceExpression(arguments[1], bigint, true))
            throwAtNode(call, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "{0} offset must be an integer", name.toString()));
         info.offset = std::move(arguments[1]);
         requireValue();
         return finish(number == HolisticNthValue ? Op::NthValue : Op::NthValueFromLast, info.value->getType().withNullable(true));
      case HolisticPercentileCont:
      case HolisticPercentileDisc: return analyzeHolisticPercentile(call, number == HolisticPercentileCont, name, info, std::move(arguments));
      case FirstValue:
      case LastValue: {
         checkArgumentCount(name, arguments.size(), 1);
         requireValue();
         // Every frame bound is unbounded, the current row or a constant offset, so frames only move forward.
         if (ignoreNulls) {
            if (info.exclude != Info::Exclusion::NoOthers)
               throwAtNode(*ignoreNulls, makeSqlstate("0A000"),
                  LocalizedString(semanticAnalysisModule, "Frame exclusion not implemented for LAST_VALUE IGNORE NULLS, yet"));
            return finish(Op::LastValueIgnoreNulls, info.value->getType().withNullable(true));
         }
         return finish(number == FirstValue ? Op::NthValue : Op::NthValueFromLast, info.value->getType().withNullable(true));
      }
      case NthValue: {
         checkArgumentCount(name, arguments.size(), 2);
         // A parameter is an integer position read as the rows are, as a typed one is.
         if (!arguments[1]->isConstant() && isUntyped(*arguments[1])) assignDeducedType(arguments[1], integer);
         if (arguments[1]->isConstant() || isUntyped(*arguments[1])) {
            bool isNull = false;
            int64_t n = constantInteger(1, "{0} requires a constant integer position", isNull);
            if (!isNull && n <= 0)
               throwAtNode(call, makeSqlstate("22016"), LocalizedString(semanticAnalysisModule, "argument of nth_value must be greater than zero"));
         } else if (!isIntegralType(arguments[1]->getType()) || !coerceExpression(arguments[1], bigint, true)) {
            // A position that varies by row is checked as each row reads it; one of another type fits no signature.
            throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "function {0} does not exist", name.toString()));
         }
         info.offset = std::move(arguments[1]);
         requireValue();
         return finish(Op::NthValue, info.value->getType().withNullable(true));
      }
      default: throwNotSupportedYet(call, "this window function");
   }
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeHolisticPercentile(const sqlparser::Node& call, bool cont, const QualifiedName& name,
   Info& info, std::vector<std::unique_ptr<algebra::Expression>> arguments) {
   if (arguments.size() != 1)
      throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "function {0} does not exist", name.toString()));
   if (!arguments[0]->isConstant())
      throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "ordered-set aggregate {0} expects one constant argument", name.toString()));
   // A NULL fraction gives a NULL without a window.
   SqlValue fraction = arguments[0]->evaluate();
   if (fraction.isNull()) return algebra::Const::createNull(Type(TypeTag::Bool, true));
   info.fraction = percentileFraction(call, fraction);
   if (info.operationOrderBy.size() != 1)
      throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "{0} requires 1 ORDER BY expression", name.toString()));
   algebra::SortOrder::OrderByEntry& key = info.operationOrderBy.front();
   Type resultType = key.value->getType().withNullable(true);
   info.operation = Op::PercentDisc;
   if (cont) {
      if (!isNumericalType(key.value->getType()))
         throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "{0} expects numeric argument", name.toString()));
      orderByDoubleKey(key);
      resultType = Type(TypeTag::Double, true);
      info.operation = Op::PercentCont;
   }
   info.iu = std::make_unique<algebra::IU>(resultType);
   return std::make_unique<algebra::IURef>(info.iu.get());
}

}
