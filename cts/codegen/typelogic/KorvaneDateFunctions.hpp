// The korvane namespace's date(), datetime(), isdate(), dateparse(), make_date() and make_time() in generated
// code: calls of the korvane date functions, whose NULL for what makes no date joins the operands' NULL.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda {
class Locale;
}

namespace norda::codegen {

const TypeLogic::UnaryFunctionLogic& korvaneDate();
const TypeLogic::UnaryFunctionLogic& korvaneDateTime();
const TypeLogic::UnaryFunctionLogic& korvaneIsDate();
// dateparse(pattern, text), with the names of the session's locale.
const TypeLogic::NaryFunctionLogic& korvaneDateParse();
// dateparse(pattern, text) with the names of the locale (null: the session's), which stays for the process.
TypeLogic::Value emitKorvaneDateParse(CodeGen& codegen, std::span<const TypeLogic::Value> arguments, const Locale* locale);
// make_date(year, month, day) and make_time(hour, minute, second) with parts that roll over.
const TypeLogic::NaryFunctionLogic& korvaneMakeDate();
const TypeLogic::NaryFunctionLogic& korvaneMakeTime();
// date_diff(unit, t1, t2) of timestamps.
const TypeLogic::NaryFunctionLogic& korvaneDateDiff();

}
