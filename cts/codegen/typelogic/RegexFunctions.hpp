// PostgreSQL's regular expressions in generated code: the ~ operators, SIMILAR TO, SUBSTRING by a pattern and the
// regexp_ functions, as the logic the character types' lists register.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen::regexfunctions {

// ~ and ~* of a string and a pattern (NOT around them for !~ and !~*).
const TypeLogic::BinaryFunctionLogic& find(bool insensitive);
// (value, pattern, escape): the SIMILAR TO predicate.
const TypeLogic::NaryFunctionLogic& similarTo();
// (value, pattern, flags).
const TypeLogic::NaryFunctionLogic& regexpLike();
// (value, pattern): NULL without a match.
const TypeLogic::NaryFunctionLogic& substringRegexp();
// (value, pattern, replacement, start, n, flags, count given); without a count the flag "g" chooses between the first
// and every match.
const TypeLogic::NaryFunctionLogic& regexpReplace();
// (value, pattern, start, flags).
const TypeLogic::NaryFunctionLogic& regexpCount();
// (value, pattern, start, n, endoption, flags, subexpr).
const TypeLogic::NaryFunctionLogic& regexpInstr();
// (value, pattern, start, n, flags, subexpr): NULL without a match.
const TypeLogic::NaryFunctionLogic& regexpSubstr();
// regexp_match and regexp_split_to_array: arrays of text; regexp_match is NULL where nothing matches.
const TypeLogic::NaryFunctionLogic& regexpMatch();
const TypeLogic::NaryFunctionLogic& regexpSplitToArray();

// The korvane regexp_match (value, pattern), regexp_extract_nth (value, pattern, group; NULL without a match) and
// regexp_replace (value, pattern, replacement, flags), in the RE2 dialect.
const TypeLogic::BinaryFunctionLogic& kvRegexpMatch();
const TypeLogic::NaryFunctionLogic& kvRegexpExtractNth();
const TypeLogic::NaryFunctionLogic& kvRegexpReplace();

// regexp_matches of non-NULL operands: the number of matches (Int32), their text arrays stored through matches.
ir::IRValue regexpMatches(CodeGen& codegen, values::RawValue value, values::RawValue pattern, values::RawValue flags, values::RawValue matches);

// SUBSTRING(value SIMILAR pattern ESCAPE escape) of non-NULL operands: the run-time string or the null marker.
ir::IRValue substringSimilar(CodeGen& codegen, values::RawValue value, values::RawValue pattern, values::RawValue escape);

}
