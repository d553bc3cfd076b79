// Calls of the functions of the korvane namespace that prepare their arguments themselves: find and findnth
// (searches from a start position), mid (a substring, NULL for a negative length), space and char (of a number
// rounded down to an integer), left and right (NULL for a negative count), hash (of any values) and icontains
// (contains under the case-insensitive variant of the arguments' collation).
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/string/CollationDescription.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

namespace norda {

namespace {

using Arguments = std::vector<std::unique_ptr<algebra::Expression>>;

// The ids by which analyzeKorvaneStringFunction recognises its functions. The operations they turn
// into are looked up by name and need not be called the same: find and findnth both become
// position, and left becomes kvleft.
constexpr uint32_t findId = 45, findNthId = 46, hashId = 60, icontainsId = 69, midId = 93, spaceId = 143, charId = 152, leftId = 157, rightId = 168;

// Dereferences the result of find without a test, so the name must be a known operation.
uint32_t operation(const char* name) { return algebra::FunctionDescriptor::find(name)->id; }

std::unique_ptr<algebra::Expression> integerConstant(int64_t value) {
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}


}

// Takes the collation name apart, sets the case flag and puts the name together again. The
// derivation is kept, and the collation is changed only after the new name has passed the check.
// The function name serves just to place the error.
void SemanticAnalysis::Impl::makeCaseInsensitiveCollation(CollateInfo& collation, const QualifiedName& name) {
   StringRuntime::CollationDescription description;
   StringRuntime::analyzeCollateName(collation.collation, description);
   description.caseInsensitive = true;
   std::string insensitive = CollateInfo::normalizedName(description.toString(description.version == StringRuntime::CollationDescription::defaultVersion));
   const Collator* collator = nullptr;
   // The variant is derived here and was not written by the user, so it can be missing even where
   // the collation it comes from exists.
   if (!StringRuntime::checkCollation(insensitive, collator))
      throwAtSourceRange(makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "collation {0} does not exist", insensitive), name.begin,
         name.end);
   collation.collation = std::move(insensitive);
}

void SemanticAnalysis::Impl::coerceIntegerArgument(std::unique_ptr<algebra::Expression>& argument, const QualifiedName& name) {
   auto fail = [&] {
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in call to {0}", name.toPlainString()),
         name.begin, name.end);
   };
   // Must precede the reading of the type, so that a bare NULL is seen as an integer and not
   // refused as an unsupported type.
   if (isUntyped(*argument) && isNullConstant(*argument)) assignDeducedType(argument, Type(TypeTag::Integer, true));
   Type type = argument->getType();
   // A Numeric whose second modifier is 0 does not count as fractional; it is accepted only if
   // isIntegralType takes it, and then without a floor.
   bool fractional = type.getTag() == TypeTag::Double || (type.getTag() == TypeTag::Numeric && type.getSecondModifier() != 0);
   if (!isIntegralType(type) && !fractional) fail();
   // A fraction is rounded down before it becomes an integer.
   if (fractional) {
      std::unique_ptr<algebra::Expression> floored;
      CollateInfo none;
      makeUnaryFunction(floored, std::move(argument), operation("floor"), "unsupported data types in call to 'floor'", none);
      argument = std::move(floored);
   }
   if (!coerceExpression(argument, Type(TypeTag::Integer, false), true)) fail();
}

// Returns false, with the arguments untouched, for an id it does not handle. When it returns true
// the result is set and the argument expressions have been moved into it, so the caller must not
// use them again.
bool SemanticAnalysis::Impl::analyzeKorvaneStringFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id, Arguments& arguments,
   std::vector<CollateInfo>& collations, const QualifiedName& name, CollateInfo& collation) {
   auto append = [&](std::unique_ptr<algebra::Expression> argument) {
      arguments.push_back(std::move(argument));
      collations.emplace_back();
   };
   auto nary = [&](const char* function, const char* message) {
      result = makeNaryFunction(std::move(arguments), std::move(collations), operation(function), message, collation);
   };
   switch (id) {
      case findId:
         // find(s, t [, start]) is the first occurrence of t in s from start on.
         if (arguments.size() == 2) append(integerConstant(1));
         // Checked after the default start was added, so two or three arguments pass. The
         // occurrence is appended afterwards: find('abcb', 'b', 3) becomes position('abcb', 'b',
         // 3, 1), which is 4.
         checkArgumentCount(name, arguments.size(), 3);
         append(integerConstant(1));
         nary("position", "unsupported data types in call to 'find'");
         return true;
      case findNthId:
         // findnth(s, t, n) is the n-th occurrence of t in s.
         checkArgumentCount(name, arguments.size(), 3);
         // The start position 1 goes in front of n, as the operation takes the occurrence last:
         // findnth('abcb', 'b', 2) becomes position('abcb', 'b', 1, 2), which is 4. The collations
         // get an entry at the same index to stay aligned.
         arguments.insert(arguments.begin() + 2, integerConstant(1));
         collations.insert(collations.begin() + 2, CollateInfo());
         nary("position", "unsupported data types in call to 'findnth'");
         return true;
      case hashId:
         // Any number of values of any type, the count unchecked.
         nary("hash", "unsupported data types in call to 'korvane.hash'");
         return true;
      case icontainsId: {
         checkArgumentCount(name, arguments.size(), 2);
         // The merge works on copies and serves only to refuse conflicting collations; the
         // separate entries are still needed below, where each one is changed by itself.
         CollateInfo merged = collations[0];
         merged.merge(CollateInfo(collations[1]));
         merged.checkUnambiguous(nullptr, nullptr);
         // Without any collation the comparison is the root locale's, case-insensitive.
         if (collations[0].derivation == CollateInfo::Derivation::None && collations[1].derivation == CollateInfo::Derivation::None)
            collations[0] = CollateInfo{"root_ci", CollateInfo::Derivation::Implicit};
         else
            for (CollateInfo& argument : collations)
               if (!argument.collation.empty()) makeCaseInsensitiveCollation(argument, name);
         // This is the ordinary contains operation; ignoring case comes entirely from the
         // collations set above, so they have to be in place before the call.
         nary("contains", "'icontains' requires string arguments");
         return true;
      }
      case midId: {
         // Without a length the largest Integer stands for the rest of the string: mid('abcdef',
         // 2.9) passes on 2 as the start and 2147483647 as the length.
         if (arguments.size() == 2) append(integerConstant(2147483647));
         checkArgumentCount(name, arguments.size(), 3);
         if (!arguments[0]->getType().isString() && !isNullConstant(*arguments[0]))
            throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in call to '{0}'", name.toPlainString()),
               name.begin, name.end);
         coerceIntegerArgument(arguments[1], name);
         coerceIntegerArgument(arguments[2], name);
         // Start and length are passed on without a clamp, so a negative length reaches the mid
         // operation, unlike the start of a two-argument SUBSTRING, which is raised to 1
         // beforehand.
         nary("mid", "unsupported data types in call to 'mid'");
         return true;
      }
      case spaceId:
      case charId:
         checkArgumentCount(name, arguments.size(), 1);
         coerceIntegerArgument(arguments[0], name);
         makeUnaryFunction(result, std::move(arguments[0]), operation(id == spaceId ? "space" : "kvchr"),
            id == spaceId ? "unsupported data types in call to 'space'" : "unsupported data types in call to 'char'", collation);
         return true;
      case leftId:
      case rightId:
         checkArgumentCount(name, arguments.size(), 2);
         // Only the count is prepared here; whether the first argument is a fitting string is left
         // to makeBinaryFunction. A negative count is passed on unchanged.
         coerceIntegerArgument(arguments[1], name);
         makeBinaryFunction(result, std::move(arguments[0]), std::move(collations[0]), std::move(arguments[1]), std::move(collations[1]),
            operation(id == leftId ? "kvleft" : "kvright"), id == leftId ? "unsupported data types in call to 'left'" : "unsupported data types in call to 'right'",
            collation);
         return true;
      default: return false;
   }
}

}
