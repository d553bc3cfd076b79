// Building and tearing down the single-instance distributed environment.
#include "distributed/DistributedEnvironment.hpp"

#include "distributed/SingleInstanceClusterStateDirectory.hpp"
#include "rts/database/ServerInfrastructure.hpp"

namespace norda::distributed {

DistributedEnvironment::DistributedEnvironment(std::optional<unsigned> softLimit, std::optional<unsigned> hardLimit)
   : directory(std::make_unique<SingleInstanceClusterStateDirectory>("")),
     infrastructure(std::make_unique<ServerInfrastructure>(hardLimit, softLimit)),
     router(std::make_unique<SingleInstanceRouter>()),
     compatibilityCheck(std::make_unique<SingleInstanceCompatibilityCheck>()) {}

DistributedEnvironment::~DistributedEnvironment() {
   compatibilityCheck.reset();
   router.reset();
   infrastructure.reset();
}

}
