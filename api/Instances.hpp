// The endpoints of the servers this process started, which connecting consults.
#pragma once

#include "api/ServerProcess.hpp"

#include <memory>
#include <optional>
#include <string>

namespace nordaapi {

bool isEndpointOfStartedInstance(const std::string& endpoint);
// The initial user's password of a started TCP instance; nothing for other endpoints.
std::optional<std::string> passwordOfStartedInstance(const std::string& endpoint);

}

// The C handle of an instance: owns at most one server process.
struct norda_instance {
   std::unique_ptr<nordaapi::ServerProcess> process;
};
