// The regular-expression functions as calls of the string run-time. Like the other string functions they run only
// where no operand is NULL; the arguments after the value of the regexp_ functions go to the run-time in one block
// in the frame.
#include "cts/codegen/typelogic/RegexFunctions.hpp"

#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"
#include "cts/codegen/builder/FrameBlock.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"

#include <cstddef>

namespace norda::codegen::regexfunctions {

namespace {

using namespace stringoperands;
using ir::IRValue;
using P = proxy::StringRuntime;

// Both operators share this logic and differ in the flags constant alone, "i" or the empty string,
// fixed when the code is generated. The pattern is an ordinary operand, so it reaches the run-time
// with each call.
struct Find final : TypeLogic::BinaryFunctionLogic {
   explicit constexpr Find(bool insensitive) : insensitive(insensitive) {}
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      // The result is NULL when either operand is. The same flag guards the call and is returned
      // with the value, so the value has no meaning where the flag is set.
      IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
      Type type(TypeTag::Bool, left.type.isNullable() || right.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         // The value goes through matchedText and the pattern through textOf, as in similar;
         // regexp_like takes textOf for both.
         return P::CregexpLike::call(matchedText(codegen, left), textOf(codegen, right), values::RuntimeStringValue::constant(codegen, insensitive ? "i" : "")).value;
      });
      return {value, null, type};
   }

   bool insensitive;
};

// The index is the position in the SQL operand list given in the header, with the value at 0 and
// the pattern at 1.
values::RawValue text(CodeGen& c, std::span<const Value> a, size_t i) { return textOf(c, a[i]); }

// The block of the arguments after the value: pattern, flags, replacement and four integers, each member
// stored where the run-time's layout has it.
struct ArgumentBlock {
   // Callers fill the block by position, in the order pattern, flags, replacement, which is not
   // the SQL order. All three have one type, so swapped arguments still compile.
   values::RawValue pattern, flags, replacement;
   IRValue start, n, endOption, subexpression;
   // Last and defaulted, so that only regexp_replace, which has this operand, needs to name it.
   IRValue countGiven = IRValue::None;
};

// Writes the block into frame memory and returns its address for the run-time call. The offsets
// follow RegexArguments by themselves, but the widths are spelled out here: 128 bits for a string,
// 32 for a number. A member whose type changes there must change here too.
values::RawValue argumentBlock(CodeGen& c, const ArgumentBlock& block) {
   FrameBlock memory(c, sizeof(RegexArguments), "regexarguments");
   memory.store(offsetof(RegexArguments, pattern), ir::Type::Data128, block.pattern.value);
   memory.store(offsetof(RegexArguments, flags), ir::Type::Data128, block.flags.value);
   memory.store(offsetof(RegexArguments, replacement), ir::Type::Data128, block.replacement.value);
   memory.store(offsetof(RegexArguments, start), ir::Type::Int32, block.start);
   memory.store(offsetof(RegexArguments, n), ir::Type::Int32, block.n);
   memory.store(offsetof(RegexArguments, endOption), ir::Type::Int32, block.endOption);
   memory.store(offsetof(RegexArguments, subexpression), ir::Type::Int32, block.subexpression);
   // A block built without the member stores 0, so the field is written whichever function builds
   // the block.
   IRValue countGiven = block.countGiven == IRValue::None ? c.getIRBuilder().constInt32(0) : block.countGiven;
   memory.store(offsetof(RegexArguments, countGiven), ir::Type::Int32, countGiven);
   return raw(c, memory.address());
}

// Fills the number slots a function has no operand for; it is an Int32 because argumentBlock
// stores them as such.
IRValue zero(CodeGen& c) { return c.getIRBuilder().constInt32(0); }

// Works in two steps: the SIMILAR TO pattern and its escape are first translated into a regular
// expression, which is then matched by the call that also serves ~ and regexp_like. The
// translation runs in the generated code, so pattern and escape need not be constants.
IRValue similar(CodeGen& c, std::span<const Value> a) {
   values::RawValue regexp = P::CsimilarToRegexp::call(c.emitStringAllocator(), text(c, a, 1), text(c, a, 2), raw(c, c.getIRBuilder().constInt1(false)),
                                                       lifetime(c));
   return P::CregexpLike::call(matchedText(c, a[0]), regexp, values::RuntimeStringValue::constant(c, "")).value;
}
IRValue like(CodeGen& c, std::span<const Value> a) { return P::CregexpLike::call(text(c, a, 0), text(c, a, 1), text(c, a, 2)).value; }
IRValue substring(CodeGen& c, std::span<const Value> a) { return P::CsubstringRegexp::call(text(c, a, 0), text(c, a, 1)).value; }
IRValue replace(CodeGen& c, std::span<const Value> a) {
   // The flags are operand 5 but take the second slot, ahead of the replacement, operand 2. Start,
   // n and the count marker are stored as they come, so they must already be Int32 values.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 5), text(c, a, 2), a[3].value, a[4].value, zero(c), zero(c), a[6].value});
   return P::CregexpReplace::call(c.emitStringAllocator(), text(c, a, 0), block).value;
}
IRValue count(CodeGen& c, std::span<const Value> a) {
   // The start is operand 2 and the flags operand 3; the string slots come first in the block, so
   // the two change places.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 3), values::RuntimeStringValue::constant(c, ""), a[2].value, zero(c), zero(c), zero(c)});
   return P::CregexpCount::call(text(c, a, 0), block).value;
}
IRValue instr(CodeGen& c, std::span<const Value> a) {
   // The flags stand between endoption and subexpr in the operand list, so the numbers are
   // operands 2, 3, 4 and 6, and the flags operand 5.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 5), values::RuntimeStringValue::constant(c, ""), a[2].value, a[3].value, a[4].value, a[6].value});
   return P::CregexpInstr::call(text(c, a, 0), block).value;
}
IRValue substr(CodeGen& c, std::span<const Value> a) {
   // There is no endoption operand, so its slot gets zero and the operands after n sit one place
   // earlier than in regexp_instr: flags at 4, subexpr at 5.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 4), values::RuntimeStringValue::constant(c, ""), a[2].value, a[3].value, zero(c), a[5].value});
   return P::CregexpSubstr::call(text(c, a, 0), block).value;
}

// regexp_match and regexp_split_to_array: value, pattern, flags; arrays of text.
IRValue matchGroups(CodeGen& c, std::span<const Value> a) {
   // Only pattern and flags matter to the caller here; the replacement and the numbers are filled
   // so that the block has its full layout.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 2), values::RuntimeStringValue::constant(c, ""), zero(c), zero(c), zero(c), zero(c)});
   return proxy::ArrayRuntime::CregexpMatch::call(c.emitStringAllocator(), text(c, a, 0), block).value;
}
IRValue split(CodeGen& c, std::span<const Value> a) {
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 2), values::RuntimeStringValue::constant(c, ""), zero(c), zero(c), zero(c), zero(c)});
   return proxy::ArrayRuntime::CregexpSplitToArray::call(c.emitStringAllocator(), text(c, a, 0), block).value;
}

// The korvane functions in the RE2 dialect: (value, pattern) matches; (value, pattern, group) extracts, NULL
// without a match; (value, pattern, replacement, flags) replaces.
struct KvMatch final : TypeLogic::BinaryFunctionLogic {
   // Handles NULL as Find does, but the run-time call takes no flags and gets the string allocator
   // as its last argument.
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
      Type type(TypeTag::Bool, left.type.isNullable() || right.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         return P::CkvRegexpMatch::call(textOf(codegen, left), textOf(codegen, right), codegen.emitStringAllocator()).value;
      });
      return {value, null, type};
   }
};

IRValue kvExtract(CodeGen& c, std::span<const Value> a) {
   // The group number travels in the slot n, not in subexpression: for group 2 the block holds n =
   // 2 and subexpression = 0.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), values::RuntimeStringValue::constant(c, ""), values::RuntimeStringValue::constant(c, ""), zero(c), a[2].value, zero(c), zero(c)});
   return P::CkvRegexpExtractNth::call(c.emitStringAllocator(), text(c, a, 0), block).value;
}
IRValue kvReplace(CodeGen& c, std::span<const Value> a) {
   // Operands 2 and 3 change places, since the SQL order is replacement then flags and the block
   // has flags first. No count marker is given, so 0 is stored for it.
   values::RawValue block = argumentBlock(c, {text(c, a, 1), text(c, a, 3), text(c, a, 2), zero(c), zero(c), zero(c), zero(c)});
   return P::CkvRegexpReplace::call(c.emitStringAllocator(), text(c, a, 0), block).value;
}

// The tag of an array of text is taken as the number following Varchar. This rests on the
// numbering of TypeTag: a tag inserted between the two would silently change the result type of
// the array functions.
constexpr TypeTag textArray = static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1);

const Find findFunction{false}, findInsensitiveFunction{true};
const NaryString similarFunction{similar, TypeTag::Bool}, likeFunction{like, TypeTag::Bool};
// The third argument, true, goes with the functions whose run-time call can itself answer NULL
// although no operand is NULL, here when nothing matches. A function without it, such as
// regexp_replace, is NULL only through its operands.
const NaryString substringFunction{substring, TypeTag::Varchar, true}, replaceFunction{replace, TypeTag::Varchar};
const NaryString countFunction{count, TypeTag::Integer}, instrFunction{instr, TypeTag::Integer};
const NaryString substrFunction{substr, TypeTag::Varchar, true};
const NaryString matchFunction{matchGroups, textArray, true}, splitFunction{split, textArray};
const KvMatch kvMatchFunction;
const NaryString kvExtractFunction{kvExtract, TypeTag::Varchar, true}, kvReplaceFunction{kvReplace, TypeTag::Varchar};

}

// The choice between the two objects is made while the function lists are built, not in the
// generated code. Both live as long as the program, as do the others returned below, so callers
// may keep the references.
const TypeLogic::BinaryFunctionLogic& find(bool insensitive) { return insensitive ? findInsensitiveFunction : findFunction; }
const TypeLogic::NaryFunctionLogic& similarTo() { return similarFunction; }
const TypeLogic::NaryFunctionLogic& regexpLike() { return likeFunction; }
const TypeLogic::NaryFunctionLogic& substringRegexp() { return substringFunction; }
const TypeLogic::NaryFunctionLogic& regexpReplace() { return replaceFunction; }
const TypeLogic::NaryFunctionLogic& regexpCount() { return countFunction; }
const TypeLogic::NaryFunctionLogic& regexpInstr() { return instrFunction; }
const TypeLogic::NaryFunctionLogic& regexpSubstr() { return substrFunction; }
const TypeLogic::NaryFunctionLogic& regexpMatch() { return matchFunction; }
const TypeLogic::NaryFunctionLogic& regexpSplitToArray() { return splitFunction; }
const TypeLogic::BinaryFunctionLogic& kvRegexpMatch() { return kvMatchFunction; }
const TypeLogic::NaryFunctionLogic& kvRegexpExtractNth() { return kvExtractFunction; }
const TypeLogic::NaryFunctionLogic& kvRegexpReplace() { return kvReplaceFunction; }

// Emits the call without any NULL guard, so the caller must branch around NULL operands first. The
// block is the one regexp_match builds; matches is passed separately, outside it.
IRValue regexpMatches(CodeGen& codegen, values::RawValue value, values::RawValue pattern, values::RawValue flags, values::RawValue matches) {
   values::RawValue block = argumentBlock(codegen, {pattern, flags, values::RuntimeStringValue::constant(codegen, ""), zero(codegen), zero(codegen), zero(codegen), zero(codegen)});
   return P::CregexpMatches::call(codegen.emitStringAllocator(), value, block, matches).value;
}

IRValue substringSimilar(CodeGen& codegen, values::RawValue value, values::RawValue pattern, values::RawValue escape) {
   // Passes true where similar passes false: the pattern is translated for extracting a part, not
   // for the predicate, so the two results are not interchangeable.
   values::RawValue regexp =
      P::CsimilarToRegexp::call(codegen.emitStringAllocator(), pattern, escape, raw(codegen, codegen.getIRBuilder().constInt1(true)), lifetime(codegen));
   return P::CsubstringRegexp::call(value, regexp).value;
}

}
