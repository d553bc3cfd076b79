// The C exports of instances and the registry of their endpoints.
#include "api/Boundary.hpp"
#include "api/Instances.hpp"
#include "api/Parameters.hpp"
#include "api/ServerDirectory.hpp"
#include "api/ServerProcess.hpp"

#include <map>
#include <mutex>

namespace nordaapi {

namespace {

struct Registry {
   std::mutex mutex;
   // Endpoint text to the initial user's password (empty for none).
   std::map<std::string, std::string> endpoints;
};

Registry& registry() {
   static Registry instance;
   return instance;
}

void unregister(const norda_instance& instance) {
   if (!instance.process) return;
   Registry& all = registry();
   std::lock_guard lock(all.mutex);
   all.endpoints.erase(instance.process->endpoint());
}

}

bool isEndpointOfStartedInstance(const std::string& endpoint) {
   Registry& all = registry();
   std::lock_guard lock(all.mutex);
   return all.endpoints.count(endpoint) != 0;
}

std::optional<std::string> passwordOfStartedInstance(const std::string& endpoint) {
   Registry& all = registry();
   std::lock_guard lock(all.mutex);
   auto found = all.endpoints.find(endpoint);
   if (found == all.endpoints.end() || found->second.empty()) return std::nullopt;
   return found->second;
}

}

using nordaapi::Error;

extern "C" {

norda_error_t* norda_instance_create(const char* server_directory, norda_telemetry_t telemetry,
   const norda_parameters_t* parameters, norda_instance_t** out) {
   return nordaapi::guardExport(0x4db1ec65, [&] {
      nordaapi::requireArgument(out, "out", 0x4db1ec65);
      auto handle = std::make_unique<norda_instance>();
      std::unique_ptr<nordaapi::ServerProcess> process;
      try {
         std::filesystem::path directory = server_directory && *server_directory
            ? std::filesystem::path(server_directory)
            : nordaapi::detectServerDirectory();
         nordaapi::Parameters working = parameters ? parameters->parameters : nordaapi::Parameters::instanceDefaults();
         if (telemetry == 1) working.set("telemetry_opt_in", "");
         process = std::make_unique<nordaapi::ServerProcess>(directory);
         process->start(working);
      } catch (const Error& cause) {
         nordaapi::ServerProcess::release(std::move(process));
         Error error("58000", "Failed to start a new Norda instance.", 0x86a93465);
         error.SetCause(Error(cause));
         throw error;
      } catch (const std::system_error& cause) {
         nordaapi::ServerProcess::release(std::move(process));
         Error error(nordaapi::sqlstateOf(cause.code(), "58000"), "Failed to start a new Norda instance.", 0x7b68903a);
         error.SetCause(Error::FromSystemError(cause, 0xc443e22d));
         throw error;
      } catch (const std::runtime_error& cause) {
         nordaapi::ServerProcess::release(std::move(process));
         throw Error("58000", cause.what(), 0x627469d0);
      } catch (...) {
         nordaapi::ServerProcess::release(std::move(process));
         throw;
      }
      handle->process = std::move(process);
      {
         auto& all = nordaapi::registry();
         std::lock_guard lock(all.mutex);
         all.endpoints[handle->process->endpoint()] = handle->process->initialPassword();
      }
      *out = handle.release();
   });
}

void norda_instance_close(norda_instance_t* instance) {
   if (!instance) return;
   nordaapi::unregister(*instance);
   nordaapi::ServerProcess::release(std::move(instance->process));
   delete instance;
}

norda_error_t* norda_instance_shutdown(norda_instance_t* instance, int32_t timeout_ms) {
   return nordaapi::guardExport(0xaff387d4, [&] {
      nordaapi::requireArgument(instance, "instance", 0xaff387d4);
      std::unique_ptr<norda_instance> owned(instance);
      nordaapi::unregister(*owned);
      if (!owned->process) return;
      try {
         owned->process->shutdown(static_cast<int64_t>(timeout_ms));
      } catch (...) {
         nordaapi::ServerProcess::release(std::move(owned->process));
         throw;
      }
      nordaapi::ServerProcess::release(std::move(owned->process));
   });
}

const char* norda_instance_get_endpoint_descriptor(const norda_instance_t* instance) {
   return instance && instance->process ? instance->process->endpoint().c_str() : "";
}

bool norda_instance_get_exit_code(norda_instance_t* instance, int32_t* exit_code) {
   if (!instance || !instance->process || !exit_code) return false;
   try {
      std::optional<int32_t> code = instance->process->exitCode();
      if (!code) return false;
      *exit_code = *code;
      return true;
   } catch (...) {
      return false;
   }
}

norda_error_t* norda_create_connection_parameters(const norda_instance_t* instance, norda_parameters_t** out) {
   return nordaapi::guardExport(0x31066d0d, [&] {
      nordaapi::requireArgument(out, "out", 0x31066d0d);
      std::optional<std::string> endpoint;
      if (instance) {
         if (!instance->process) throw Error("22023", "The given instance is not valid.", 0x41862f97);
         endpoint = instance->process->endpoint();
      }
      auto handle = std::make_unique<norda_parameters>();
      handle->parameters = nordaapi::Parameters::connectionDefaults(endpoint);
      *out = handle.release();
   });
}

}
