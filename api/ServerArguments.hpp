// The listen endpoint and argument vector of a nordad process, from the instance parameters.
#pragma once

#include "api/Parameters.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IPC_ConnectionDescriptor;

namespace nordaapi {

struct TcpPortChoice {
   bool tcp = false;
   // 0: the operating system picks a free port.
   uint16_t port = 0;
};

// From "use_tcp_port": absent, empty or "off" (no TCP), "auto", or a port 1..65535.
TcpPortChoice readTcpPortChoice(const Parameters& parameters);

// Whether a parameter holds a secret, which must never stand on a command line that every local
// user can read: the database encryption key and the settings nordad keeps secret. nordad's
// password switches ("password", "no_password", "no_init_password") hold none.
bool isSecretServerParameter(const std::string& name);
// The secret parameters, in order, for a private configuration file.
std::vector<std::pair<std::string, std::string>> secretServerParameters(const Parameters& parameters);

// The arguments after the program name, unquoted: "run", the parameters as options except the
// secret ones, "--config=" with secretsConfig when it is not empty, "--config=" with the caller's
// file, then the listen and callback descriptors.
std::vector<std::string> buildServerArguments(const Parameters& parameters, const IPC_ConnectionDescriptor& listen,
   const IPC_ConnectionDescriptor& callback, const std::string& secretsConfig = {});

}
