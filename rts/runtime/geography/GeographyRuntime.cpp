// The parts of the geography run time that never decode a value: the length units, equality and order over the
// serialized bytes, the engine's binary form and the refusal of the PostgreSQL and Hive binary forms.
#include "rts/runtime/geography/GeographyRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/geography/GeographySupport.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/GeographyRuntime";

// Both directions are stored, so a caller multiplies either way: for kilometers toMeters is 1000
// and fromMeters 1.0 / 1000, which turns 5000 meters into 5.
struct UnitFactors {
   double toMeters;
   double fromMeters;
};

// Built while static objects are initialised and read-only afterwards, so lookups from any thread need no lock.
const std::unordered_map<std::string, UnitFactors>& unitTable() {
   // The lambda runs once, at the first call, and the language makes concurrent first callers wait
   // for it.
   static const std::unordered_map<std::string, UnitFactors> table = [] {
      std::unordered_map<std::string, UnitFactors> units;
      const auto add = [&](std::initializer_list<const char*> names, double toMeters) {
         // Each spelling gets its own entry. Names must be given in lower case, because findUnit
         // folds the name it looks for but not the keys.
         for (const char* name : names) units.emplace(name, UnitFactors{toMeters, 1.0 / toMeters});
      };
      add({"meter", "metre", "m", "meters", "metres"}, 1.0);
      add({"kilometer", "kilometre", "km", "kilometers", "kilometres"}, 1000.0);
      add({"mile", "mi", "miles"}, 1609.344);
      // The mile above agrees with this foot: 5280 * 0.3048 = 1609.344.
      add({"foot", "ft", "feet"}, 0.3048);
      return units;
   }();
   return table;
}
// Nothing reads this reference. It exists to call unitTable during static initialisation, so that
// the table is not first built by a query.
[[maybe_unused]] const auto& unitTableAtStartUp = unitTable();

// Only ASCII letters fold: the names are ASCII, and nothing else may match them.
const UnitFactors* findUnit(std::string_view name) {
   // The view cannot be changed in place, so the folding works on a copy: "KM" becomes "km".
   std::string folded(name);
   for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
   const auto& table = unitTable();
   // The whole name has to match; blanks are not trimmed, so " km" is unknown. The pointer
   // returned stays valid because the table is never changed after it is built.
   auto found = table.find(folded);
   return found == table.end() ? nullptr : &found->second;
}

// Raises 42883 (undefined function) for a wire form that geography does not have. Being
// [[noreturn]], it lets the functions below that return a RuntimeString end without a return
// statement.
[[noreturn]] void noForm(const char* message) { throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, message)); }

}

// Cuts the name at its first zero byte, as the const char* lookups do by nature, so both kinds of
// caller find the same unit. Without a zero byte find gives npos and substr keeps everything. The
// view points into the string's bytes, so unit must outlive it.
std::string_view geographyUnitName(const RuntimeString& unit) {
   std::string_view bytes(unit.data(), unit.length());
   return bytes.substr(0, bytes.find('\0'));
}

// The name must be a non-null, zero-terminated string, since it is turned into a string_view by
// its length.
std::optional<double> GeographyRuntime::getConversionFactorToMeters(const char* unit) {
   const UnitFactors* factors = findUnit(unit);
   return factors ? std::optional<double>(factors->toMeters) : std::nullopt;
}

std::optional<double> GeographyRuntime::getConversionFactorFromMeters(const char* unit) {
   const UnitFactors* factors = findUnit(unit);
   return factors ? std::optional<double>(factors->fromMeters) : std::nullopt;
}

// Counterpart of getConversionFactorToMeters for a unit held in a RuntimeString. An unknown unit
// gives an empty optional, which leaves the error to the caller.
std::optional<double> geographyFactorToMeters(const RuntimeString& unit) {
   const UnitFactors* factors = findUnit(geographyUnitName(unit));
   return factors ? std::optional<double>(factors->toMeters) : std::nullopt;
}

std::optional<double> geographyFactorFromMeters(const RuntimeString& unit) {
   const UnitFactors* factors = findUnit(geographyUnitName(unit));
   return factors ? std::optional<double>(factors->fromMeters) : std::nullopt;
}

// Equality is that of the serialized bytes, not of the shapes: two values that describe the same
// shape with different bytes are unequal.
bool GeographyRuntime::areEqual(RuntimeString left, RuntimeString right) { return StringRuntime::eqString(left, right); }

bool GeographyRuntime::isLess(RuntimeString left, RuntimeString right) { return StringRuntime::cmpString(left, right) < 0; }

bool GeographyRuntime::isLessOrEqual(RuntimeString left, RuntimeString right) {
   return StringRuntime::cmpString(left, right) < 0 || areEqual(left, right);
}

// Brings the order to exactly -1, 0 or 1. Only the sign of cmpString is used, and the second call
// with swapped arguments separates greater from equal.
int GeographyRuntime::compare(RuntimeString left, RuntimeString right) {
   if (StringRuntime::cmpString(left, right) < 0) return -1;
   return StringRuntime::cmpString(right, left) < 0 ? 1 : 0;
}

// The engine's binary form is the serialized value itself; it is checked only when a later function decodes it.
RuntimeString GeographyRuntime::inputBinaryGeography(StringAllocator&, const Type&, RuntimeString input) { return input; }

// The result has temporary lifetime, unlike inputBinaryGeography, which hands its input back as it
// is. A caller that keeps the value longer has to store it elsewhere.
RuntimeString GeographyRuntime::inputBinaryGeographyRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return StringRuntime::build(bytes, length, StringLifetime::Temporary);
}

void GeographyRuntime::outputBinaryGeography(StringAllocator& allocator, OutputCallback sink, void* state, const Type&,
   RuntimeString geography) {
   // An empty value is written as "" with length 0, so its data pointer is not used.
   writeOutput(allocator, sink, state, geography.length() ? geography.data() : "", geography.length());
}

// Refuses before looking at the input, so even an empty value raises, as in the other PostgreSQL
// and Hive functions below.
RuntimeString GeographyRuntime::inputPGBinaryGeography(StringAllocator&, const Type&, RuntimeString) {
   noForm("no pg binary input function available for type geography");
}

RuntimeString GeographyRuntime::inputPGBinaryGeographyRaw(StringAllocator&, const Type&, const char*, unsigned) {
   noForm("no pg binary input function available for type geography");
}

// Raises without touching the sink, so no partial output is left behind.
void GeographyRuntime::outputPGBinaryGeography(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString) {
   noForm("no pg binary output function available for type geography");
}

RuntimeString GeographyRuntime::inputHiveBinaryGeography(StringAllocator&, const Type&, RuntimeString) {
   noForm("no hive binary input function available for type geography");
}

RuntimeString GeographyRuntime::inputHiveBinaryGeographyRaw(StringAllocator&, const Type&, const char*, unsigned) {
   noForm("no hive binary input function available for type geography");
}

void GeographyRuntime::outputHiveBinaryGeography(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString) {
   noForm("no hive binary output function available for type geography");
}

}
