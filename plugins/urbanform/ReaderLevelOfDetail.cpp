// Level of detail: the comparable text of a geometry's "lod", the survey of the levels a file holds,
// the filter that passes over CityObjects without the requested level, and the "Highest" choice.
#include "plugins/urbanform/NumberText.h"
#include "plugins/urbanform/QLXCityJSONReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

// Settles which level of detail is read and applies that choice to each CityObject. Levels are
// compared as text, so they are first brought into a common form. During open, the survey collects
// the levels in the file and replaces the requested one by "Highest" or by a level that is
// present. While features are read, that setting decides which CityObjects are passed over and
// which level is built for the others.
constexpr const char* highest = "Highest";

bool allDigits(const std::string& text) {
   return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

/// Whether a text begins with a decimal number, leading white space allowed. Independent of the
/// process locale; a number too large or too small for a real is refused as out of range.
bool beginsWithNumber(const std::string& text) {
   const char* begin = text.c_str();
   const char* end = begin + text.size();
   while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
   // std::from_chars does not accept a leading plus sign, so it is stepped over here.
   if (begin != end && *begin == '+') ++begin;
   double value;
   auto [stop, error] = std::from_chars(begin, end, value);
   if (error == std::errc::result_out_of_range) throw std::out_of_range("The 'lod' value " + text + " is out of range");
   // Text after the number does not matter: "2.1x" counts, "x2.1" does not.
   return error == std::errc();
}

}  // namespace

// Gives the number 2 as "2.0", while a string keeps its own digits and is only put in lower case.
// A missing level, null, the string "null" and an unsupported type all give an empty text, which
// callers read as "no level".
std::string QLXCityJSONReader::lodText(const Json& geometry) {
   const Json& lod = memberOrNull(geometry, "lod");
   if (lod.is_null()) return "";
   if (lod.is_number_integer() || lod.is_number_unsigned())
      return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(lod.get<std::uint64_t>()))) + ".0";
   if (lod.is_number_float()) return oneDecimalText(lod.get<double>());
   if (lod.is_string()) {
      std::string text = lod.get<std::string>();
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text == "null" ? "" : text;
   }
   log(severityError, "Unknown type for 'lod'");
   return "";
}

// Throws if the document has no template list, so surveyLods checks for one before calling.
const Json& QLXCityJSONReader::templateAt(std::int32_t position) const {
   if (position < 0) throw DataError("A negative geometry template position " + std::to_string(position) + " is refused");
   return entryOrNull(document.at("geometry-templates").at("templates"), position);
}

// Needs lodParameter to be filled from the setting beforehand. Afterwards it holds either
// "Highest" or one of the levels found, which passedOver and chosenLod rely on.
void QLXCityJSONReader::surveyLods() {
   for (const auto& [identifier, cityObject] : document.at("CityObjects").items()) {
      const Json& geometries = cityObject.at("geometry");
      // Null is let through because iterating over it visits nothing.
      if (!geometries.is_array() && !geometries.is_null())
         throw DataError("The 'geometry' of the CityObject " + identifier + " must be an array");
      for (const Json& geometry : geometries) {
         if (!geometry.is_object()) throw DataError("A geometry of the CityObject " + identifier + " is not an object");
         std::string lod;
         bool noTemplate = false;
         if (geometry.contains("lod")) {
            lod = lodText(geometry);
         } else {
            const Json& templates = memberOrNull(memberOrNull(document, "geometry-templates"), "templates");
            // Without an own level, the one of the template counts. If there is no template to
            // ask, the flag only selects the wording of the warning below.
            if (!geometry.contains("template") || templates.is_null()) {
               noTemplate = true;
            } else {
               lod = lodText(templateAt(indexValue(geometry["template"])));
            }
         }
         if (lod.empty()) {
            log(severityWarning, (noTemplate ? "Did not find the 'lod' attribute in the geometry of the CityObject: "
                                             : "The 'lod' attribute is empty in the geometry of the CityObject: ") +
               identifier);
         } else if (std::find(presentLods.begin(), presentLods.end(), lod) == presentLods.end()) {
            presentLods.push_back(lod);
         }
      }
   }
   if (presentLods.empty()) {
      log(severityInformation, "There are no valid LOD values found in the input data file. Reading them all.");
      lodParameter = highest;
   } else if (presentLods.size() == 1) {
      if (lodParameter == highest) {
         log(severityInformation, "Reading the 'Highest' Level of Detail for every geometry in this file.");
      } else if (lodParameter != presentLods.front()) {
         log(severityInformation, "The Level of Detail requested, '" + lodParameter + "', does not exist in this file.");
         log(severityInformation, "Instead, reading the only Level of Detail present in this file: " + presentLods.front());
      }
      // With a single level in the file the request makes no difference. Storing the level itself
      // also keeps the closing "Highest" message from appearing a second time.
      lodParameter = presentLods.front();
   } else {
      std::string list;
      for (const std::string& lod : presentLods) list += lod + ", ";
      // Removes the last comma: "1.0, 2.0, " becomes "1.0, 2.0 ". At least two levels are present
      // here, so the position is valid.
      list.erase(list.size() - 2, 1);
      log(severityInformation, "There are multiple Levels of Detail present in the CityJSON data: " + list);
      if (lodParameter.empty()) {
         log(severityWarning, "No value is set for the 'CityJSON Level of Detail' parameter. Defaulting to: 'Highest'");
         lodParameter = highest;
      } else if (lodParameter != highest) {
         // A request for "2" becomes "2.0", the form lodText gives to whole numbers.
         if (allDigits(lodParameter)) lodParameter += ".0";
         if (std::find(presentLods.begin(), presentLods.end(), lodParameter) == presentLods.end()) {
            log(severityWarning, "The provided 'CityJSON Level of Detail' parameter value " + lodParameter +
               " is not present in the data. Defaulting to: 'Highest'");
            lodParameter = highest;
         }
      }
   }
   if (lodParameter == highest)
      log(severityInformation, "Reading the 'Highest' Level of Detail for every geometry in this file.");
}

// Passes over a CityObject only if it has geometries and each of them states a level other than
// the requested one. With "2.0" requested, levels 1.0 and 3.0 are skipped, but an object without
// geometry is kept. So is one holding an instance without its own "lod", whose template is looked
// at only when it is built.
bool QLXCityJSONReader::passedOver(const Json& cityObject) {
   if (lodParameter == highest) return false;
   const Json& geometries = memberOrNull(cityObject, "geometry");
   if (memberCount(geometries) == 0) return false;
   for (const Json& geometry : geometries) {
      if (!geometry.is_object()) return false;
      std::string lod = lodText(geometry);
      if (lod.empty() || lod == lodParameter) return false;
   }
   return true;
}

// Returns the level buildGeometry must match. For "Highest" this is the greatest text among the
// object's own geometries, so it can differ between objects: 1.3 and 2.2 give "2.2".
std::string QLXCityJSONReader::chosenLod(const Json& cityObject) {
   if (lodParameter != highest) return lodParameter;
   std::vector<std::string> lods;
   forEachValue(memberOrNull(cityObject, "geometry"), [&](const Json& geometry) {
      std::string lod;
      if (geometry.is_object()) {
         // An instance's level is its template's, so that "Highest" keeps instances of the highest level.
         lod = geometry.contains("lod") || !geometry.contains("template") ? lodText(geometry)
                                                                          : lodText(templateAt(indexValue(geometry["template"])));
         // A level that is no number is emptied, so that a word cannot sort above the digits and
         // win.
         if (!beginsWithNumber(lod)) lod.clear();
      }
      lods.push_back(lod);
   });
   // The maximum of an empty list has no element to dereference, so an object without geometries
   // returns here.
   if (lods.empty()) return "";
   return *std::max_element(lods.begin(), lods.end());
}

}  // namespace urbanform
