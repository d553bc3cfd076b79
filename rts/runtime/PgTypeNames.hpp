// Type names as PostgreSQL's format_type writes them: the SQL name of a type OID with its type modifier.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

// The name of the type OID with the modifier, which counts only when given and not negative; without a given
// modifier character(n) reads "character", with -1 "bpchar". "-" for OID 0, "???" for an OID no type has. An
// interval modifier that names no field range raises 22023.
std::string formatPgTypeName(uint32_t oid, int32_t modifier, bool modifierGiven);

}
