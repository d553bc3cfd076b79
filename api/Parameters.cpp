// Validation and defaults of parameter sets.
#include "api/Parameters.hpp"

#include "api/ConnectionKeywords.hpp"
#include "api/Error.hpp"
#include "infra/net/StringUtilities.hpp"

#include <array>
#include <filesystem>
#include <system_error>

namespace nordaapi {

const char* const defaultLogConfig = "file,json,all,nordad,0";

namespace {

const std::array<std::string, 3> clientSideNames{"domain_socket_dir", "capture_output_streams", "use_tcp_port"};

}

const std::string& clientSideParameterName(ClientSideParameter which) {
   return clientSideNames[static_cast<size_t>(which)];
}

bool isClientSideParameter(const std::string& name) {
   for (const std::string& candidate : clientSideNames)
      if (candidate == name) return true;
   return false;
}

void Parameters::set(const std::string& name, const std::string& value) {
   if (name == "endpoint") endpointHostsAndPorts(value);
   if (name.find('-') != std::string::npos)
      throw Error("42602", "Invalid parameter name: " + name + ", minus '-' is not allowed in parameter names.", 0xa753838f);
   for (char c : name)
      if (c >= 'A' && c <= 'Z')
         throw Error("42602", "Invalid parameter name: " + name + ", capital letters are not allowed in parameter names.",
            0xcab17a1b);
   if (name == "result_format_code" && norda::asciiToLower(value) != "nordabinary")
      throw Error("22023", "The specified `result_format_code` is not supported.", 0x9a52c2c8)
         .withHint("NordaAPI only supports result format code `NordaBinary`.");
   if (name == "log_config" && !value.empty() && value != defaultLogConfig)
      throw Error("22023", "Only the empty string is supported as value for the \"log_config\" parameter.", 0x00ca4566);
   entries[name] = value;
}

std::string Parameters::get(const std::string& name) const {
   auto found = entries.find(name);
   return found == entries.end() ? std::string() : found->second;
}

Parameters Parameters::instanceDefaults() {
   std::error_code error;
   std::filesystem::path directory = std::filesystem::current_path(error);
   if (error) throw std::system_error(error, "current_path()");
   Parameters result;
   result.set("date_style", "MDY");
   result.set("date_style_lenient", "false");
   result.set("init_user", "korvane_internal_user");
   result.set("language", "en_US");
   result.set("log_config", defaultLogConfig);
   result.set("log_dir", directory.string());
   result.set("no_password", "true");
   return result;
}

Parameters Parameters::connectionDefaults(const std::optional<std::string>& endpoint) {
   Parameters result;
   result.set("allow_redirects", "true");
   result.set("dbname", "[]");
   result.set("extra_float_digits", "2");
   result.set("keepalives", "1");
   result.set("keepalives_count", "10");
   result.set("keepalives_idle", "6");
   result.set("keepalives_interval", "1");
   result.set("requested_protocol_version", "1");
   result.set("result_format_code", "NordaBinary");
   result.set("two_digit_year_threshold", "40");
   result.set("user", "korvane_internal_user");
   if (endpoint) result.set("endpoint", *endpoint);
   return result;
}

}
