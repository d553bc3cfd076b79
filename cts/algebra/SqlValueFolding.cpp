// Compile-time casts and comparisons of SQL values through the kernels that generated code runs.
#include "cts/algebra/SqlValue.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <optional>

namespace norda {

namespace {

// With nullability dropped on both sides, two types that differ only in it count as the same.
// castTo and castForEquality then copy the value and need no kernel.
bool sameIgnoringNullability(Type a, Type b) { return a.withNullable(false) == b.withNullable(false); }

// The data bytes or the run-time string view a kernel reads.
struct KernelInput {
   // For a dynamic string the 16 bytes are only a view, which may point into the payload of the
   // value. The value must therefore outlive this object and stay unchanged until the kernel has
   // run.
   explicit KernelInput(const SqlValue& value) : null(value.isNull()) {
      if (value.getType().isDynamicString()) {
         RuntimeString view = value.getRuntimeString();
         std::memcpy(bytes, &view, 16);
      } else {
         data128_t d = value.getData();
         std::memcpy(bytes, &d, 16);
      }
   }
   alignas(16) unsigned char bytes[16];
   bool null;
};

// Query resources for the kernels that allocate, over a stack buffer of the current transaction.
// A call without kernel is left to generated code, never folded to a made-up value.
class KernelResources {
   public:
   // Only a kernel that asks for resources needs a current transaction here; the others run
   // without one and get a null pointer from get().
   explicit KernelResources(const KernelHandle& kernel) {
      if (kernel.needsQueryResources) resources.emplace(TransactionBase::requireCurrentTransaction());
   }
   QueryResources* get() { return resources ? &*resources : nullptr; }

   private:
   // A string that the kernel returns may lie in this memory, so the object has to live until
   // takeKernelOutput has copied the text into a payload.
   std::optional<QueryResourcesWithBuffer<shortEvaluationBufferSize>> resources;
};

// A value is never made up where no kernel computes it: the caller leaves the expression to generated code.
[[noreturn]] void throwNoKernel(Type first, Type second) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/SqlValue", "no compile-time kernel for the type tags {0} and {1}",
                                                                 static_cast<unsigned>(first.getTagCode()), static_cast<unsigned>(second.getTagCode())));
}

// The length limit of a cast to character(n), character varying(n) or clob(n): n, and whether
// trailing blanks go as well; no limit (0) for other types.
std::pair<unsigned, bool> lengthLimitOf(Type target) {
   // For example character(5) gives {5, true}, character varying(5) gives {5, false}, and an
   // integer gives {0, false}.
   switch (target.getTag()) {
      case TypeTag::Char: return {target.getFirstModifier(), true};
      case TypeTag::Varchar:
      case TypeTag::Clob: return {target.getFirstModifier(), false};
      default: return {0, false};
   }
}

}

// The type of this value must be set before the call, since it decides whether the 16 output bytes
// are plain data or a string view. The callers get that by starting from makeZero of the result
// type.
void SqlValue::takeKernelOutput(const unsigned char* output, bool outputNull, unsigned limit, bool trimBlanks) {
   null = outputNull;
   if (!type.isDynamicString()) {
      std::memcpy(data, output, 16);
      return;
   }
   // The output bytes of a NULL are not read as a string, because nothing says they hold a valid
   // view; the payload stays as makeZero left it.
   if (outputNull) return;
   RuntimeString text;
   std::memcpy(&text, output, 16);
   // The cut works on the view, before the copy, so that only the kept bytes reach the payload.
   if (limit != 0 || trimBlanks) text = StringRuntime::limitString(text, limit, trimBlanks);
   payload.assign(text.data(), text.length());
}

SqlValue SqlValue::applyUnaryKernel(const KernelHandle& kernel, Type resultType) const {
   if (!kernel.entry) throwNoKernel(type, resultType);
   KernelInput input(*this);
   KernelResources resources(kernel);
   // The zeroed buffer gives defined bytes to copy even when a kernel reports NULL and writes no
   // value, or writes fewer than 16 bytes.
   alignas(16) unsigned char output[16] = {};
   bool outputNull = false;
   reinterpret_cast<UnaryKernel>(kernel.entry)(resources.get(), input.bytes, &input.null, output, &outputNull, kernel.context());
   SqlValue result = makeZero(resultType);
   result.takeKernelOutput(output, outputNull, 0, false);
   return result;
}

// The same steps as for one operand. Both operands go in with their null flags, so the kernel
// itself decides what a NULL operand yields.
SqlValue SqlValue::applyBinaryKernel(const KernelHandle& kernel, const SqlValue& right, Type resultType) const {
   if (!kernel.entry) throwNoKernel(type, right.type);
   KernelInput left(*this), other(right);
   KernelResources resources(kernel);
   alignas(16) unsigned char output[16] = {};
   bool outputNull = false;
   reinterpret_cast<BinaryKernel>(kernel.entry)(resources.get(), left.bytes, &left.null, other.bytes, &other.null, output, &outputNull, kernel.context());
   SqlValue result = makeZero(resultType);
   result.takeKernelOutput(output, outputNull, 0, false);
   return result;
}

SqlValue SqlValue::castTo(Type target, ErrorHandling::Type mode) const {
   // Only the nullability can change here, so the data and payload are kept and just the type is
   // replaced. The one failure is a NULL that would end up in a non-nullable type.
   if (sameIgnoringNullability(type, target)) {
      if (null && !target.isNullable()) RuntimeException::throwNullException();
      SqlValue copy = *this;
      copy.type = target;
      return copy;
   }
   SqlValue result = applyUnaryKernel(KernelCatalog::lookupCast(type, target, mode), target);
   if (target.isDynamicString() && !result.null) {
      auto [limit, trimBlanks] = lengthLimitOf(target);
      // The limit is compared with the size in bytes as a cheap first test: a string never has
      // more characters than bytes, so one of at most limit bytes needs no cut. With trimming the
      // call is made in any case, since even a short string can end in blanks.
      if (trimBlanks || (limit != 0 && limit < result.payload.size()))
         result.payload.resize(StringRuntime::limitRawString(result.payload.data(), static_cast<unsigned>(result.payload.size()), limit, trimBlanks));
   }
   return result;
}

SqlValue SqlValue::castForEquality(Type target, bool& lossy) const {
   if (sameIgnoringNullability(type, target)) {
      // No value of a non-nullable type can equal NULL. Unlike castTo this does not throw but
      // reports the case through lossy and returns a zero that callers must not compare with.
      if (null && !target.isNullable()) {
         lossy = true;
         return makeZero(target);
      }
      lossy = false;
      SqlValue copy = *this;
      copy.type = target;
      return copy;
   }
   // The flag is set before the kernel gets its address, so a kernel that leaves it alone counts
   // as lossy, which never claims a match that does not exist.
   lossy = true;
   KernelHandle kernel = KernelCatalog::lookupCastForEquality(type, target);
   if (!kernel.entry) throwNoKernel(type, target);
   KernelInput input(*this);
   KernelResources resources(kernel);
   alignas(16) unsigned char output[16] = {};
   bool outputNull = false;
   reinterpret_cast<CastForEqualityKernel>(kernel.entry)(resources.get(), input.bytes, &input.null, &lossy, output, &outputNull, kernel.context());
   // Input the target cannot hold is lossy; its value is then only a placeholder of the type.
   if (outputNull && !target.isNullable()) return makeZero(target);
   SqlValue result = makeZero(target);
   auto [limit, trimBlanks] = lengthLimitOf(target);
   if (target.isDynamicString() && !outputNull && (trimBlanks || limit != 0)) {
      RuntimeString text;
      std::memcpy(&text, output, 16);
      // A cut that drops more than the trailing blanks of character(n), or anything of a bounded
      // varying string, leaves a value that no value of the column equals.
      unsigned kept = StringRuntime::limitString(text, limit, trimBlanks).length();
      // For 'abc  ' into character(3), kept and significant are both 3 and the cast is exact. For
      // 'abcd' kept is 3 and significant 4, so it is lossy. For 'abc ' into character varying(3)
      // the blank counts too: 3 is less than 4, lossy again.
      unsigned significant = trimBlanks ? StringRuntime::trimString(text).length() : text.length();
      if (kept < significant) lossy = true;
   }
   result.takeKernelOutput(output, outputNull, limit, trimBlanks);
   return result;
}

SqlValue SqlValue::compare(uint8_t kind, const SqlValue& right, const Collator* collator) const {
   // Against a character(n) or character(1) value another string compares without its trailing blanks, which
   // the kernels' byte order does not know.
   auto character = [](Type t) { return t.getTag() == TypeTag::Char || t.getTag() == TypeTag::Char1; };
   // True when exactly one side is a character type, as for character(5) against character
   // varying. Two character types, or two strings of other types, stay with the kernel unless a
   // collator is given.
   bool againstCharacter = character(type) != character(right.type) && type.isString() && right.type.isString();
   // The collator may be null on this path, when only the trailing blanks brought the comparison
   // here.
   if (collator || againstCharacter) return compareCollated(kind, right, collator);
   Type resultType(TypeTag::Bool, type.isNullable() || right.type.isNullable());
   return applyBinaryKernel(KernelCatalog::lookupComparison(static_cast<ComparisonKind>(kind), type, right.type), right, resultType);
}

SqlValue SqlValue::compareCollated(uint8_t kind, const SqlValue& right, const Collator* collator) const {
   SqlValue result = makeZero(Type(TypeTag::Bool, type.isNullable() || right.type.isNullable()));
   auto kindOf = static_cast<ComparisonKind>(kind);
   // NULL operands are settled before any string is read. Is and IsNot still give TRUE or FALSE,
   // the other kinds give NULL.
   if (null || right.null) {
      if (kindOf == ComparisonKind::Is || kindOf == ComparisonKind::IsNot) {
         bool both = null && right.null;
         // Two NULLs make Is TRUE and IsNot FALSE; a single NULL makes Is FALSE and IsNot TRUE.
         result.data[0] = (kindOf == ComparisonKind::Is) == both;
      } else {
         result.null = true;
      }
      return result;
   }
   // A character(n) value and the other side of one compare without trailing blanks (against character(1) the
   // run time drops them).
   bool character = type.getTag() == TypeTag::Char || right.type.getTag() == TypeTag::Char;
   auto asString = [character](const SqlValue& v) {
      RuntimeString view = v.getRuntimeString();
      return character ? StringRuntime::trimString(view) : view;
   };
   // A character(1) value is kept as a number in the data bytes and not as a payload, so it needs
   // the comparison functions made for it.
   auto asChar1 = [](const SqlValue& v) { return static_cast<uint32_t>(v.getIntegerValue(v.type)); };
   bool leftChar1 = type.getTag() == TypeTag::Char1, rightChar1 = right.type.getTag() == TypeTag::Char1;
   int cmp;
   // The mixed function takes the string first. With character(1) on the left the operands are
   // swapped and the sign of the result is turned round, which keeps the order of left against
   // right.
   if (leftChar1 && rightChar1)
      cmp = StringRuntime::cmpChar1WithCollation(asChar1(*this), asChar1(right), collator);
   else if (leftChar1)
      cmp = -StringRuntime::cmpStringChar1WithCollation(asString(right), asChar1(*this), collator);
   else if (rightChar1)
      cmp = StringRuntime::cmpStringChar1WithCollation(asString(*this), asChar1(right), collator);
   else
      cmp = StringRuntime::cmpStringWithCollation(asString(*this), asString(right), collator);
   // Only the sign of cmp matters. Is and IsNot can share the cases of Equal and NotEqual because
   // NULL operands have already returned.
   switch (kindOf) {
      case ComparisonKind::Equal:
      case ComparisonKind::Is: result.data[0] = cmp == 0; break;
      case ComparisonKind::NotEqual:
      case ComparisonKind::IsNot: result.data[0] = cmp != 0; break;
      case ComparisonKind::Less: result.data[0] = cmp < 0; break;
      case ComparisonKind::LessOrEqual: result.data[0] = cmp <= 0; break;
   }
   return result;
}

// The number is cast to ComparisonKind in compare, so the literals 0 to 5 in these six methods
// must stay in step with the values of that enum.
SqlValue SqlValue::equal(const SqlValue& right, const Collator* collator) const { return compare(0, right, collator); }
SqlValue SqlValue::notEqual(const SqlValue& right, const Collator* collator) const { return compare(1, right, collator); }
SqlValue SqlValue::isNotDistinctFrom(const SqlValue& right, const Collator* collator) const { return compare(2, right, collator); }
SqlValue SqlValue::isDistinctFrom(const SqlValue& right, const Collator* collator) const { return compare(3, right, collator); }
SqlValue SqlValue::lessThan(const SqlValue& right, const Collator* collator) const { return compare(4, right, collator); }
SqlValue SqlValue::lessOrEqual(const SqlValue& right, const Collator* collator) const { return compare(5, right, collator); }

SqlValue SqlValue::logicalAnd(const SqlValue& right, Type resultType) const {
   SqlValue result = makeZero(resultType);
   if (null && right.null) {
      result.null = true;
   } else if (null || right.null) {
      // With one NULL the known operand decides: FALSE AND NULL is FALSE, while TRUE AND NULL is
      // NULL. Its data byte is copied, so a NULL result carries the data of TRUE and readers have
      // to check the null flag first.
      const SqlValue& known = null ? right : *this;
      std::memcpy(result.data, known.data, 16);
      result.null = known.data[0] != 0;
   } else {
      result.data[0] = data[0] && right.data[0];
   }
   return result;
}

SqlValue SqlValue::logicalOr(const SqlValue& right, Type resultType) const {
   SqlValue result = makeZero(resultType);
   if (null && right.null) {
      result.null = true;
   } else if (null || right.null) {
      // The mirror image of AND: TRUE OR NULL is TRUE, and FALSE OR NULL is NULL. The result type
      // must be nullable for the latter to be a proper value.
      const SqlValue& known = null ? right : *this;
      std::memcpy(result.data, known.data, 16);
      result.null = known.data[0] == 0;
   } else {
      result.data[0] = data[0] || right.data[0];
   }
   return result;
}

}
