// Folding calls of the regular-expression functions whose arguments are constants.
#include "cts/algebra/RegexFunctionFolding.hpp"

#include "cts/algebra/StringFunctionFolding.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace norda::algebra {

namespace {

using namespace functionnumbers;

// The text of an argument as the function reads it; character(1) as its character.
std::string textOf(const SqlValue& value) {
   // Every type but character(1) hands out its string directly, and the copy frees the result from
   // the lifetime of the value.
   if (value.getType().getTag() != TypeTag::Char1) {
      RuntimeString text = value.getRuntimeString();
      return std::string(text.data(), text.length());
   }
   RuntimeString text = value.castTo(Type(TypeTag::Varchar, false), ErrorHandling::Trap).getRuntimeString();
   return std::string(text.data(), text.length());
}

// The string has to outlive the view: in foldRegexFunction, texts and matched both live until the
// function returns.
RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

// The value is read by its own type and then narrowed to the 32 bits of the argument block, so a
// larger number would lose its upper bits.
int32_t integerOf(const SqlValue& value) { return static_cast<int32_t>(value.getIntegerValue(value.getType())); }

SqlValue textResult(RuntimeString text, Type type) {
   // The run-time reports SQL NULL by a marker in the string; the type is made nullable here
   // because resultType need not be.
   if (text.isNullMarker()) return SqlValue::makeDefault(type.withNullable(true));
   return SqlValue::fromStringCopy(std::string(text.data(), text.length()), type);
}

}

bool isFoldedRegexFunction(uint32_t functionId, std::span<const Type> argumentTypes) {
   // This list has to agree with the switches in foldRegexFunction: an id accepted here without a
   // case there would be computed as RegexpSubstr by the last default.
   switch (functionId) {
      // SUBSTRING by position shares this id, so the second argument decides: SUBSTRING('abc', 2,
      // 1) has an integer there and is refused.
      case Substring: return argumentTypes.size() == 3 && argumentTypes[1].isString();
      case RegexFind:
      case RegexFindInsensitive:
      case SimilarTo:
      case RegexpLike:
      case SubstringRegexp:
      case RegexpReplace:
      case RegexpCount:
      case RegexpInstr:
      case RegexpSubstr:
      case KvRegexpMatch:
      case KvRegexpExtractNth:
      case KvRegexpReplace: return true;
      default: return false;
   }
}

SqlValue foldRegexFunction(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType) {
   // NULL is settled first, as the readers below take the text or integer out of each argument;
   // even a NULL flags argument makes the whole call NULL.
   if (std::any_of(arguments.begin(), arguments.end(), [](const SqlValue& a) { return a.isNull(); }))
      return SqlValue::makeDefault(resultType.withNullable(true));
   std::vector<std::string> texts;
   // An argument that is no string gets an empty placeholder, so text(i) and arguments[i] keep the
   // same index. All strings are in place before the first view is taken, since a growing vector
   // moves its strings.
   for (const SqlValue& argument : arguments) texts.push_back(argument.getType().isString() ? textOf(argument) : std::string());
   auto text = [&](size_t i) { return viewOf(texts[i]); };
   // Truth code 0 stands for true and 1 for false.
   auto truth = [](bool value) { return SqlValue::fromTruthCode(value ? 0 : 1, false); };
   // The operators and SIMILAR TO see the blanks that pad character(n) values, as LIKE does.
   std::string matched = matchedText(arguments[0]);
   // The allocator serves the strings the run-time builds, such as the regular expression made
   // from a SIMILAR pattern, so it has to live until textResult has copied the answer. A current
   // transaction is required.
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources(TransactionBase::requireCurrentTransaction());
   StringAllocator& allocator = resources.stringAllocator;
   switch (functionId) {
      case RegexFind: return truth(StringRuntime::regexpLike(viewOf(matched), text(1), RuntimeString()));
      case RegexFindInsensitive: return truth(StringRuntime::regexpLike(viewOf(matched), text(1), RuntimeString("i", 1)));
      case SimilarTo: {
         // SIMILAR TO is rewritten as a regular expression and then matched like the ~ operators.
         RuntimeString regexp = StringRuntime::similarToRegexp(allocator, text(1), text(2), false, false);
         return truth(StringRuntime::regexpLike(viewOf(matched), regexp, RuntimeString()));
      }
      case RegexpLike: return truth(StringRuntime::regexpLike(text(0), text(1), text(2)));
      case KvRegexpMatch: return truth(StringRuntime::kvRegexpMatch(text(0), text(1), allocator));
      case SubstringRegexp: return textResult(StringRuntime::substringRegexp(text(0), text(1)), resultType);
      case Substring: {
         // The same rewriting as for SIMILAR TO, but with true for the first switch, and the
         // expression then extracts text instead of testing for a match.
         RuntimeString regexp = StringRuntime::similarToRegexp(allocator, text(1), text(2), true, false);
         return textResult(StringRuntime::substringRegexp(text(0), regexp), resultType);
      }
      default: break;
   }
   // The remaining functions take their arguments in one block. The braces initialise the fields a
   // case leaves alone, such as n for RegexpCount.
   RegexArguments block{};
   block.pattern = text(1);
   switch (functionId) {
      case RegexpReplace: {
         // Seven arguments are read without a check of their number, so the call has to carry its
         // optional ones filled in.
         block.replacement = text(2), block.start = integerOf(arguments[3]), block.n = integerOf(arguments[4]), block.flags = text(5);
         block.countGiven = integerOf(arguments[6]);
         return textResult(StringRuntime::regexpReplace(allocator, text(0), &block), resultType);
      }
      case KvRegexpExtractNth:
         block.n = integerOf(arguments[2]);
         return textResult(StringRuntime::kvRegexpExtractNth(allocator, text(0), &block), resultType);
      case KvRegexpReplace:
         block.replacement = text(2), block.flags = text(3);
         return textResult(StringRuntime::kvRegexpReplace(allocator, text(0), &block), resultType);
      case RegexpCount:
         block.start = integerOf(arguments[2]), block.flags = text(3);
         return SqlValue::fromInteger(StringRuntime::regexpCount(text(0), &block), resultType);
      case RegexpInstr:
         block.start = integerOf(arguments[2]), block.n = integerOf(arguments[3]), block.endOption = integerOf(arguments[4]);
         block.flags = text(5), block.subexpression = integerOf(arguments[6]);
         return SqlValue::fromInteger(StringRuntime::regexpInstr(text(0), &block), resultType);
      // RegexpSubstr is the one accepted id left, which holds only if the caller asked
      // isFoldedRegexFunction first.
      default:
         block.start = integerOf(arguments[2]), block.n = integerOf(arguments[3]), block.flags = text(4), block.subexpression = integerOf(arguments[5]);
         return textResult(StringRuntime::regexpSubstr(text(0), &block), resultType);
   }
}

}
