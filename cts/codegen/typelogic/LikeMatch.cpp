// The shapes of constant LIKE patterns. Each test that needs a literal of n bytes first checks the text's byte
// length, so a text shorter than the literal is false without a call; a prefix's first bytes are compared in the
// text's first word.
#include "cts/codegen/typelogic/LikeMatch.hpp"

#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <vector>

namespace norda::codegen::stringfunctions {

namespace {

using ir::IRValue;
using P = proxy::StringRuntime;
using stringoperands::raw;

// The test where the text holds at least length bytes, false elsewhere.
IRValue whereAtLeast(CodeGen& codegen, values::RawValue text, size_t length, const std::function<IRValue()>& test) {
   if (length == 0) return test();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   IRValue bytes = values::RuntimeStringValue(text).getLength().value;
   IRValue shorter = builder.ult(bytes, builder.constInt32(static_cast<int32_t>(length)));
   return emitWhereNotNull(codegen, shorter, Type(TypeTag::Bool, false), test);
}

// A text of at least the prefix's length begins with it. Its first four bytes lie in its first word in either form of
// the string (inline or not), so they are compared there without a call or a load of the text's bytes; a longer prefix
// is compared by the run time only where those agree.
IRValue beginsWithConstant(CodeGen& codegen, values::RawValue text, std::string_view prefix) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const size_t head = std::min<size_t>(prefix.size(), 4);
   uint64_t expected = 0;
   for (size_t i = 0; i < head; ++i) expected |= uint64_t{static_cast<uint8_t>(prefix[i])} << (32 + 8 * i);
   const uint64_t mask = (~uint64_t{0} >> (64 - 8 * head)) << 32;
   IRValue first = builder.bitAnd(builder.extractD128(text.value, 0), builder.constInt64(static_cast<int64_t>(mask)));
   IRValue wanted = builder.constInt64(static_cast<int64_t>(expected));
   if (prefix.size() <= head) return builder.eq(first, wanted, "beginsWith");
   IRValue differs = builder.neq(first, wanted);
   return emitWhereNotNull(codegen, differs, Type(TypeTag::Bool, false),
                           [&] { return P::CbeginsWith::call(text, values::RuntimeStringValue::constant(codegen, prefix)).value; });
}

}

bool readsWithoutEscape(std::string_view pattern, std::string_view escape) {
   if (escape.empty()) return true;
   return escape.size() == 1 && pattern.find(escape[0]) == std::string_view::npos;
}

IRValue emitLikeMatch(CodeGen& codegen, values::RawValue text, std::string_view pattern) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const size_t n = pattern.size();
   if (pattern.find_first_of("%_") == std::string_view::npos) {
      // Equal lengths and the pattern as prefix: the same bytes.
      IRValue bytes = values::RuntimeStringValue(text).getLength().value;
      IRValue otherLength = builder.neq(bytes, builder.constInt32(static_cast<int32_t>(n)));
      return emitWhereNotNull(codegen, otherLength, Type(TypeTag::Bool, false),
                              [&] { return P::CbeginsWith::call(text, values::RuntimeStringValue::constant(codegen, pattern)).value; });
   }
   auto underscores = static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '_'));
   if (pattern.find_first_not_of("%_") == std::string_view::npos) {
      if (underscores == 0) return builder.constInt1(true);
      return P::Clike::call(text, values::RuntimeStringValue::constant(codegen, pattern)).value;
   }
   const size_t leading = pattern.find_first_not_of('%');
   const size_t trailing = n - 1 - pattern.find_last_not_of('%');
   std::string_view middle = pattern.substr(leading, n - leading - trailing);
   const bool inner = middle.find_first_of("%_") != std::string_view::npos;
   if (!inner) {
      if (leading == 0) return whereAtLeast(codegen, text, middle.size(), [&] { return beginsWithConstant(codegen, text, middle); });
      if (trailing == 0) return whereAtLeast(codegen, text, middle.size(), [&] { return P::CendsWith::call(text, values::RuntimeStringValue::constant(codegen, middle)).value; });
      return whereAtLeast(codegen, text, middle.size(), [&] { return P::CcontainsSubstring::call(text, values::RuntimeStringValue::constant(codegen, middle)).value; });
   }
   if (underscores > 0 || leading == 0 || trailing == 0) return P::Clike::call(text, values::RuntimeStringValue::constant(codegen, pattern)).value;
   // The literal pieces between the runs of "%", found in order: their count, then each one's offset and length.
   std::vector<uint32_t> pieces{0};
   size_t total = 0;
   for (size_t at = leading; at < n - trailing;) {
      size_t end = std::min(pattern.find('%', at), n - trailing);
      pieces.push_back(static_cast<uint32_t>(at));
      pieces.push_back(static_cast<uint32_t>(end - at));
      total += end - at;
      pieces[0] += 1;
      at = pattern.find_first_not_of('%', end);
   }
   IRValue list = codegen.createGlobalConstant(values::UInt32::irType(), pieces.data(), pieces.size() * sizeof(uint32_t), "substringsIndex").value;
   return whereAtLeast(codegen, text, total,
                       [&] { return P::CcontainsSubstrings::call(text, values::RuntimeStringValue::constant(codegen, pattern), raw(codegen, list)).value; });
}

}
