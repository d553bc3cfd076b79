// What the information schema's views share: the name of the queried database, the YES/NO words and the text
// types of their columns.
#pragma once

#include "rts/types/Type.hpp"

#include <string>

namespace norda {

class Schema;
class Transaction;

namespace informationschema {

// The alias under which the session attached the queried catalog's database, as current_database() answers there.
std::string catalogName(Transaction& transaction, const Schema& queried);
inline const char* yesOrNo(bool yes) { return yes ? "YES" : "NO"; }
// Identifiers and character data.
inline constexpr Type text{TypeTag::Varchar, true};
// Cardinal numbers.
inline constexpr Type number{TypeTag::Integer, true};

}

}
