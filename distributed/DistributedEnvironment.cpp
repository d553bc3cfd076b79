// Building and tearing down the single-instance distributed environment.
#include "distributed/DistributedEnvironment.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/ServerInfrastructure.hpp"

namespace norda::distributed {

namespace {
constexpr const char* serviceVersionModule = "infra/NordaServiceVersion";
}

std::string_view methodName(RoutingDecision::Method method) {
   switch (method) {
      case RoutingDecision::Method::RoutingDisabledByConfig: return "routing-disabled-by-config";
      case RoutingDecision::Method::RoutingDisabledByRequest: return "routing-disabled-by-request";
      case RoutingDecision::Method::Load: return "load";
      case RoutingDecision::Method::LoadAwareRendezvousHashing: return "load-aware-rendezvous-hashing";
      case RoutingDecision::Method::BoundTarget: return "bound-target";
   }
   return "unknown";
}

std::string_view categoryName(RoutingRequest::Category category) {
   switch (category) {
      case RoutingRequest::Category::UnownedDatabase: return "unowneddatabase";
      case RoutingRequest::Category::Workspace: return "workspace";
      case RoutingRequest::Category::Session: return "session";
      case RoutingRequest::Category::OwnedDatabase: return "owneddatabase";
   }
   return "unknown";
}

std::string_view accessModeName(RoutingRequest::AccessMode mode) {
   return mode == RoutingRequest::AccessMode::Shared ? "shared" : "exclusive";
}

ServiceVersion CompatibilityCheck::parseServiceVersion(std::string_view text) const {
   std::vector<uint64_t> numbers;
   bool inNumber = false;
   for (char c : text) {
      if (c == '.') {
         inNumber = false;
         continue;
      }
      if (c < '0' || c > '9') {
         numbers.clear();
         break;
      }
      if (!inNumber) numbers.push_back(0);
      inNumber = true;
      // Saturates: any number this large is out of range anyway.
      uint64_t& number = numbers.back();
      number = number > 0xFFFFFFFFull ? number : number * 10 + static_cast<uint64_t>(c - '0');
   }
   if (numbers.empty())
      throw RuntimeException(makeSqlstate("22023"), LocalizedString(serviceVersionModule,
         "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"));
   for (size_t i = 2; i < numbers.size(); ++i)
      if (numbers[i] != 0)
         throw RuntimeException(makeSqlstate("0AS02"), LocalizedString(serviceVersionModule,
            "Unsupported `norda_service_version`. Only two digit versions are known."));
   uint64_t major = numbers[0], minor = numbers.size() > 1 ? numbers[1] : 0;
   auto [lowest, highest] = getSupportedRange();
   auto below = [](uint64_t aMajor, uint64_t aMinor, const ServiceVersion& b) {
      return aMajor < b.major || (aMajor == b.major && aMinor < b.minor);
   };
   if (below(major, minor, lowest) || (major > highest.major || (major == highest.major && minor > highest.minor)))
      throw RuntimeException(makeSqlstate("0AS02"), LocalizedString(serviceVersionModule,
         "Unsupported `norda_service_version`. Version number not in range"));
   return {static_cast<uint32_t>(major), static_cast<uint32_t>(minor)};
}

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
     router(std::make_unique<SingleInstanceRouter>()),
     compatibilityCheck(std::make_unique<CompatibilityCheck>()) {}

DistributedEnvironment::~DistributedEnvironment() {
   compatibilityCheck.reset();
   router.reset();
   infrastructure.reset();
}

}
