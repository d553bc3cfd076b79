// Enum values: labels read into their codes and written back, in text and in both binary forms, through the
// enumeration the catalog's directory of user-defined types holds.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/oid/UserTypeCatalog.hpp"

#include <string>
#include <string_view>

namespace norda {

namespace {

// Turns enum labels into 32-bit codes and back by asking the installed UserTypeCatalog directory,
// with the type's first modifier as the enumeration's identifier. The readers go through codeOf,
// except inputEnumMask, which queries the directory itself to report an unknown label through a
// flag. The writers and casts get their text from labelOf. No state is kept here, but a directory
// must be installed before these conversions run, or UserTypeCatalog::get raises 0A000.
constexpr const char* modulePath = "rts/runtime/OidRuntime";

// The label goes to the directory exactly as given, neither trimmed nor case-folded, so " red" is
// looked up with its leading space. An unknown label raises 22P02.
unsigned codeOf(const Type& type, std::string_view label) {
   const UserTypeCatalog::Directory& directory = UserTypeCatalog::get();
   std::optional<uint32_t> code = directory.enumCode(type.getFirstModifier(), label);
   if (!code)
      throw RuntimeException(makeSqlstate("22P02"),
         LocalizedString(modulePath, "unknown enum value '{0}' for enum '{1}", std::string(label), directory.typeName(type.getFirstModifier())));
   return *code;
}

// The label of a code; a code beyond the labels is written as its number.
std::string labelOf(const Type& type, unsigned code) {
   // For an enumeration of three labels, code 7 yields no label and comes out as "7" instead of
   // raising.
   std::optional<std::string> label = UserTypeCatalog::get().enumLabel(type.getFirstModifier(), code);
   return label ? *label : std::to_string(code);
}

// Puts the code in the first word and zero in the second, the 128-bit shape the RuntimeString
// binary readers return.
data128_t widened(unsigned code) { return data128_t{code, 0}; }

// Being noreturn lets the value-returning functions that call it end without a return statement.
[[noreturn]] void noLazyBinaryForm() {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "LazyBinaryColumnarSerDe does not recognize enum data type"));
}

}

unsigned OidRuntime::inputEnum(StringAllocator&, const Type& type, RuntimeString text) { return codeOf(type, {text.data(), text.length()}); }

unsigned OidRuntime::inputEnumMask(StringAllocator&, const Type& type, RuntimeString text, bool& failed) {
   // Calls the directory rather than codeOf so that an unknown label does not throw; a missing
   // directory still raises 0A000 here.
   std::optional<uint32_t> code = UserTypeCatalog::get().enumCode(type.getFirstModifier(), {text.data(), text.length()});
   if (!code) {
      // The flag is only ever set, never cleared, so the caller must initialise it and test it
      // instead of the returned 0.
      failed = true;
      return 0;
   }
   return *code;
}

unsigned OidRuntime::inputEnumKnownSafe(StringAllocator&, const Type& type, RuntimeString text) { return codeOf(type, {text.data(), text.length()}); }

unsigned OidRuntime::inputEnumRaw(StringAllocator&, const Type& type, const char* bytes, unsigned length) { return codeOf(type, {bytes, length}); }

void OidRuntime::outputEnum(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   // The code is the low 32 bits of the value word; the upper half is dropped.
   std::string label = labelOf(type, static_cast<unsigned>(value));
   writeValueOutput(allocator, writer, context, label.data(), label.size());
}

RuntimeString OidRuntime::castEnumToText(StringAllocator& allocator, const Type& type, unsigned code) {
   std::string label = labelOf(type, code);
   // The label is a local string that ends with this call, so the result is created through the
   // allocator with query lifetime.
   return allocator.createString(label.data(), static_cast<uint32_t>(label.size()), StringLifetime::Query);
}

unsigned OidRuntime::castEnumToEnum(const Type& from, const Type& to, unsigned code) {
   // Within one enumeration the code passes through without a directory lookup, even if it lies
   // beyond the labels.
   if (from.getFirstModifier() == to.getFirstModifier()) return code;
   // Codes are matched by label, not by number: if "b" is code 1 in the source and code 0 in the
   // target, 1 becomes 0.
   return codeOf(to, labelOf(from, code));
}

// Both binary forms carry the label's text.
data128_t OidRuntime::inputBinaryEnum(StringAllocator&, const Type& type, RuntimeString input) { return widened(codeOf(type, {input.data(), input.length()})); }

unsigned OidRuntime::inputBinaryEnumRaw(StringAllocator&, const Type& type, const char* bytes, unsigned length) { return codeOf(type, {bytes, length}); }

void OidRuntime::outputBinaryEnum(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   outputEnum(allocator, writer, context, type, value);
}

data128_t OidRuntime::inputPGBinaryEnum(StringAllocator&, const Type& type, RuntimeString input) { return widened(codeOf(type, {input.data(), input.length()})); }

unsigned OidRuntime::inputPGBinaryEnumRaw(StringAllocator&, const Type& type, const char* bytes, unsigned length) { return codeOf(type, {bytes, length}); }

void OidRuntime::outputPGBinaryEnum(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   outputEnum(allocator, writer, context, type, value);
}

unsigned OidRuntime::inputHiveBinaryEnum(StringAllocator&, const Type&, RuntimeString) { noLazyBinaryForm(); }
unsigned OidRuntime::inputHiveBinaryEnumRaw(StringAllocator&, const Type&, const char*, unsigned) { noLazyBinaryForm(); }
void OidRuntime::outputHiveBinaryEnum(StringAllocator&, OutputCallback, void*, const Type&, unsigned) { noLazyBinaryForm(); }

}
