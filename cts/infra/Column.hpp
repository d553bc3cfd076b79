// The catalog's description of one column of a relation.
#pragma once

#include "rts/types/Type.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace norda {

struct Column {
   Column() = default;
   Column(std::string name, Type type) : name(std::move(name)), type(type) {}

   std::string name;
   // Carries the column's nullability.
   Type type;
   // Empty for none.
   std::string collate;
   // The default's text; empty for none.
   std::string defaultValue;
   // Present only when options were given, even none.
   std::optional<std::map<std::string, std::string>> options;
   std::optional<std::string> description;

   friend bool operator==(const Column&, const Column&) = default;
};

}
