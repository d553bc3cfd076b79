// The decimal text of numerics and numeric arrays a client sent in PostgreSQL's binary form, which a parameter
// declared numeric or numeric[] is read from where its statement gives it a type of another kind.
#pragma once

#include <string>
#include <string_view>

namespace server {

// The decimal text of a binary numeric, with all the places of its display scale ("NaN", "Infinity" and
// "-Infinity" for the special values): what the client would have sent as text. 22P03 for malformed bytes.
std::string numericTextOfPGBinary(std::string_view bytes);

// The text form of a binary array of numerics ('{1.25,NULL,-3}', '[0:1]={1,2}', nested braces for more
// dimensions), each element as numericTextOfPGBinary writes it. 22P03 for malformed bytes, 42804 for elements
// of another type.
std::string numericArrayTextOfPGBinary(std::string_view bytes);

}
