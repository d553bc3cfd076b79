// How a statement parameter that occurs once in its statement is compared with a numeric value v there (or, for a
// bigint parameter, with an integer v), read as "v <comparison> parameter". A value bound to such a parameter that
// its type cannot hold exactly (more places or integer digits, NaN, an infinity) can then stand for a value of the
// type that compares the same. Stored: a declared numeric (the client's choice of no precision) that fills an integer
// column, where a value with places is rounded as a numeric stored there.
#pragma once

#include <cstdint>

namespace norda {

enum class ParameterComparison : uint8_t { None, Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Stored };

}
