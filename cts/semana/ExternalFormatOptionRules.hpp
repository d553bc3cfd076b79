// The shared option walk and the per-format option rules behind the logic objects' parseOptions
// and checkSchema.
#pragma once

#include "cts/semana/ExternalFormatLogic.hpp"

#include <functional>
#include <string>
#include <vector>

namespace norda {

// Hands every option of the list to handle under its name (the old-style delimiter first),
// skipping the nodes that only choose the format and the options "format" and "bulk"; a name
// given twice and a name that handle refuses (false) raise 42601.
void walkFormatOptions(ExternalFormat kind, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter,
   const std::function<bool(const std::string& name, const sqlparser::Node* value)>& handle);

// The csv and text rules (kind Csv or Text).
ExternalFormatLogic::ParsedOptions parseDelimitedTextOptions(ExternalFormat kind, const sqlparser::Node* options,
   const sqlparser::Node* legacyDelimiter);
// One per-column entry for every column, with the force null, force not null and truncate flags
// of the columns the options named.
void applyDelimitedTextSchema(const ExternalFormatSchemaOptions* schemaOptions, const std::vector<ExternalFormatColumn>& columns,
   ExternalFormatOptions& options);

// The option "sanitize" read into the flag; false for any other name.
bool readSanitizeOption(const std::string& name, const sqlparser::Node* value, bool& sanitize);

}
