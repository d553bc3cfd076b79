// Random secrets of started instances: pipe names, callback tokens, initial passwords.
#pragma once

#include <string>

namespace nordaapi {

// n random bytes from the kernel as 2n lower-case hexadecimal digits; std::system_error when the
// random source fails.
std::string randomHex(size_t bytes);
// A random name in the server's own pipe-name form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string randomGuidText();
// Compares without an early exit, so the time taken tells nothing about the bytes.
bool sameSecret(const std::string& a, const std::string& b) noexcept;

}
