// The session's settings and user names in generated code: current_setting (a unary function of a string; with
// missing_ok n-ary), set_config (n-ary), and the values of CURRENT_USER and SESSION_USER.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen::sessionfunctions {

// current_setting, which the string types list; the entries of set_config and current_setting with missing_ok.
const TypeLogic::UnaryFunctionLogic& currentSetting();
std::span<const TypeLogic::NaryEntry> naryFunctions();
// The text of the session's user: the current one (the role it acts as) or the session user.
TypeLogic::Value emitUserName(CodeGen& codegen, bool current);

}
