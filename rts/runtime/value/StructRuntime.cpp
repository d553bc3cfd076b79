// Record values: the literal read field by field through the fields' text inputs and written through their
// outputs, the engine's binary form with its checks, default values and the order of two records.
#include "rts/runtime/value/StructRuntime.hpp"

#include "rts/types/ArrayTypes.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/value/HashNormalisation.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/value/StructLayout.hpp"
#include "rts/runtime/oid/UserTypeCatalog.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"
#include "rts/runtime/value/ValueTextInput.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

// Turns record literals and binary input into one flat byte string and back, with a StructLayout
// telling where a field, its null bit and its end offset lie. Text goes through parseStruct, which
// fills the fixed area and appends variable-size data in field order; the engine's binary form
// passes checkBinary and is then copied as it is. Output, comparison and hashing test isNull first
// and then find the field through extentOf or fieldWord, which trust the offsets they read, so the
// length must have been checked before. No state is kept here between calls: layouts come from the
// type catalog through getStructLayout.
constexpr const char* modulePath = "rts/runtime/StructRuntime";

[[noreturn]] void throwMalformed() { throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "malformed record literal")); }
// Raised both when the catalog has no layout for the type and when a value or literal does not fit
// the form, such as one past 32-bit lengths.
[[noreturn]] void throwInvalidType() { throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid composite type")); }
[[noreturn]] void throwBadBinary() { throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid binary input for a record")); }

// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// independent of the locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copied with memcpy because a record may start at any address, for example nested inside another,
// so the word need not be aligned.
uint32_t readWord(const char* at) {
   uint32_t value;
   std::memcpy(&value, at, 4);
   return value;
}

void writeWord(std::string& buffer, uint32_t offset, uint32_t value) { std::memcpy(buffer.data() + offset, &value, 4); }

// Null numbers start at 1 so that 0 can mean "not nullable"; the bit is the number less one.
// Number 10 gives bit 9, which is bit 1 of bitmap byte 1.
bool isNull(const StructLayout& layout, const StructLayout::Field& field, const char* value) {
   if (!field.nullIndex) return false;
   const uint32_t bit = field.nullIndex - 1;
   return (static_cast<unsigned char>(value[layout.nullBitmapOffset + bit / 8]) >> (bit % 8)) & 1;
}

// Only for a nullable field: with nullIndex 0 the subtraction would wrap and address far outside
// the buffer.
void setNull(const StructLayout& layout, const StructLayout::Field& field, std::string& buffer) {
   const uint32_t bit = field.nullIndex - 1;
   buffer[layout.nullBitmapOffset + bit / 8] = static_cast<char>(buffer[layout.nullBitmapOffset + bit / 8] | (1 << (bit % 8)));
}

// Where a variable-size field's bytes start and end in the value.
std::pair<uint32_t, uint32_t> extentOf(const StructLayout& layout, const StructLayout::Field& field, const char* value) {
   // Only ends are stored, so a field starts where the one numbered before it ends, and the first
   // starts right after the fixed area. With fixedSize 16 and ends 19, 19, 24 the fields take
   // bytes 16 to 19, nothing, and 19 to 24. This holds only if NULL fields have an end offset too.
   const uint32_t end = readWord(value + layout.offsetTableOffset + 4 * field.variableIndex);
   const uint32_t start = field.variableIndex == 0 ? layout.fixedSize : readWord(value + layout.offsetTableOffset + 4 * (field.variableIndex - 1));
   return {start, end};
}

// A field's value as the output functions and the comparison take it: a word (zero-extended), or for 16-byte and
// variable-size values the address of their 16 bytes, kept in holder.
uint64_t fieldWord(const StructLayout& layout, const StructLayout::Field& field, const char* value, data128_t& holder) {
   if (field.basicType == BasicType::Varlen) {
      auto [start, end] = extentOf(layout, field, value);
      RuntimeString view = RuntimeString::view(value + start, end - start);
      holder = data128_t{view.words[0], view.words[1]};
      return reinterpret_cast<uint64_t>(&holder);
   }
   const uint32_t size = StructLayout::fixedSizeOf(field.basicType);
   // Cleared first because the copy fills only the field's own bytes; the rest of the word has to
   // be zero. A four-byte -1 thus becomes 0x00000000FFFFFFFF, not a sign-extended word.
   holder = {};
   std::memcpy(&holder, value + field.offset, size);
   if (field.basicType == BasicType::Fixed128) return reinterpret_cast<uint64_t>(&holder);
   return holder.low;
}

// The text between the separators: quoted parts without their quotes; a backslash, inside quotes or not, takes
// the next byte, as PostgreSQL reads it.
std::string gatherField(const char*& at, const char* end) {
   std::string text;
   while (at < end && *at != ',' && *at != ')') {
      if (*at == '\\') {
         if (++at == end) throwMalformed();
         // The escaped byte is taken without a look at it, so a backslash before a comma or
         // parenthesis keeps it from ending the field.
         text += *at++;
         continue;
      }
      if (*at != '"') {
         text += *at++;
         continue;
      }
      for (++at;; ++at) {
         // Separators do not count inside quotes, so an unclosed quote runs over the closing
         // parenthesis and is noticed only here.
         if (at == end) throwMalformed();
         if (*at == '\\') {
            if (++at == end) throwMalformed();
            text += *at;
         } else if (*at == '"') {
            // A doubled quote closes and reopens the quoted part.
            if (at + 1 < end && at[1] == '"') {
               text += '"';
               // Steps onto the second quote; the loop's own step then passes it, so "a""b" gives
               // a"b.
               ++at;
               continue;
            }
            // The break skips the loop's step, so the closing quote is passed here and the outer
            // loop goes on right behind it.
            ++at;
            break;
         } else {
            text += *at;
         }
      }
   }
   return text;
}

// Builds the value in one string: the fixed area first, then variable-size data appended as the
// fields are met. That makes the ends ascend, provided the fields' variable numbers rise in field
// order.
RuntimeString parseStruct(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   const char* at = bytes;
   const char* end = bytes + length;
   while (at < end && isSpace(*at)) ++at;
   while (end > at && isSpace(end[-1])) --end;
   // The shared pointer is held to the end of the function because the loop keeps references into
   // the layout's fields.
   std::shared_ptr<const StructLayout> layout = StructRuntime::getStructLayout(type);
   if (at == end || *at != '(' || end[-1] != ')') throwMalformed();
   ++at;
   // Zero bytes mean an empty null bitmap, so fields start as not NULL, and the fixed bytes of a
   // NULL field stay zero without further work.
   std::string value(layout->fixedSize, '\0');
   for (size_t i = 0; i < layout->fields.size(); ++i) {
      const StructLayout::Field& field = layout->fields[i];
      if (i != 0) {
         if (at == end || *at != ',') throwMalformed();
         ++at;
      }
      if (at == end) throwMalformed();
      // Nothing at all between separators is NULL, while "" starts with a quote and so is read as
      // an empty text. The position stays on the separator for the next round: (,) for two
      // nullable fields gives NULL at the comma, passes it, and gives NULL again at the
      // parenthesis.
      if (*at == ',' || *at == ')') {
         if (!field.nullIndex)
            throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "malformed record literal, non-NULL value expected"));
         setNull(*layout, field, value);
         // A NULL variable-size field still needs its end, equal to the end before it. Left at 0,
         // it would make the next field appear to start at byte 0.
         if (field.basicType == BasicType::Varlen)
            writeWord(value, layout->offsetTableOffset + 4 * field.variableIndex, static_cast<uint32_t>(value.size()));
         continue;
      }
      std::string text = gatherField(at, end);
      data128_t read = valuetextinput::read(&allocator, field.type, text.data(), static_cast<uint32_t>(text.size()), true);
      if (field.basicType == BasicType::Varlen) {
         // The reader returns a string as two words; put together again, its bytes are copied into
         // the record, which then holds no reference to the field's own string.
         RuntimeString string;
         string.words[0] = read.low;
         string.words[1] = read.high;
         value.append(string.data(), string.length());
         // Written after the append, so the size is the field's end counted from the start of the
         // record.
         writeWord(value, layout->offsetTableOffset + 4 * field.variableIndex, static_cast<uint32_t>(value.size()));
      } else {
         std::memcpy(value.data() + field.offset, &read, StructLayout::fixedSizeOf(field.basicType));
      }
   }
   // The closing parenthesis must end the text: too many fields or anything after it is malformed.
   if (at == end || *at != ')' || at + 1 != end) throwMalformed();
   // The end offsets were cut to 32 bits along the way, but the string never shrinks, so this one
   // check at the end refuses a value for which one could have wrapped.
   if (value.size() > 0xFFFFFFFFu) throwInvalidType();
   return allocator.createString(value.data(), static_cast<uint32_t>(value.size()), StringLifetime::Query);
}

// Whether a field's text must be quoted to read back as it is.
bool needsQuotes(std::string_view text) {
   // An empty text must be written as "" because a bare empty field reads back as NULL.
   if (text.empty()) return true;
   for (char c : text)
      if (isSpace(c) || c == '(' || c == ')' || c == ',' || c == '"' || c == '\\') return true;
   return false;
}

// Serves two kinds of call: with neither destination nor bytes it reserves count bytes and returns
// where they begin, otherwise it copies to the destination and returns the place behind. A
// reservation can move the string, so earlier pointers into it are void after the next one.
char* appendOutput(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   auto& text = *static_cast<std::string*>(context);
   if (!destination && !bytes) {
      const size_t start = text.size();
      text.resize(start + count);
      return text.data() + start;
   }
   std::memcpy(destination, bytes, count);
   return destination + count;
}

// The value's layout; a value too short for its fixed area is no value of the type.
std::shared_ptr<const StructLayout> layoutFor(const Type& type, RuntimeString value) {
   std::shared_ptr<const StructLayout> layout = StructRuntime::getStructLayout(type);
   // Comes before any field access because the null bitmap and the end offsets lie within the
   // fixed area.
   if (value.length() < layout->fixedSize) throwInvalidType();
   return layout;
}

// A nested record comes back here through outputStruct, and its parentheses make the outer level
// quote it. An inner record ("a b") as the only field is written as ("(""a b"")"), so quotes
// double once more at each level.
std::string literalOf(StringAllocator* allocator, const Type& type, RuntimeString value) {
   std::shared_ptr<const StructLayout> layout = layoutFor(type, value);
   const char* bytes = value.data();
   std::string out = "(";
   for (size_t i = 0; i < layout->fields.size(); ++i) {
      const StructLayout::Field& field = layout->fields[i];
      if (i != 0) out += ',';
      // A NULL field adds nothing between its separators, the form parseStruct reads as NULL.
      if (isNull(*layout, field, bytes)) continue;
      OutputFunction output = findValueOutput(field.type.getTag(), ValueOutputFormat::Text);
      if (!output) throwInvalidType();
      std::string text;
      data128_t holder;
      output(allocator, &appendOutput, &text, field.type, fieldWord(*layout, field, bytes, holder));
      if (!needsQuotes(text)) {
         out += text;
         continue;
      }
      // Quotes and backslashes are doubled inside the quotes, as PostgreSQL writes them.
      out += '"';
      for (char c : text) {
         if (c == '"' || c == '\\') out += c;
         out += c;
      }
      out += '"';
   }
   out += ')';
   // Callers such as castStructToText cut the length to 32 bits, so a longer literal is refused
   // before that.
   if (out.size() > 0xFFFFFFFFu) throwInvalidType();
   return out;
}

// The word is the address of a string's 16 bytes, not the string itself; this matches what
// fieldWord returns for a nested record.
RuntimeString valueAt(uint64_t address) {
   RuntimeString value;
   std::memcpy(&value, reinterpret_cast<const void*>(address), 16);
   return value;
}

// The bytes of a value from elsewhere checked against the layout: the fixed area, end offsets that ascend from
// it, and the last one at the value's end.
void checkBinary(const StructLayout& layout, const char* bytes, unsigned length) {
   if (length < layout.fixedSize) throwBadBinary();
   uint32_t position = layout.fixedSize;
   for (const StructLayout::Field& field : layout.fields) {
      if (field.basicType != BasicType::Varlen) continue;
      const uint32_t end = readWord(bytes + layout.offsetTableOffset + 4 * field.variableIndex);
      // Testing against the previous end keeps every later end minus start from wrapping below
      // zero.
      if (end < position || end > length) throwBadBinary();
      position = end;
   }
   if (position != length) throwBadBinary();
}

[[noreturn]] void noPGBinaryForm() {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Postgres Binary I/O of structs is not supported."));
}

[[noreturn]] void noLazyBinaryForm() {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "LazyBinaryColumnarSerDe does not recognize struct data type"));
}

void appendDefault(const StructLayout& layout, std::string& value) {
   // The record may be appended inside an outer one, so its offsets count from here and not from
   // the start of the string. Positions are kept as indexes because appending can move the bytes.
   const size_t start = value.size();
   value.append(layout.fixedSize, '\0');
   for (const StructLayout::Field& field : layout.fields) {
      if (field.nullIndex) {
         const uint32_t bit = field.nullIndex - 1;
         value[start + layout.nullBitmapOffset + bit / 8] = static_cast<char>(value[start + layout.nullBitmapOffset + bit / 8] | (1 << (bit % 8)));
      } else if (field.basicType == BasicType::Varlen && field.type.getTag() == TypeTag::Struct) {
         // The nested record is appended whole before this field's end is taken. In an outer
         // record with a fixed area of 16 and an inner one of 8 bytes, the inner begins at 16 and
         // the outer end offset becomes 24.
         appendDefault(*StructRuntime::getStructLayout(field.type), value);
      }
      // Runs for NULL and for empty fields too, whose end then repeats the previous one.
      if (field.basicType == BasicType::Varlen) {
         auto end = static_cast<uint32_t>(value.size() - start);
         std::memcpy(value.data() + start + layout.offsetTableOffset + 4 * field.variableIndex, &end, 4);
      }
   }
}

}

// The type's first modifier is the key into the catalog. Callers must hold the returned pointer
// for as long as they use fields of the layout.
std::shared_ptr<const StructLayout> StructRuntime::getStructLayout(const Type& type) {
   std::shared_ptr<const StructLayout> layout = UserTypeCatalog::get().structLayout(type.getFirstModifier());
   if (!layout) throwInvalidType();
   return layout;
}

RuntimeString StructRuntime::inputStruct(StringAllocator& allocator, const Type& type, RuntimeString text) {
   return parseStruct(allocator, type, text.data(), text.length());
}

// Sets failed only on an error and never clears it, so the caller must start it as false.
// Exceptions other than RuntimeException still pass through.
RuntimeString StructRuntime::inputStructMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed) {
   try {
      return parseStruct(allocator, type, text.data(), text.length());
   } catch (const RuntimeException&) {
      failed = true;
      return RuntimeString();
   }
}

// Despite the name this is the same parse with the same checks, and malformed text still raises.
RuntimeString StructRuntime::inputStructKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text) {
   return parseStruct(allocator, type, text.data(), text.length());
}

RuntimeString StructRuntime::inputStructRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   return parseStruct(allocator, type, bytes, length);
}

void StructRuntime::outputStruct(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   std::string text = literalOf(allocator, type, valueAt(value));
   writeValueOutput(allocator, writer, context, text.data(), text.size());
}

RuntimeString StructRuntime::castStructToText(StringAllocator& allocator, const Type& type, RuntimeString value) {
   std::string text = literalOf(&allocator, type, value);
   return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
}

data128_t StructRuntime::inputBinaryStruct(StringAllocator& allocator, const Type& type, RuntimeString input) {
   RuntimeString value = inputBinaryStructRaw(allocator, type, input.data(), input.length());
   return data128_t{value.words[0], value.words[1]};
}

RuntimeString StructRuntime::inputBinaryStructRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   // Has to precede the copy: later readers compare the length with the fixed area at most and
   // then rely on the end offsets.
   checkBinary(*getStructLayout(type), bytes, length);
   return allocator.createString(bytes, length, StringLifetime::Query);
}

// The type is not needed, since the stored bytes are themselves the binary form.
void StructRuntime::outputBinaryStruct(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   RuntimeString bytes = valueAt(value);
   writeValueOutput(allocator, writer, context, bytes.data(), bytes.length());
}

// These forms need no return statement because the helpers they call are marked as never
// returning.
data128_t StructRuntime::inputPGBinaryStruct(StringAllocator&, const Type&, RuntimeString) { noPGBinaryForm(); }
RuntimeString StructRuntime::inputPGBinaryStructRaw(StringAllocator&, const Type&, const char*, unsigned) { noPGBinaryForm(); }
void StructRuntime::outputPGBinaryStruct(StringAllocator*, OutputWriter, void*, Type, uint64_t) { noPGBinaryForm(); }
RuntimeString StructRuntime::inputHiveBinaryStruct(StringAllocator&, const Type&, RuntimeString) { noLazyBinaryForm(); }
RuntimeString StructRuntime::inputHiveBinaryStructRaw(StringAllocator&, const Type&, const char*, unsigned) { noLazyBinaryForm(); }
void StructRuntime::outputHiveBinaryStruct(OutputCallback, void*, const Type&, RuntimeString) { noLazyBinaryForm(); }

std::string StructRuntime::getDefaultValue(const Type& type) {
   std::string value;
   appendDefault(*getStructLayout(type), value);
   return value;
}

int StructRuntime::compareStruct(RuntimeString left, RuntimeString right, const Type& type) {
   std::shared_ptr<const StructLayout> layout = getStructLayout(type);
   // The placeholder of a NULL (shorter than the fixed area) may meet a value where NULLs are sorted apart.
   if (left.length() < layout->fixedSize || right.length() < layout->fixedSize)
      return left.length() < right.length() ? -1 : left.length() > right.length() ? 1 : 0;
   const char* a = left.data();
   const char* b = right.data();
   for (const StructLayout::Field& field : layout->fields) {
      const bool aNull = isNull(*layout, field, a), bNull = isNull(*layout, field, b);
      if (aNull || bNull) {
         // Two NULLs count as equal and the next field decides; a single NULL sorts last, so
         // (1,NULL) comes after (1,5).
         if (aNull != bNull) return aNull ? 1 : -1;
         continue;
      }
      data128_t aHolder, bHolder;
      uint64_t aWord = fieldWord(*layout, field, a, aHolder), bWord = fieldWord(*layout, field, b, bHolder);
      // The comparison reads fixed-size values from their bytes and 16-byte ones from their address.
      const void* aValue = field.basicType == BasicType::Varlen || field.basicType == BasicType::Fixed128 ? static_cast<const void*>(&aHolder) : &aWord;
      const void* bValue = field.basicType == BasicType::Varlen || field.basicType == BasicType::Fixed128 ? static_cast<const void*>(&bHolder) : &bWord;
      if (int order = KernelCatalog::compare(aValue, field.type, bValue, field.type)) return order;
   }
   return 0;
}

// Must stay in step with compareStruct: whatever that treats as equal has to end up as the same
// bytes here, or equal records would hash apart. The length and the offsets do not change.
void StructRuntime::normaliseForHash(char* bytes, uint32_t length, const Type& type) {
   std::shared_ptr<const StructLayout> layout = getStructLayout(type);
   if (length < layout->fixedSize) return;
   for (const StructLayout::Field& field : layout->fields) {
      if (field.basicType == BasicType::Varlen) {
         if (isNull(*layout, field, bytes)) continue;
         auto [start, end] = extentOf(*layout, field, bytes);
         // The extent is read from the bytes themselves, so it is tested before the subtraction: a
         // start of 20 with an end of 15 would give a length of over four billion.
         if (start > end || end > length) continue;
         // A nested record's offsets count from its own first byte, so it can be handled as a
         // record by itself.
         if (field.type.getTag() == TypeTag::Struct) normaliseForHash(bytes + start, end - start, field.type);
         if (codegen::arrayrules::isArrayTag(field.type.getTag())) ArrayRuntime::normaliseForHash(bytes + start, end - start, field.type);
         continue;
      }
      char* at = bytes + field.offset;
      const uint32_t size = StructLayout::fixedSizeOf(field.basicType);
      // A NULL field's bytes count for nothing.
      if (isNull(*layout, field, bytes)) {
         // Binary input is not checked for what lies under a set null bit, so two records equal to
         // compareStruct could differ here until the bytes are cleared.
         std::memset(at, 0, size);
         continue;
      }
      if (field.basicType == BasicType::Double) hashnormalisation::normaliseDoubleAt(at);
      if (field.type.getTag() == TypeTag::Interval) hashnormalisation::normaliseIntervalAt(at);
   }
}

uint64_t StructRuntime::hashWordOfStruct(RuntimeString value, const Type& type) {
   if (!value.length()) return 0;
   // Works on a copy because the normalisation rewrites bytes in place and the caller's value must
   // stay as it is.
   std::string bytes(value.data(), value.length());
   normaliseForHash(bytes.data(), static_cast<uint32_t>(bytes.size()), type);
   return RuntimeFunctions::hash64crcString(RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

// A record with a NULL and a 5 fails this test and yet has a NULL field, so it is neither IS NULL
// nor IS NOT NULL.
bool StructRuntime::allFieldsNull(RuntimeString value, const Type& type) {
   std::shared_ptr<const StructLayout> layout = getStructLayout(type);
   if (value.length() < layout->fixedSize) return false;
   return std::all_of(layout->fields.begin(), layout->fields.end(), [&](const StructLayout::Field& field) { return isNull(*layout, field, value.data()); });
}

bool StructRuntime::anyFieldNull(RuntimeString value, const Type& type) {
   std::shared_ptr<const StructLayout> layout = getStructLayout(type);
   if (value.length() < layout->fixedSize) return false;
   return std::any_of(layout->fields.begin(), layout->fields.end(), [&](const StructLayout::Field& field) { return isNull(*layout, field, value.data()); });
}

}
