// Compile-time values of the n-ary built-in string functions through the string run-time.
#include "cts/algebra/StringFunctionFolding.hpp"

#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <vector>

namespace norda::algebra {

namespace {

using namespace functionnumbers;

// A text argument as a run-time string over its payload (character(1) as its character, kept in holder).
RuntimeString textOf(const SqlValue& value, SqlValue& holder) {
   // The result is a view into the value or into holder, so both must stay alive and unchanged
   // while it is used. The value must not be NULL, since the cast below goes to a non-nullable
   // type.
   if (value.getType().getTag() != TypeTag::Char1) return value.getRuntimeString();
   holder = value.castTo(Type(TypeTag::Varchar, false), ErrorHandling::Trap);
   return holder.getRuntimeString();
}

// Keeps the low 32 bits only, the width in which the string functions take positions and lengths.
int32_t integerOf(const SqlValue& value) { return static_cast<int32_t>(value.getIntegerValue(value.getType())); }

// A null marker from the run time becomes a NULL, which needs the nullable form of the type. Other
// text is copied, so it may lie in the caller's query resources, which end with the calling
// function.
SqlValue textResult(RuntimeString text, Type type) {
   if (text.isNullMarker()) return SqlValue::makeDefault(type.withNullable(true));
   return SqlValue::fromStringCopy(std::string(text.data(), text.length()), type);
}

// concat and concat_ws skip the NULL values and show character(n) values with their padding; concat_ws, whose
// separator comes last, is NULL when that is.
SqlValue foldConcatenation(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType) {
   // The arguments of concat_ws('a', NULL, 'b' joined with ',') arrive as 'a', NULL, 'b', ','. The
   // separator is split off, the NULL is dropped, and 'a,b' results, without a doubled separator.
   bool withSeparator = functionId == ConcatWS;
   if (withSeparator && arguments.back().isNull()) return SqlValue::makeDefault(resultType.withNullable(true));
   std::span<const SqlValue> values = withSeparator ? arguments.first(arguments.size() - 1) : arguments;
   SqlValue separatorHolder;
   std::vector<std::string> texts;
   for (const SqlValue& value : values)
      if (!value.isNull()) texts.push_back(matchedText(value));
   std::vector<RuntimeString> parts;
   // The views are made only after all texts are in place. Doing it in the loop above would leave
   // dangling views, since a growing vector moves its strings and short ones keep their bytes
   // inside the object.
   for (const std::string& text : texts) parts.push_back(RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources(TransactionBase::requireCurrentTransaction());
   auto count = static_cast<uint32_t>(parts.size());
   RuntimeString joined = withSeparator
                             ? StringRuntime::concatWS(resources.stringAllocator, textOf(arguments.back(), separatorHolder), count, parts.data(), false)
                             : StringRuntime::concat(resources.stringAllocator, count, parts.data(), false);
   return textResult(joined, resultType);
}

}

// Restores the padding of character(n) and character(1) that the stored text lacks: 'ab' as
// character(5) gets three blanks. The value must not be NULL.
std::string matchedText(const SqlValue& value) {
   SqlValue holder;
   RuntimeString text = textOf(value, holder);
   std::string bytes(text.data(), text.length());
   Type type = value.getType();
   int64_t declared = type.getTag() == TypeTag::Char1 ? 1 : type.getTag() == TypeTag::Char ? type.getFirstModifier() : 0;
   // The padding is counted in characters and not in bytes. A character(3) holding one two-byte
   // character gets two blanks and ends up 4 bytes long.
   int64_t characters = declared ? StringRuntime::characterLength(text) : 0;
   if (declared > characters) bytes.append(static_cast<size_t>(declared - characters), ' ');
   return bytes;
}

// Has to stay in step with the switch in foldStringFunction, whose default branch evaluates LIKE.
// A function added here without a case there would be computed as a pattern match.
bool isFoldedStringFunction(uint32_t functionId, std::span<const std::unique_ptr<Expression>> arguments) {
   switch (functionId) {
      // SUBSTRING by a pattern has strings where the positions are.
      case Substring: return arguments.size() == 3 && !arguments[1]->getType().isString();
      case Position:
      case Mid:
      case InitCapFull:
      case ToUpperFull:
      case ToLowerFull:
      case Overlay:
      case Replace:
      case Lpad:
      case Rpad:
      case SplitPart:
      case KvSplitPart:
      case ConcatVar:
      case ConcatWS:
      case Like:
      case LikeInsensitive: return true;
      default: return false;
   }
}

SqlValue foldStringFunction(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType, const Collator* collation) {
   // These two go first because they skip NULL arguments; the test below makes every other
   // function NULL as soon as one argument is.
   if (functionId == ConcatVar || functionId == ConcatWS) return foldConcatenation(functionId, arguments, resultType);
   if (std::any_of(arguments.begin(), arguments.end(), [](const SqlValue& a) { return a.isNull(); }))
      return SqlValue::makeDefault(resultType.withNullable(true));
   // Declared before the results are built, as text from the allocator must live until textResult
   // has copied it.
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources(TransactionBase::requireCurrentTransaction());
   StringAllocator& allocator = resources.stringAllocator;
   // One holder per argument, so that the views of several character(1) arguments can be in use at
   // once. An index passed to text must stay below 4.
   SqlValue holders[4];
   auto text = [&](size_t i) { return textOf(arguments[i], holders[i]); };
   // A byte string counts bytes, not characters.
   bool bytes = arguments[0].getType().getTag() == TypeTag::Bytea;
   switch (functionId) {
      // Reads four arguments: the two strings, then two integers at 2 and 3. The byte form takes
      // no collation.
      case Position:
         if (bytes)
            return SqlValue::fromInteger(StringRuntime::positionBytes(text(0), text(1), integerOf(arguments[2]), integerOf(arguments[3])), resultType);
         return SqlValue::fromInteger(
            StringRuntime::positionWithCollation(text(0), text(1), integerOf(arguments[2]), integerOf(arguments[3]), collation), resultType);
      case Substring:
         if (bytes) return textResult(ByteaRuntime::substring(text(0), integerOf(arguments[1]), integerOf(arguments[2])), resultType);
         return textResult(StringRuntime::substringUtf8(text(0), integerOf(arguments[1]), integerOf(arguments[2])), resultType);
      // The korvane mid is NULL for a negative length.
      case Mid:
         // Caught before the substring call, so a negative length gives NULL here and never
         // reaches the run time.
         if (integerOf(arguments[2]) < 0) return SqlValue::makeDefault(resultType.withNullable(true));
         return textResult(StringRuntime::substringUtf8(text(0), integerOf(arguments[1]), integerOf(arguments[2])), resultType);
      case Overlay:
         return textResult(StringRuntime::overlay(allocator, text(0), text(1), integerOf(arguments[2]), integerOf(arguments[3]), false), resultType);
      case Replace: return textResult(StringRuntime::replace(allocator, text(0), text(1), text(2), false, collation), resultType);
      case InitCapFull: return textResult(StringRuntime::initCapFull(allocator, text(0), false, collation), resultType);
      case ToUpperFull: return textResult(StringRuntime::toUpperFull(allocator, text(0), false, collation), resultType);
      case ToLowerFull: return textResult(StringRuntime::toLowerFull(allocator, text(0), false, collation), resultType);
      // Lpad and Rpad read the fill text from argument 2 without a check, so callers must pass it
      // even where SQL lets it be left out.
      case Lpad: return textResult(StringRuntime::lPad(allocator, text(0), integerOf(arguments[1]), text(2), false), resultType);
      case Rpad: return textResult(StringRuntime::rPad(allocator, text(0), integerOf(arguments[1]), text(2), false), resultType);
      case SplitPart: return textResult(StringRuntime::splitPart(text(0), text(1), integerOf(arguments[2]), collation), resultType);
      case KvSplitPart: return textResult(StringRuntime::kvSplitPart(text(0), text(1), integerOf(arguments[2]), collation), resultType);
      default: {
         // LIKE without an ESCAPE clause escapes with the backslash. ILIKE under a collation is LIKE under its
         // case-insensitive form.
         RuntimeString escape = arguments.size() > 2 ? text(2) : RuntimeString("\\", 1);
         // Only the matched value gets its padding back, not the pattern. Without a collation,
         // 'ab' as character(3) is matched as 'ab ', so the pattern 'ab%' fits it but 'ab' does
         // not. The string must outlive the view made from it.
         std::string matched = matchedText(arguments[0]);
         RuntimeString value = RuntimeString::view(matched.data(), static_cast<uint32_t>(matched.size()));
         const Collator* likeCollation = functionId == Like ? collation : StringRuntime::caseInsensitiveCollation(collation);
         // LIKE goes to likeWithCollation even with a null collation. ILIKE does so only when a
         // case-insensitive form was found, and otherwise uses the function that ignores case by
         // itself.
         bool matches = functionId == Like || likeCollation ? StringRuntime::likeWithCollation(value, text(1), escape, likeCollation)
                                                            : StringRuntime::likeInsensitive(value, text(1), escape);
         // Code 0 is TRUE and 1 is FALSE. The result is a non-nullable boolean whatever resultType
         // says, as NULL arguments have already returned.
         return SqlValue::fromTruthCode(matches ? 0 : 1, false);
      }
   }
}

}
