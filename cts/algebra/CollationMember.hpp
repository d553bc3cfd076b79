// The "collate" member of expressions in plans: the collation's name, or null for none.
#pragma once

namespace norda {
struct Collator;
namespace json {
class IO;
}
}

namespace norda::algebra {

// Writes "collate" with the name when a collation is set; nothing otherwise.
void writeCollationIfSet(json::IO& io, const Collator* collation);
// Writes "collate" with the name, or null when there is none.
void writeCollation(json::IO& io, const Collator* collation);
// Reads "collate": missing or null gives none. A name is refused with "invalid collation name {0}",
// since no collation can be looked up by name yet. required makes a missing key an error.
const Collator* readCollation(json::IO& io, bool required);

}
