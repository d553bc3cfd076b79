// The description of every type, column and expression of the extract engine: property names and
// their values, one value per name, ordered by name code unit by code unit.
#pragma once

#include <map>
#include <string>

namespace norda::rvx {

using PropertyMap = std::map<std::u16string, std::u16string>;

// The value of name, or null when the map has none.
inline const std::u16string* findProperty(const PropertyMap& map, const std::u16string& name) {
   auto found = map.find(name);
   return found == map.end() ? nullptr : &found->second;
}

}
