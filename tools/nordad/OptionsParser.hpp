// The start-up option string: blank-separated name=value pairs, values plain or single-quoted, each
// pair also in PostgreSQL's forms "-c name=value" and "--name=value".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda::logging {
struct LogContext;
}

namespace server {

using OptionPairs = std::vector<std::pair<std::string, std::string>>;

// Splits the value of the start-up parameter "options" into its pairs, in input order; names
// and duplicates are not checked. Bytes are taken as they are, except that 0x09-0x0D and 0x20
// are blanks. A malformed string writes "connection-startup-error" (error) and throws 42601
// "invalid option string '{0}' in startup message" with the text that could not be parsed;
// that text is "****" whenever the string names an encryption key, so that no key leaks
// into the log or the message.
OptionPairs parseOptionString(std::string_view optionString, const norda::logging::LogContext& logContext);

}
