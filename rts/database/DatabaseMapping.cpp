// Applying and reading the database mapping rules.
#include "rts/database/DatabaseMapping.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "rts/cluster/DatabaseId.hpp"

namespace norda {

namespace {

// Turns a database name into a storage target by prefix rules, and converts those rules between
// JSON text and memory. The interpreter parses the setting's text into a rule list, map walks such
// a list from front to back, and toString writes it out in the shape that interpret accepts. The
// order of the array is therefore significant from parsing to lookup.
constexpr const char* modulePath = "norda/rts/database/DatabaseMapping";

using Rules = std::vector<DatabaseMapping::MappingRule>;

// Rules are appended in array order because map takes the first that fits. A JSONException from
// one bad element leaves the function, so no partial list is returned.
Rules readRules(JSONNode& array) {
   Rules rules;
   JSONNode* cursor = nullptr;
   // Strict: a third or a repeated member is refused.
   json::IO io(&cursor, nullptr, false);
   for (JSONNode* element = JSONArrayRange(array).begin(); element; element = element->nextSibling.get()) {
      json::ObjectScope scope(cursor, *element);
      io.enterObject();
      DatabaseMapping::MappingRule rule;
      io.field("prefix", rule.prefix);
      io.field("provider", rule.provider);
      io.leaveObject();
      rules.push_back(std::move(rule));
   }
   return rules;
}

}

StorageTarget DatabaseMapping::map(const DatabaseId& id) const {
   const std::string& name = id.getName();
   // Without rules the name passes through unchanged and with no provider.
   if (rules.empty()) return {StorageTarget::Kind::Default, {name, {}}};
   for (const MappingRule& rule : rules) {
      // A name shorter than the prefix compares unequal, so no length check is needed. An empty
      // prefix matches any name, which makes it a catch-all that belongs last.
      if (name.compare(0, rule.prefix.size(), rule.prefix) != 0) continue;
      std::string rest = name.substr(rule.prefix.size());
      // With prefix "eu/" and no provider, "eu/sales" maps to "sales", but "eu/" would leave
      // nothing to address, so the next rule is tried. With a provider, the empty rest is
      // accepted.
      if (rest.empty() && rule.provider.empty()) continue;
      return {StorageTarget::Kind::Explicit, {std::move(rest), rule.provider}};
   }
   // Reached when rules exist but none fits; the name is not passed through here, unlike with an
   // empty list.
   return {};
}

SettingInterpretationResult<Rules> DatabaseMappingRulesSettingInterpreter::interpret(const char* text) const {
   LocalizedString schemaError(modulePath, "value does not match the expected JSON schema");
   try {
      std::unique_ptr<JSONNode> document = JSONReader::parse(text);
      if (document->type != JSONNode::Array)
         return {LocalizedString(modulePath, "value must be a JSON array"), false};
      return readRules(*document);
   } catch (const JSONException&) {
      // Parse errors and wrong members that surface as a JSONException share this one message; the
      // caller gets an error result, not an exception.
      return {std::move(schemaError), false};
   }
}

std::string DatabaseMappingRulesSettingInterpreter::toString(const Rules& rules) const {
   LeanStringStream<256> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   JSONWriter::State array = writer.beginArray(JSONWriter::Style::Compact);
   for (const auto& rule : rules) {
      JSONWriter::State object = writer.beginObject(JSONWriter::Style::Compact);
      writer.objectEntry("prefix");
      writer.stringValue(rule.prefix);
      writer.objectEntry("provider");
      writer.stringValue(rule.provider);
      writer.endObject(object);
   }
   writer.endArray(array);
   return stream.str();
}

std::string DatabaseMappingRulesSettingInterpreter::toJSON(const Rules& rules) const {
   LeanStringStream<256> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   // The rule array is embedded as a JSON string, not as a nested array: an empty list yields "[]"
   // with its quotes.
   writer.stringValue(toString(rules));
   return stream.str();
}

Setting<Rules> databaseDirectoryMappingRules(SettingOptions::Public, "database_directory_mapping_rules",
   "A set of mapping rules defining how database identifiers are mapped to storage identifiers for database creation and if a "
   "fallback is configured.",
   Rules(), std::make_unique<DatabaseMappingRulesSettingInterpreter>());

}
