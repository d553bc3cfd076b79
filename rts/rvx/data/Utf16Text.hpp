// Conversions between the engine's UTF-16 names and paths and the UTF-8 text of the rest of the server.
#pragma once

#include <string>
#include <string_view>

namespace norda::rvx {

// Both reject ill-formed input (a lone surrogate, an invalid UTF-8 sequence) with SQLSTATE 22021.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

}
