// Reading and writing object identifiers as numbers: decimal text and the PostgreSQL binary form.
#include "rts/runtime/oid/OidRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"

#include <cstring>
#include <sstream>
#include <string>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/OidRuntime";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool resolvesNames(TypeTag tag) {
   switch (tag) {
      case TypeTag::RegProc:
      case TypeTag::RegProcedure:
      case TypeTag::RegClass:
      case TypeTag::RegType: return true;
      default: return false;
   }
}

OidRuntime::NameResolver nameResolver = nullptr;
OidRuntime::NameWriter nameWriter = nullptr;
OidRuntime::CatalogReaders catalogReaders{};

// The installed catalog's reader, or 0A000 in a program without a catalog.
template <class Reader>
Reader installedReader(Reader reader) {
   if (!reader) throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "this program has no catalog to answer catalog functions"));
   return reader;
}

// One part of a name: a quoted part runs to its closing quote (a doubled quote stands for one, a missing one ends
// the text), and bytes after it up to a dot belong to it; an unquoted part runs to the first dot and is folded to
// lower case, as SQL identifiers are.
std::string readNamePart(const char*& at, const char* end) {
   std::string part;
   if (at < end && *at == '"') {
      for (++at; at < end; ++at) {
         if (*at != '"') {
            part += *at;
         } else if (at + 1 < end && at[1] == '"') {
            part += '"';
            ++at;
         } else {
            ++at;
            break;
         }
      }
   }
   for (; at < end && *at != '.'; ++at) part += *at >= 'A' && *at <= 'Z' ? static_cast<char>(*at - 'A' + 'a') : *at;
   return part;
}

// The namespace part (empty without a dot) and the object part of a name.
std::pair<std::string, std::string> splitName(const char* begin, const char* end) {
   const char* at = begin;
   std::string first = readNamePart(at, end);
   if (at == end) return {std::string(), std::move(first)};
   // The first dot ends the namespace name; the rest is one part, and whatever follows it, further dots
   // included, belongs to the object name.
   ++at;
   std::string rest = readNamePart(at, end);
   rest.append(at, end);
   return {std::move(first), std::move(rest)};
}

uint32_t resolveName(TypeTag tag, const char* begin, const char* end) {
   if (!nameResolver)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "object names of type tag {0} are not resolved", unsigned{static_cast<uint8_t>(tag)}));
   const auto [namespaceName, objectName] = splitName(begin, end);
   return nameResolver(tag, namespaceName, objectName);
}

}

void OidRuntime::installNameResolver(NameResolver resolver) noexcept { nameResolver = resolver; }

void OidRuntime::installNameWriter(NameWriter writer) noexcept { nameWriter = writer; }

void OidRuntime::installCatalogReaders(const CatalogReaders& readers) noexcept { catalogReaders = readers; }

bool OidRuntime::tableIsVisible(uint32_t oid) { return installedReader(catalogReaders.tableIsVisible)(oid); }

bool OidRuntime::functionIsVisible(uint32_t oid) { return installedReader(catalogReaders.functionIsVisible)(oid); }

RuntimeString OidRuntime::getUserById(StringAllocator* allocator, uint32_t oid, bool temporary) {
   return installedReader(catalogReaders.getUserById)(allocator, oid, temporary);
}

RuntimeString OidRuntime::getColumnDescription(StringAllocator* allocator, uint32_t oid, int32_t column) {
   return installedReader(catalogReaders.getColumnDescription)(allocator, oid, column);
}

std::string OidRuntime::textOf(Type type, uint32_t oid) {
   std::string text;
   // No type or function at all is written "-", as PostgreSQL writes it (the type table would name it unknown[]).
   const bool ofFunction = type.getTag() == TypeTag::RegProc || type.getTag() == TypeTag::RegProcedure;
   if ((type.getTag() == TypeTag::RegType || ofFunction) && oid == 0) return "-";
   if (type.getTag() == TypeTag::RegType && oid < 10000) {
      // A built-in type by its SQL name; an identifier that names none reads as its number. The type of an
      // untyped literal has a name of its own.
      const Type named = Type::interpretPGType(oid, 0);
      if (named.getTag() != TypeTag::Unknown || oid == Type(TypeTag::Unknown, false).getPGType().oid) {
         std::ostringstream out;
         named.format(out, false, true);
         text = out.str();
      }
   } else if ((type.getTag() == TypeTag::RegClass || type.getTag() == TypeTag::RegType || ofFunction) && nameWriter) {
      text = nameWriter(type.getTag(), oid);
   }
   return text.empty() ? std::to_string(oid) : text;
}

RuntimeString OidRuntime::formatType(StringAllocator* allocator, uint64_t oidAndModifier, bool modifierGiven) {
   const auto oid = static_cast<uint32_t>(oidAndModifier >> 32);
   const int32_t modifier = modifierGiven ? static_cast<int32_t>(static_cast<uint32_t>(oidAndModifier)) : 0;
   // A user-defined type is named as regtype writes it; an identifier that names none is a row type.
   std::string name = oid >= 10000 && nameWriter ? nameWriter(TypeTag::RegType, oid) : std::string();
   if (!oid) name = "-";
   if (name.empty()) {
      const Type type = Type::interpretPGType(oid, modifier);
      // A numeric or character type read without a modifier has none to show (not numeric(0,0), character(0)).
      const auto scalar = static_cast<TypeTag>(type.getTagCode() & ~1u);
      const bool unmodified = (scalar == TypeTag::Numeric || scalar == TypeTag::Char) && !type.getFirstModifier() && !type.getSecondModifier();
      std::ostringstream out;
      type.format(out, !unmodified, true);
      name = out.str();
   }
   RuntimeStringBuilder text(*allocator, name.size(), false);
   std::memcpy(text.data(), name.data(), name.size());
   return text.finish();
}

uint32_t OidRuntime::inputOid(StringAllocator& allocator, const Type& type, RuntimeString text) {
   return inputOidRaw(allocator, type, text.data(), text.length());
}

uint32_t OidRuntime::inputOidMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed) {
   try {
      return inputOid(allocator, type, text);
   } catch (const RuntimeException&) {
      failed = true;
      return 0;
   }
}

uint32_t OidRuntime::inputOidKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text) { return inputOid(allocator, type, text); }

uint32_t OidRuntime::oidFromBigInt(int64_t value) {
   if (value < 0 || value > int64_t{0xFFFFFFFF}) throw RuntimeException(makeSqlstate("22003"), LocalizedString(modulePath, "OID out of range"));
   return static_cast<uint32_t>(value);
}

uint32_t OidRuntime::inputOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   const char* begin = bytes;
   const char* end = bytes + length;
   while (begin < end && isSpace(*begin)) ++begin;
   while (end > begin && isSpace(end[-1])) --end;
   bool digitsOnly = begin < end;
   for (const char* at = begin; at < end && digitsOnly; ++at) digitsOnly = *at >= '0' && *at <= '9';
   if (digitsOnly) return NumericRuntime::inputUnsignedIntegerRaw(allocator, type, bytes, length);
   const bool ofFunction = type.getTag() == TypeTag::RegProc || type.getTag() == TypeTag::RegProcedure;
   if ((type.getTag() == TypeTag::RegType || ofFunction) && end - begin == 1 && *begin == '-') return 0;
   if (resolvesNames(type.getTag())) return resolveName(type.getTag(), begin, end);
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid oid"));
}

std::pair<std::string, std::string> OidRuntime::splitObjectName(std::string_view text) {
   const char* begin = text.data();
   const char* end = text.data() + text.size();
   while (begin < end && isSpace(*begin)) ++begin;
   while (end > begin && isSpace(end[-1])) --end;
   return splitName(begin, end);
}

void OidRuntime::outputOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   const std::string text = textOf(type, static_cast<uint32_t>(value));
   writeValueOutput(allocator, writer, context, text.data(), text.size());
}

data128_t OidRuntime::inputPGBinaryOid(StringAllocator&, const Type&, RuntimeString input) {
   const unsigned width = input.length() == 2 || input.length() == 1 ? input.length() : 4;
   const uint64_t bits = readBigEndianInput(input, width);
   const int32_t value = width == 4 ? static_cast<int32_t>(bits) : width == 2 ? static_cast<int16_t>(bits) : static_cast<int8_t>(bits);
   return data128_t{static_cast<uint32_t>(value), 0};
}

void OidRuntime::outputPGBinaryOid(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   const auto number = static_cast<uint32_t>(value);
   const char bytes[4] = {static_cast<char>(number >> 24), static_cast<char>(number >> 16), static_cast<char>(number >> 8),
      static_cast<char>(number)};
   writeValueOutput(allocator, writer, context, bytes, 4);
}

}
