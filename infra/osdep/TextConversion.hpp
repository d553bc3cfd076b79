// Conversions between UTF-8, UTF-16 and the locale's narrow encoding, and path text for messages.
#pragma once

#include <string>
#include <string_view>

namespace boost::filesystem {
class path;
}

namespace norda {

namespace osdep {

// Ansi is the narrow encoding of the process's locale.
enum class Encoding : int { Ansi = 0, Utf8 = 1 };

// Narrow text to UTF-16; invalid input throws std::system_error "UTF-8 decoding" (or "iconv()" for
// the locale's encoding).
std::u16string toWideChar(std::string_view text, Encoding encoding);
// UTF-16 to narrow text; an unpaired surrogate throws std::system_error "UTF-16 decoding", a
// character the locale's encoding lacks "iconv()".
std::string toMultiByte(std::u16string_view text, Encoding encoding);
// Paths on this platform are UTF-8 byte strings: the text is validated and kept unchanged.
// Invalid UTF-8 or a NUL byte (which would cut the name short in every system call) throws
// std::system_error "path is not valid UTF-8" or "path contains a NUL byte".
boost::filesystem::path toPath(std::string_view text);
// The path's text, which must be valid UTF-8; otherwise std::system_error "path is not valid UTF-8".
std::string pathToUTF8(const boost::filesystem::path& path);

}

// The path in double quotes, with each double quote and each ampersand preceded by an ampersand.
std::string toQuotedString(const boost::filesystem::path& path);

}
