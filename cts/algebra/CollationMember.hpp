// The "collate" member of expressions in plans: the collation's name, or null for none.
#pragma once

#include <string>

namespace norda {
struct Collator;
struct JSONNode;
namespace json {
class IO;
}
}

namespace norda::algebra {

// Writes "collate" with the name when a collation is set; nothing otherwise.
// The name a plan gives a collator, which resolves to it again: locale and insensitivity suffixes.
std::string nameOfCollation(const Collator& collation);
void writeCollationIfSet(json::IO& io, const Collator* collation);
// Writes "collate" with the name, or null when there is none.
void writeCollation(json::IO& io, const Collator* collation);
// Reads "collate": missing or null gives none. required makes a missing key an error.
const Collator* readCollation(json::IO& io, bool required);
// The collation a plan value names, null for a JSON null; an unknown name is refused with "invalid collation name {0}".
const Collator* collationOf(const JSONNode& node);

}
