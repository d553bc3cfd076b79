// The names format_type gives the type OIDs of the type listing, with their modifiers in PostgreSQL's forms.
#include "rts/runtime/PgTypeNames.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/OidRuntime.hpp"
#include "rts/runtime/RuntimeStringBuilder.hpp"

#include <cstdio>
#include <cstring>

namespace norda {

namespace {

// How a type writes its modifier.
enum class Form : uint8_t {
   // The name alone whatever the modifier.
   Fixed,
   // The name, then the modifier in parentheses.
   Plain,
   // The modifier counts four more than the length, and a negative modifier that was given changes
   // the name itself to bpchar.
   Character,
   CharacterVarying,
   // Precision and scale are packed into one modifier, again offset by four.
   Numeric,
   // The precision between the name and the time-zone words.
   TimeWithout,
   TimeWith,
   TimestampWithout,
   TimestampWith,
   // The modifier holds a field range in its upper half and a precision in its lower half.
   Interval,
};

// For the time forms the name is only the part before the precision; scalarName appends the
// time-zone words.
struct TypeName {
   uint32_t oid;
   const char* name;
   Form form;
};

constexpr TypeName typeNames[] = {
   {16, "boolean", Form::Fixed},           {17, "bytea", Form::Plain},           {18, "\"char\"", Form::Plain},
   {19, "name", Form::Plain},              {20, "bigint", Form::Fixed},          {21, "smallint", Form::Fixed},
   {22, "int2vector", Form::Plain},        {23, "integer", Form::Fixed},         {24, "regproc", Form::Plain},
   {25, "text", Form::Plain},              {26, "oid", Form::Plain},             {30, "oidvector", Form::Plain},
   {114, "json", Form::Plain},             {700, "real", Form::Fixed},           {701, "double precision", Form::Fixed},
   {705, "unknown", Form::Plain},          {1033, "aclitem", Form::Plain},       {1042, "character", Form::Character},
   {1043, "character varying", Form::CharacterVarying},                          {1082, "date", Form::Plain},
   {1083, "time", Form::TimeWithout},      {1114, "timestamp", Form::TimestampWithout},
   {1184, "timestamp", Form::TimestampWith}, {1186, "interval", Form::Interval}, {1266, "time", Form::TimeWith},
   {1700, "numeric", Form::Numeric},       {2202, "regprocedure", Form::Plain},  {2203, "regoper", Form::Plain},
   {2204, "regoperator", Form::Plain},     {2205, "regclass", Form::Plain},      {2206, "regtype", Form::Plain},
   {2278, "void", Form::Plain},            {2950, "uuid", Form::Plain},          {3734, "regconfig", Form::Plain},
   {3769, "regdictionary", Form::Plain},   {3802, "jsonb", Form::Plain},         {5003, "geography", Form::Plain},
   {10000, "enum", Form::Plain},
};

// Array OIDs with their element OIDs.
constexpr uint32_t arrayTypes[][2] = {
   {199, 114},   {1000, 16},   {1001, 17},   {1002, 18},   {1003, 19},   {1005, 21},   {1006, 22},   {1007, 23},
   {1008, 24},   {1009, 25},   {1013, 30},   {1014, 1042}, {1015, 1043}, {1016, 20},   {1021, 700},  {1022, 701},
   {1028, 26},   {1034, 1033}, {1115, 1114}, {1182, 1082}, {1183, 1083}, {1185, 1184}, {1187, 1186}, {1231, 1700},
   {1270, 1266}, {2207, 2202}, {2208, 2203}, {2209, 2204}, {2210, 2205}, {2211, 2206}, {2951, 2950}, {3735, 3734},
   {3770, 3769}, {3807, 3802}, {5004, 5003}, {10001, 10000},
};

const TypeName* findType(uint32_t oid) {
   for (const TypeName& type : typeNames)
      if (type.oid == oid) return &type;
   return nullptr;
}

std::string parenthesized(int64_t value) { return "(" + std::to_string(value) + ")"; }

// The field range of an interval modifier (the bits of year, month, day, hour, minute and second).
const char* intervalFields(uint32_t fields) {
   // These are bit positions within the upper half of the modifier, after intervalName has shifted
   // it down by 16.
   constexpr uint32_t month = 1u << 1, year = 1u << 2, day = 1u << 3, hour = 1u << 10, minute = 1u << 11, second = 1u << 12;
   // The set of bits must match a case exactly; 0x7FFF, all fifteen bits, means no restriction to
   // certain fields and adds no words.
   switch (fields) {
      case 0x7FFF: return "";
      case year: return " year";
      case month: return " month";
      case day: return " day";
      case hour: return " hour";
      case minute: return " minute";
      case second: return " second";
      case year | month: return " year to month";
      case day | hour: return " day to hour";
      case day | hour | minute: return " day to minute";
      case day | hour | minute | second: return " day to second";
      case hour | minute: return " hour to minute";
      case hour | minute | second: return " hour to second";
      case minute | second: return " minute to second";
      // Null, unlike the empty string, marks a combination that has no spelling, which
      // intervalName turns into an error.
      default: return nullptr;
   }
}

// Modifier 0x1C080003 has the fields 0x1C08 (day, hour, minute, second) and precision 3, giving
// "interval day to second(3)". The caller passes only modifiers that are not negative.
std::string intervalName(int32_t modifier) {
   const uint32_t bits = static_cast<uint32_t>(modifier);
   const char* fields = intervalFields((bits >> 16) & 0x7FFF);
   if (!fields) {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%x", bits);
      throw RuntimeException(makeSqlstate("22023"), LocalizedString("rts/runtime/PgTypeNames", "invalid INTERVAL typmod: {0}", std::string(hex)));
   }
   const uint32_t precision = bits & 0xFFFF;
   // A precision of 0xFFFF stands for none given, so 0x7FFFFFFF yields plain "interval".
   return std::string("interval") + fields + (precision == 0xFFFF ? "" : parenthesized(precision));
}

std::string scalarName(const TypeName& type, int32_t modifier, bool modifierGiven) {
   // A negative modifier means none, even when the caller gave one; modifierGiven still matters on
   // its own for character below.
   const bool withModifier = modifierGiven && modifier >= 0;
   switch (type.form) {
      case Form::Fixed: return type.name;
      case Form::Plain: return withModifier ? type.name + parenthesized(modifier) : type.name;
      case Form::Character:
         // Modifier 14 gives character(10); one of 4 or less leaves no positive length to print,
         // so the name stands alone.
         if (withModifier) return modifier > 4 ? "character" + parenthesized(modifier - 4) : "character";
         return modifierGiven ? "bpchar" : "character";
      case Form::CharacterVarying: return withModifier && modifier > 4 ? type.name + parenthesized(modifier - 4) : type.name;
      case Form::Numeric: {
         if (!withModifier) return type.name;
         const int32_t packed = modifier - 4;
         // The low eleven bits are a signed scale, and the xor and subtraction extend their sign:
         // 2 stays 2, while 2046 becomes 1022 and then -2. Modifier 655366, less four, is 10 *
         // 65536 + 2 and prints as numeric(10,2).
         const int32_t scale = ((packed & 0x7FF) ^ 1024) - 1024;
         return "numeric(" + std::to_string((packed >> 16) & 0xFFFF) + "," + std::to_string(scale) + ")";
      }
      case Form::TimeWithout:
      case Form::TimeWith:
      case Form::TimestampWithout:
      case Form::TimestampWith: {
         const bool withZone = type.form == Form::TimeWith || type.form == Form::TimestampWith;
         // The precision goes inside the name, as in "time(3) with time zone".
         return type.name + (withModifier ? parenthesized(modifier) : std::string()) + (withZone ? " with time zone" : " without time zone");
      }
      case Form::Interval: return withModifier ? intervalName(modifier) : type.name;
   }
   return type.name;
}

}

// An array passes its modifier on to its element: OID 1015 with modifier 14 becomes "character
// varying(10)[]". The recursion goes one level deep, as no element OID in arrayTypes is itself
// listed as an array.
std::string formatPgTypeName(uint32_t oid, int32_t modifier, bool modifierGiven) {
   if (oid == 0) return "-";
   for (const auto& array : arrayTypes)
      if (array[0] == oid) return formatPgTypeName(array[1], modifier, modifierGiven) + "[]";
   const TypeName* type = findType(oid);
   return type ? scalarName(*type, modifier, modifierGiven) : "???";
}

// The OID travels in the upper 32 bits and the modifier in the lower 32.
RuntimeString OidRuntime::formatType(StringAllocator* allocator, uint64_t oidAndModifier, bool modifierGiven) {
   const auto oid = static_cast<uint32_t>(oidAndModifier >> 32);
   // Read back as signed, lower bits of 0xFFFFFFFF become -1, which scalarName treats as no
   // modifier.
   const auto modifier = static_cast<int32_t>(static_cast<uint32_t>(oidAndModifier));
   const std::string name = formatPgTypeName(oid, modifier, modifierGiven);
   RuntimeStringBuilder text(*allocator, name.size(), false);
   std::memcpy(text.data(), name.data(), name.size());
   return text.finish();
}

}
