// Building and tearing down the single-instance distributed environment.
#include "distributed/DistributedEnvironment.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "rts/database/ServerInfrastructure.hpp"

namespace norda::distributed {

void CompatibilityCheck::logServiceVersions(logging::Log& log) const {
   if (!log.active) return;
   log.writer().objectEntry("min-norda-service-version");
   log.writer().uintValue(serviceVersion);
   log.writer().objectEntry("max-norda-service-version");
   log.writer().uintValue(serviceVersion);
}

DistributedEnvironment::DistributedEnvironment(std::optional<unsigned> softLimit, std::optional<unsigned> hardLimit)
   : directory(std::make_unique<SingleInstanceDirectory>()),
     infrastructure(std::make_unique<ServerInfrastructure>(hardLimit, softLimit)),
     router(std::make_unique<ConnectionRouter>()),
     compatibilityCheck(std::make_unique<CompatibilityCheck>()) {}

DistributedEnvironment::~DistributedEnvironment() {
   compatibilityCheck.reset();
   router.reset();
   infrastructure.reset();
}

}
