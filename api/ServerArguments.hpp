// The listen endpoint and argument vector of a nordad process, from the instance parameters.
#pragma once

#include "api/Parameters.hpp"

#include <cstdint>
#include <string>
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

// The arguments after the program name, unquoted: "run", the parameters as options, "--config=",
// then the listen and callback descriptors.
std::vector<std::string> buildServerArguments(const Parameters& parameters, const IPC_ConnectionDescriptor& listen,
   const IPC_ConnectionDescriptor& callback);

}
