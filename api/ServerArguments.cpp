// Reading "use_tcp_port" and writing the nordad command line.
#include "api/ServerArguments.hpp"

#include "api/Error.hpp"
#include "infra/net/ConnectionDescriptor.hpp"
#include "infra/util/GlobalSettings.hpp"

#include <cerrno>
#include <cstdlib>

namespace nordaapi {

// Instance parameters are turned into what a server process is started with: the choice between
// TCP and a named pipe, the secret entries meant for a private file, and the argument vector. One
// predicate decides what is secret, and both the secret list and the argument builder ask it, so a
// secret parameter goes to the list and stays off the command line.
TcpPortChoice readTcpPortChoice(const Parameters& parameters) {
   std::string value = parameters.get(clientSideParameterName(ClientSideParameter::UseTcpPort));
   if (value.empty() || value == "off") return {};
   if (value == "auto") return {true, 0};
   const char* begin = value.c_str();
   char* end = nullptr;
   // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would reject
   // a valid port.
   errno = 0;
   long long port = std::strtoll(begin, &end, 10);
   if (end == begin || errno == ERANGE || port < 1 || port > 65535)
      throw Error("22023", "Parameter `use_tcp_port` is set to an invalid value.", 0x1d669fd7)
         .withHint("Specify `auto` for Norda to pick an ephemeral port or specify a port number between 1 and 65535.");
   return {true, static_cast<uint16_t>(port)};
}

bool isSecretServerParameter(const std::string& name) {
   // Tested first, so these names stay ordinary options whatever isSecretSetting says.
   if (name == "password" || name == "no_password" || name == "no_init_password") return false;
   return name == "encryption_key" || norda::GlobalSettings::isSecretSetting(name);
}

std::vector<std::pair<std::string, std::string>> secretServerParameters(const Parameters& parameters) {
   std::vector<std::pair<std::string, std::string>> secrets;
   for (const auto& [name, value] : parameters.all())
      if (isSecretServerParameter(name)) secrets.emplace_back(name, value);
   return secrets;
}

std::vector<std::string> buildServerArguments(const Parameters& parameters, const IPC_ConnectionDescriptor& listen,
   const IPC_ConnectionDescriptor& callback, const std::string& secretsConfig) {
   std::vector<std::string> arguments{"run"};
   for (const auto& [name, value] : parameters.all()) {
      if (name.empty() || name == "config" || name == "listen_connection" || name == "callback_connection" ||
         isClientSideParameter(name) || isSecretServerParameter(name))
         continue;
      // A one-letter name becomes a short option with its value as a separate argument.
      if (name.size() == 1) {
         arguments.push_back("-" + name);
         if (!value.empty()) arguments.push_back(value);
         continue;
      }
      std::string option = "--" + name;
      // Runs before the value is appended, so only the name changes: "a_b" with "c_d" gives
      // "--a-b=c_d".
      for (char& c : option)
         if (c == '_') c = '-';
      arguments.push_back(option + "=" + value);
   }
   if (!secretsConfig.empty()) arguments.push_back("--config=" + secretsConfig);
   if (parameters.contains("config")) arguments.push_back("--config=" + parameters.get("config"));
   arguments.emplace_back("--listen-connection");
   if (!listen.toString().empty()) arguments.push_back(listen.toString());
   arguments.emplace_back("--callback-connection");
   if (!callback.toString().empty()) arguments.push_back(callback.toString());
   return arguments;
}

}
