// JSON mapping of string members that hold passwords: read in full, written masked.
#pragma once

#include "infra/util/JSONMapping.hpp"

#include <string>

namespace norda::json {

// Takes the string at the reading mapping's cursor; a node of another type fails as
// JSONNode::readString does and leaves the value as it was.
void readMaskedString(IO& io, std::string& value);
// Writes the value when the writing mapping shows secrets (mode not 0), else "****".
void writeMaskedString(IO& io, const std::string& value);

// A member holding a password, with the key rules of IO::field.
bool maskedStringField(IO& io, const char* name, std::string& member, FieldPresence presence = Required);

}
