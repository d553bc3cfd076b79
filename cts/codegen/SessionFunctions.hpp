// The session's settings and user names in generated code: current_setting (a unary function of a string),
// set_config (n-ary), and the values of CURRENT_USER and SESSION_USER.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen::sessionfunctions {

// The entries the character types list them under.
std::span<const TypeLogic::UnaryEntry> unaryFunctions();
std::span<const TypeLogic::NaryEntry> naryFunctions();
// The text of the session's user: the current one (the role it acts as) or the session user.
TypeLogic::Value emitUserName(CodeGen& codegen, bool current);

}
