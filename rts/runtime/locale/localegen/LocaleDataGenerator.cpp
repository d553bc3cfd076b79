// Build-time tool: reads the date symbols, week rules and time-zone names of every listed locale from the
// installed ICU and writes them as the C++ source of the compiled-in locale catalogue. A locale whose data
// equals its parent's (the name cut at its last "_", the root for a bare language) shares the parent's record.
//
//    norda_locale_data_generator <locale list> <output .cpp>
#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Text = std::optional<std::string>;

// Names are read for this instant, so that a build gives the same data whenever it runs.
constexpr UDate namesAt = 1672531200000.0; // 2023-01-01 00:00 UTC

constexpr int fixedSlots = 160;
constexpr UTimeZoneNameType zoneNameTypes[] = {UTZNM_LONG_STANDARD, UTZNM_SHORT_STANDARD, UTZNM_LONG_DAYLIGHT, UTZNM_SHORT_DAYLIGHT};

struct ZoneName {
   unsigned zone;
   unsigned kind;
   std::string text;
   bool operator==(const ZoneName&) const = default;
};

struct Record {
   std::vector<Text> slots = std::vector<Text>(fixedSlots);
   unsigned firstDayOfWeek = 0;
   unsigned minimalDays = 1;
   std::vector<ZoneName> zoneNames;
   // All but the data name, which a shared record takes from the first locale that has it.
   bool sameData(const Record& other) const {
      return std::equal(slots.begin() + 1, slots.end(), other.slots.begin() + 1) && firstDayOfWeek == other.firstDayOfWeek &&
             minimalDays == other.minimalDays && zoneNames == other.zoneNames;
   }
};

void check(UErrorCode error, const std::string& what) {
   if (U_FAILURE(error)) throw std::runtime_error(what + ": " + u_errorName(error));
}

Text utf8(const icu::UnicodeString& text) {
   if (text.isBogus()) return std::nullopt;
   std::string out;
   text.toUTF8String(out);
   return out;
}

// names must be read before count, which the symbol getters set.
void fill(Record& record, int first, const icu::UnicodeString* names, const int32_t& count, int expected) {
   if (count != expected) throw std::runtime_error("unexpected count of date symbols for slot " + std::to_string(first));
   for (int i = 0; i < count; ++i) record.slots[first + i] = utf8(names[i]);
}

Record readRecord(const std::string& name, const std::vector<std::string>& zones) {
   using S = icu::DateFormatSymbols;
   icu::Locale locale = name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str());
   UErrorCode error = U_ZERO_ERROR;
   // The Gregorian calendar's symbols, whatever calendar the locale uses by default.
   S symbols(locale, "gregorian", error);
   check(error, "date symbols of '" + name + "'");
   Record record;
   int32_t count = 0;
   fill(record, 1, symbols.getAmPmStrings(count), count, 2);
   fill(record, 3, symbols.getEras(count), count, 2);
   fill(record, 5, symbols.getEraNames(count), count, 2);
   std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, error));
   check(error, "calendar of '" + name + "'");
   record.firstDayOfWeek = static_cast<unsigned>(calendar->getFirstDayOfWeek(error)) - 1;
   record.minimalDays = calendar->getMinimalDaysInFirstWeek();
   check(error, "week rules of '" + name + "'");
   const S::DtContextType contexts[] = {S::FORMAT, S::STANDALONE};
   for (int c = 0; c < 2; ++c) {
      int base = 8 + 36 * c;
      fill(record, base, symbols.getMonths(count, contexts[c], S::ABBREVIATED), count, 12);
      fill(record, base + 12, symbols.getMonths(count, contexts[c], S::NARROW), count, 12);
      fill(record, base + 24, symbols.getMonths(count, contexts[c], S::WIDE), count, 12);
      base = 80 + 8 * c;
      fill(record, base, symbols.getQuarters(count, contexts[c], S::ABBREVIATED), count, 4);
      fill(record, base + 4, symbols.getQuarters(count, contexts[c], S::WIDE), count, 4);
      // Weekdays are 1-based, Sunday first, with an empty first element.
      base = 96 + 32 * c;
      const S::DtWidthType widths[] = {S::ABBREVIATED, S::NARROW, S::SHORT, S::WIDE};
      for (int w = 0; w < 4; ++w) {
         fill(record, base + 8 * w, symbols.getWeekdays(count, contexts[c], widths[w]), count, 8);
         record.slots[base + 8 * w] = std::string();
      }
   }
   std::unique_ptr<icu::TimeZoneNames> zoneNames(icu::TimeZoneNames::createInstance(locale, error));
   check(error, "zone names of '" + name + "'");
   for (unsigned zone = 0; zone < zones.size(); ++zone) {
      icu::UnicodeString canonical;
      UBool isSystem = false;
      UErrorCode canonicalError = U_ZERO_ERROR;
      icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(zones[zone]), canonical, isSystem, canonicalError);
      if (U_FAILURE(canonicalError)) canonical = icu::UnicodeString::fromUTF8(zones[zone]);
      for (unsigned kind = 0; kind < 4; ++kind) {
         icu::UnicodeString text;
         zoneNames->getDisplayName(canonical, zoneNameTypes[kind], namesAt, text);
         if (!text.isBogus() && !text.isEmpty()) record.zoneNames.push_back({zone, kind, *utf8(text)});
      }
   }
   return record;
}

std::vector<std::string> readNames(const char* path) {
   std::ifstream in(path);
   if (!in) throw std::runtime_error(std::string("cannot read ") + path);
   std::vector<std::string> names{""};
   for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') names.push_back(line);
   return names;
}

std::vector<std::string> zoneIdentifiers() {
   UErrorCode error = U_ZERO_ERROR;
   std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(error));
   check(error, "zone identifiers");
   std::vector<std::string> zones;
   while (const char* id = ids->next(nullptr, error)) zones.emplace_back(id);
   check(error, "zone identifiers");
   return zones;
}

std::string parentOf(const std::string& name) {
   size_t cut = name.rfind('_');
   return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

// One pool of NUL-terminated texts; equal texts share one place.
class Pool {
   public:
   uint32_t add(const std::string& text) {
      auto [it, added] = offsets.try_emplace(text, static_cast<uint32_t>(bytes.size()));
      if (added) bytes += text, bytes += '\0';
      return it->second;
   }
   void write(std::ostream& out) const {
      out << "extern const char localeStrings[] =\n   \"";
      size_t column = 0;
      for (unsigned char c : bytes) {
         if (column >= 100) out << "\"\n   \"", column = 0;
         if (c == '"' || c == '\\') out << '\\' << c, column += 2;
         else if (c < 0x20 || c >= 0x7F) {
            // Octal escapes stop after three digits, so the next character cannot join them.
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\%03o", c);
            out << escape;
            column += 4;
         } else out << c, ++column;
      }
      out << "\";\n\n";
   }

   private:
   std::string bytes;
   std::map<std::string, uint32_t> offsets;
};

}

int main(int argc, char** argv) {
   if (argc != 3) {
      std::cerr << "usage: " << argv[0] << " <locale list> <output .cpp>\n";
      return 2;
   }
   try {
      std::vector<std::string> names = readNames(argv[1]);
      std::vector<std::string> zones = zoneIdentifiers();
      std::vector<Record> records;
      std::map<std::string, size_t> recordOf;
      std::vector<size_t> entries;
      for (const std::string& name : names) {
         Record record;
         try {
            record = readRecord(name, zones);
         } catch (const std::exception& error) {
            throw std::runtime_error("locale '" + name + "': " + error.what());
         }
         auto parent = name.empty() ? recordOf.end() : recordOf.find(parentOf(name));
         if (parent != recordOf.end() && records[parent->second].sameData(record)) {
            recordOf[name] = parent->second;
         } else {
            record.slots[0] = name.empty() ? std::string("root") : name;
            recordOf[name] = records.size();
            records.push_back(std::move(record));
         }
         entries.push_back(recordOf[name]);
      }

      Pool pool;
      std::ostringstream body;
      body << "extern const uint32_t localeZoneIdentifiers[] = {";
      for (size_t i = 0; i < zones.size(); ++i) body << (i % 16 ? " " : "\n   ") << pool.add(zones[i]) << ",";
      body << "\n};\nextern const uint32_t localeZoneCount = " << zones.size() << ";\n\n";
      for (size_t r = 0; r < records.size(); ++r) {
         body << "const LocaleData::ZoneName zoneNames" << r << "[] = {";
         for (size_t i = 0; i < records[r].zoneNames.size(); ++i) {
            const ZoneName& z = records[r].zoneNames[i];
            body << (i % 8 ? " " : "\n   ") << "{" << z.zone << ", " << z.kind << ", " << pool.add(z.text) << "},";
         }
         if (records[r].zoneNames.empty()) body << "{0, 0, 0}";
         body << "\n};\n";
      }
      body << "\nextern const LocaleData localeRecords[] = {\n";
      for (size_t r = 0; r < records.size(); ++r) {
         const Record& record = records[r];
         body << "   {{";
         for (int s = 0; s < fixedSlots; ++s) body << (s ? "," : "") << (s % 20 ? " " : "\n      ") << (record.slots[s] ? std::to_string(pool.add(*record.slots[s])) + "u" : "LocaleData::absent");
         body << "},\n      " << record.firstDayOfWeek << ", " << record.minimalDays << ", zoneNames" << r << ", " << record.zoneNames.size() << "},\n";
      }
      body << "};\nextern const uint32_t localeRecordTotal = " << records.size() << ";\n\n";
      body << "extern const LocaleTableEntry localeTableEntries[] = {";
      for (size_t e = 0; e < names.size(); ++e) body << (e % 6 ? " " : "\n   ") << "{\"" << names[e] << "\", &localeRecords[" << entries[e] << "]},";
      body << "\n};\nextern const uint32_t localeTableSize = " << names.size() << ";\n";

      std::ofstream out(argv[2]);
      out << "// Generated at build time by norda_locale_data_generator from ICU " << U_ICU_VERSION << "; do not edit.\n";
      out << "#include \"rts/runtime/locale/LocaleData.hpp\"\n\nnamespace norda {\n\n";
      pool.write(out);
      out << body.str() << "\n}\n";
      if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
   } catch (const std::exception& error) {
      std::cerr << argv[0] << ": " << error.what() << "\n";
      return 1;
   }
   return 0;
}
