// The user's shell and account: the new-password prompt, the user name and command-line quoting.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace norda::osdep {

// Asks on the terminal for a new password twice, with echo off, until both entries match, and
// returns it (UTF-8 as typed). At the end of the input both entries are empty and match.
std::string promptNewPassword();
// The same over the given streams; echo is switched on the terminal behind inputDescriptor
// (nothing happens when it is no terminal).
std::string promptNewPassword(std::istream& in, std::ostream& out, int inputDescriptor);

// The name of the account the process runs as (its effective user); empty when the system has
// no entry for it.
std::optional<std::string> getCurrentUserName();

// The argument in double quotes, with backslashes doubled where they precede a double quote or
// the closing quote, so that command-line splitting by the C runtime's rules gives it back.
std::string quoteArgument(const std::string& argument);

}
