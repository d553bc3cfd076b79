// Connection keywords, start-up options and the sanitized rendering of a connection's parameters.
#include "api/ConnectionKeywords.hpp"

#include "api/Error.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/net/ConnectionDescriptor.hpp"
#include "infra/net/StringUtilities.hpp"
#include "postgres/libpq/Libpq.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <set>
#include <sstream>

namespace nordaapi {

namespace {

const std::set<std::string>& protocolKeywords() {
   static const std::set<std::string> names{"host", "hostaddr", "port", "dbname", "user", "password", "connect_timeout",
      "client_encoding", "options", "application_name", "fallback_application_name", "keepalives", "keepalives_idle",
      "keepalives_interval", "keepalives_count", "tty", "sslmode", "requiressl", "sslcompression", "sslcert", "sslkey",
      "sslrootcert", "sslcrl", "requirepeer", "krbsrvname", "gsslib", "service", "authtype", "passfile", "replication",
      "target_session_attrs"};
   return names;
}

const std::map<std::string, std::string>& serverOptionNames() {
   static const std::map<std::string, std::string> names{{"date_style", "DateStyle"}, {"interval_style", "IntervalStyle"},
      {"requested_protocol_version", "requestedProtocolVersion"}, {"time_zone", "TimeZone"},
      {"two_digit_year_threshold", "TwoDigitYearThreshold"}};
   return names;
}

bool isOptionBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string databaseListJson(const std::string& path, Parameters& copy) {
   try {
      boost::property_tree::ptree object;
      object.put("alias", databaseAliasOf(path));
      object.put("path", path);
      for (const char* name : {"encryption_key", "access_mode"}) {
         if (!copy.contains(name)) continue;
         object.put(name, copy.get(name));
         copy.erase(name);
      }
      std::ostringstream out;
      boost::property_tree::write_json(out, object, true);
      return "[" + out.str() + "]";
   } catch (const boost::property_tree::ptree_error&) {
      throw Error("22023", "Failed to format database name connection parameter as JSON.", 0xd2ba2a0b);
   }
}

[[noreturn]] void optionsConflict(const std::string& what, uint32_t contextId) {
   throw Error("22023",
      "The `options` parameter may not be combined with other parameters that represent options. " + what, contextId);
}


}

ConnectionKeywords::ConnectionKeywords(std::vector<std::pair<std::string, std::string>> pairs) : texts(std::move(pairs)) {
   for (const auto& [keyword, value] : texts) {
      keywordPointers.push_back(keyword.c_str());
      valuePointers.push_back(value.c_str());
   }
   keywordPointers.push_back(nullptr);
   valuePointers.push_back(nullptr);
}

std::pair<std::string, std::string> endpointHostsAndPorts(const std::string& endpoint) {
   std::vector<std::string> hosts, ports;
   for (const std::string& piece : norda::splitString(endpoint, ',', false)) {
      auto descriptor = IPC_ConnectionDescriptor::parse(piece);
      if (auto* tcp = dynamic_cast<const IPC_SocketConnectionDescriptor*>(descriptor.get())) {
         hosts.push_back(tcp->host());
         ports.push_back(std::to_string(tcp->port()));
      } else if (auto* pipe = dynamic_cast<const IPC_NamedPipeConnectionDescriptor*>(descriptor.get())) {
         // The system pipe path, which the protocol client maps to the server's pipe socket.
         hosts.push_back("\\\\" + pipe->host() + "\\pipe\\" + pipe->pipeName());
         ports.emplace_back();
      } else if (auto* domain = dynamic_cast<const IPC_DomainSocketConnectionDescriptor*>(descriptor.get())) {
         hosts.push_back(domain->host());
         size_t dot = domain->domainName().rfind('.');
         ports.push_back(dot == std::string::npos ? domain->domainName() : domain->domainName().substr(dot + 1));
      }
   }
   return {norda::joinStrings(hosts, ","), norda::joinStrings(ports, ",")};
}

// The file name's stem: without its last extension, a leading '.' not counting as one.
std::string databaseAliasOf(const std::string& path) {
   size_t slash = path.find_last_of("/\\");
   std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
   if (slash == std::string::npos && name.size() >= 2 && name[1] == ':') name = name.substr(2);
   size_t colon = name.find(':');
   if (colon != std::string::npos) name.resize(colon);
   if (name.size() <= 1 || name == "..") return name;
   if (name.back() == '.') return name.substr(0, name.size() - 1);
   size_t dot = name.rfind('.');
   return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

ConnectionKeywords toConnectionKeywords(const Parameters& parameters) {
   Parameters copy = parameters;
   std::vector<std::pair<std::string, std::string>> emitted;
   if (!copy.get("endpoint").empty()) {
      if (!copy.get("host").empty())
         throw Error("22023", "Conflicting parameters: 'endpoint' and 'host' may not be specified at the same time!", 0x01d799d7);
      if (!copy.get("port").empty())
         throw Error("22023", "Conflicting parameters: 'endpoint' and 'port' may not be specified at the same time!", 0x04aa99d7);
      auto [hosts, ports] = endpointHostsAndPorts(copy.get("endpoint"));
      copy.set("host", hosts);
      copy.set("port", ports);
      copy.erase("endpoint");
   }
   if (copy.contains("dbname")) {
      std::string database = copy.get("dbname");
      if (database.empty()) {
         copy.erase("dbname");
         emitted.emplace_back("dbname", "[]");
      } else if (database.front() != '[' && database.rfind(":main", 0) != 0) {
         std::string list = databaseListJson(database, copy);
         copy.erase("dbname");
         emitted.emplace_back("dbname", list);
      }
   }
   std::string options;
   norda::pq::ScopedPQExpBuffer composed;
   bool explicitOptions = false;
   for (const auto& [entryName, value] : copy.all()) {
      if (entryName == "options") {
         if (!options.empty()) optionsConflict(options, 0x01d449d7);
         options = value;
         explicitOptions = true;
         continue;
      }
      auto mapped = serverOptionNames().find(entryName);
      const std::string& name = mapped == serverOptionNames().end() ? entryName : mapped->second;
      if (protocolKeywords().count(name)) {
         emitted.emplace_back(name, value);
         continue;
      }
      if (explicitOptions) optionsConflict(name, 0x0af779d7);
      norda::pq::pqAppendStartupOption(composed.get(), name.c_str(), value.c_str());
      options = composed.text();
   }
   if (!options.empty()) emitted.emplace_back("options", options);
   return ConnectionKeywords(std::move(emitted));
}

std::map<std::string, std::string> parseOptionsString(const std::string& input) {
   std::map<std::string, std::string> result;
   size_t p = 0, end = input.size();
   while (true) {
      while (p < end && isOptionBlank(input[p])) ++p;
      if (p == end) return result;
      size_t nameBegin = p;
      while (p < end && input[p] != '=' && !isOptionBlank(input[p])) ++p;
      std::string name = input.substr(nameBegin, p - nameBegin);
      while (p < end && isOptionBlank(input[p])) ++p;
      if (p == end) throw Error("42601", "unexpected end of string", 0x11f417f7);
      if (input[p] != '=') throw Error("42601", "unexpected character; expecting =", 0x1192d0ba);
      ++p;
      while (p < end && isOptionBlank(input[p])) ++p;
      if (p == end) throw Error("42601", "unexpected end of string", 0x7500069a);
      size_t valueBegin = p;
      if (input[p] == '\'') {
         ++p;
         while (true) {
            if (p == end) throw Error("42601", "unterminated string", 0xca3e1f2b);
            if (input[p] == '\\') {
               if (p + 1 == end) throw Error("42601", "unterminated string", 0x150d3412);
               p += 2;
               continue;
            }
            if (input[p++] == '\'') break;
         }
      } else {
         while (p < end && !isOptionBlank(input[p])) {
            if (input[p] == '\\') {
               if (p + 1 == end) throw Error("42601", "unexpected end of string", 0x2256e059);
               ++p;
            }
            ++p;
         }
      }
      result[name] = input.substr(valueBegin, p - valueBegin);
   }
}

std::string sanitizedParametersJson(const Parameters& parameters) {
   try {
      boost::property_tree::ptree tree;
      for (const auto& [name, original] : parameters.all()) {
         std::string value = name == "password" || name == "encryption_key" ? "********" : original;
         if (value.empty()) continue;
         if (name == "dbname" && value.front() == '[') {
            std::istringstream in(value);
            boost::property_tree::ptree list;
            boost::property_tree::read_json(in, list);
            for (auto& [key, element] : list) {
               boost::property_tree::ptree copy = element;
               if (copy.get_child_optional("encryption_key")) copy.put("encryption_key", "********");
               tree.add_child("dbname", copy);
            }
            continue;
         }
         tree.put(name, value);
      }
      std::ostringstream out;
      boost::property_tree::write_json(out, tree, true);
      return out.str();
   } catch (const boost::property_tree::ptree_error& error) {
      return "{\"Error\":\"Failed to format a sanitized JSON from connection parameters.\",\"Cause\":" +
         norda::JSONWriter::quote(error.what()) + "}";
   }
}

}
