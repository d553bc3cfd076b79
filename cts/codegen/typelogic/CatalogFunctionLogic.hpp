// The catalog functions of the object-identifier types: pg_table_is_visible, pg_function_is_visible,
// pg_get_userbyid, format_type, the descriptions and the privilege inquiries, as calls of the catalog run time.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen::catalogfunctions {

std::span<const TypeLogic::UnaryEntry> unaryFunctions();
// format_type with an integer type modifier.
std::span<const TypeLogic::BinaryEntry> binaryFunctions();
// has_table_privilege, has_schema_privilege, has_database_privilege and has_function_privilege.
std::span<const TypeLogic::NaryEntry> naryFunctions();

}
