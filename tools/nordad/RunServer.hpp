// The body of the command run: builds the running server, serves until shutdown and tears it down.
#pragma once

namespace norda {
class Timestamp;
class Whitelist;
}

namespace server {

class Options;

// Returns after a complete shutdown; a start-up failure ends the program through
// reportStartupError (ExitCode{1}). whitelist is null when --whitelist was not given.
void runServer(const norda::Whitelist* whitelist, Options& options, norda::Timestamp& start, unsigned networkThreads);

}
