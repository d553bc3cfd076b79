// Test support: a session that has nothing but its configuration and its log context.
#pragma once

#include "infra/util/Log.hpp"
#include "rts/runtime/Session.hpp"

#include <stdexcept>

namespace norda::test {

class ConfigurationSession final : public Session {
   public:
   GlobalInfrastructure& getGlobalInfrastructure() override { throw std::logic_error("no infrastructure in this test"); }
   uint64_t getSessionId() const override { return context.sessionId; }
   const logging::LogContext& getLogContext() const override { return context; }

   logging::LogContext context{21, 1, ""};
};

}
