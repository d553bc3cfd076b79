// The commands that work without serving clients: configure, validate and scram-sha256-hash.
#pragma once

namespace server {

class Options;

// Each returns the exit code; fatal start-up errors end the program through reportStartupError.
int runConfigure();
int runValidate(const Options& options);
int runScramSha256Hash();

}
