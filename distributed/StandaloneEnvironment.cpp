// Building and tearing down the offline environment.
#include "distributed/StandaloneEnvironment.hpp"

#include "rts/database/ServerInfrastructure.hpp"

namespace norda {

// Offline work needs no parallelism: one worker, no soft limit.
StandaloneEnvironment::StandaloneEnvironment() : infrastructure(std::make_unique<ServerInfrastructure>(1, 0)) {}

StandaloneEnvironment::~StandaloneEnvironment() = default;

}
