// The vocabulary of property names with their numbers: the fixed keys in their fixed order and names
// met at run time, numbered as they come, both ways under one lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace norda::rvx {

using usrpropkey = uint32_t;

class PropertyKeyMap {
   public:
   // Names beyond the fixed ones that one process numbers; property names come from files, so the
   // map cannot grow without bound.
   static constexpr uint32_t runTimeNameLimit = 65536;

   // The name of key; std::range_error naming the key when it has none.
   static const std::u16string& GetName(usrpropkey key);
   // The key of name; a name met for the first time gets the next number (the first after the fixed
   // keys is 179). Past runTimeNameLimit such names, SQLSTATE 54000.
   static usrpropkey GetKey(const std::u16string& name);
};

// Writes the key's name in UTF-8.
std::ostream& writePropertyKey(std::ostream& os, usrpropkey key);

}
