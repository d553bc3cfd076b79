// The start-up sequence of the server program and the dispatch of its command.
#pragma once

#include "infra/util/LocalizedString.hpp"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace server {

class Options;

// The whole life of nordad: options, settings, logging, start-up records, checks, crash
// handling and the command; run goes to runServer. Returns the exit code.
int serverMain(int argc, char** argv);

// The option checks of the start-up, in order: the message of the first that fails, or none.
// Writes the --no-password warning to out and fills in the implied "localhost" addresses.
std::optional<norda::LocalizedString> checkOptions(Options& options, std::ostream& out);

}
