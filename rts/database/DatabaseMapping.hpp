// Mapping rules from database paths to storage providers, and the setting that holds them.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/database/storage/StorageTarget.hpp"

#include <string>
#include <vector>

namespace norda {

class DatabaseId;

class DatabaseMapping {
   public:
   struct MappingRule {
      // The beginning of the paths the rule applies to; empty applies to every path.
      std::string prefix;
      std::string provider;
      bool operator==(const MappingRule&) const = default;
   };

   explicit DatabaseMapping(std::vector<MappingRule> rules) : rules(std::move(rules)) {}

   // Without rules: the default provider with the name unchanged. Otherwise the first rule
   // whose prefix begins the name gives the rest of the name on its provider; a rule that
   // would give an empty name and an empty provider does not apply. No applying rule:
   // unresolved.
   StorageTarget map(const DatabaseId& id) const;

   private:
   std::vector<MappingRule> rules;
};

// A JSON array of objects with exactly the string members "prefix" and "provider".
class DatabaseMappingRulesSettingInterpreter final : public SettingInterpreter<std::vector<DatabaseMapping::MappingRule>> {
   public:
   SettingInterpretationResult<std::vector<DatabaseMapping::MappingRule>> interpret(const char* text) const override;
   // The compact JSON array.
   std::string toString(const std::vector<DatabaseMapping::MappingRule>& rules) const override;
   // The compact JSON array as one JSON string.
   std::string toJSON(const std::vector<DatabaseMapping::MappingRule>& rules) const override;
};

extern Setting<std::vector<DatabaseMapping::MappingRule>> databaseDirectoryMappingRules; // database_directory_mapping_rules

}
