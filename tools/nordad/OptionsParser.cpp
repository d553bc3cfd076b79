// Parsing of the start-up option string.
#include "tools/nordad/OptionsParser.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string.h>

#include <algorithm>

namespace server {

namespace {

constexpr const char* modulePath = "norda/tools/nordad/OptionsParser";

// The one option whose value is a secret.
constexpr std::string_view secretOptionName = "encryption_key";

bool isBlank(char c) {
   return c == ' ' || (c >= '\t' && c <= '\r');
}

[[noreturn]] void throwInvalid(std::string_view input, size_t position, const norda::logging::LogContext& logContext) {
   // A malformed string may hold a key anywhere, even after the point of failure, and a
   // key's name and value may be split by the failure: mask the whole remainder.
   std::string remaining = input.find(secretOptionName) == std::string_view::npos
      ? std::string(input.substr(position))
      : std::string("****");
   {
      norda::logging::Log log(norda::logging::Level::error, "connection-startup-error", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("reason");
         log.writer().stringValue("invalid option string");
         log.writer().objectEntry("remaining-option-string");
         log.writer().stringValue(remaining);
      }
   }
   throw norda::RuntimeException(norda::makeSqlstate("42601"),
      norda::LocalizedString(modulePath, "invalid option string '{0}' in startup message", remaining));
}

}

OptionPairs parseOptionString(std::string_view input, const norda::logging::LogContext& logContext) {
   OptionPairs pairs;
   // Every value is built in its final place, with room for all pairs reserved up front: a
   // moved or reallocated string would leave a copy of a key behind that nobody wipes.
   size_t equalsSigns = 0;
   for (char c : input) equalsSigns += c == '=';
   pairs.reserve(equalsSigns);
   try {
      const size_t end = input.size();
      size_t p = 0;
      while (true) {
         while (p < end && isBlank(input[p])) ++p;
         if (p == end) return pairs;

         // PostgreSQL's command-line forms: "-c name=value" (or "-cname=value") and "--name=value",
         // where the long form spells underscores of the name as dashes.
         bool longForm = false;
         if (input[p] == '-') {
            if (p + 1 < end && input[p + 1] == '-') {
               longForm = true;
               p += 2;
            } else if (p + 1 < end && input[p + 1] == 'c') {
               p += 2;
               while (p < end && isBlank(input[p])) ++p;
            } else {
               throwInvalid(input, p, logContext);
            }
            if (p == end || input[p] == '=') throwInvalid(input, p, logContext);
         }

         size_t nameBegin = p;
         while (p < end && input[p] != '=' && !isBlank(input[p])) ++p;
         if (p == end || input[p] != '=') throwInvalid(input, p, logContext);
         std::string name(input.substr(nameBegin, p - nameBegin));
         if (longForm) std::replace(name.begin(), name.end(), '-', '_');
         ++p;
         if (p == end) throwInvalid(input, p, logContext);

         auto& [pairName, value] = pairs.emplace_back(std::move(name), std::string());
         if (input[p] == '\'') {
            ++p;
            value.reserve(end - p);
            while (true) {
               if (p == end) throwInvalid(input, p, logContext);
               char c = input[p];
               if (c == '\'') {
                  ++p;
                  break;
               }
               if (c == '\\') {
                  ++p;
                  if (p == end || (input[p] != '\'' && input[p] != '\\')) throwInvalid(input, p, logContext);
                  c = input[p];
               }
               value.push_back(c);
               ++p;
            }
         } else {
            if (isBlank(input[p])) throwInvalid(input, p, logContext);
            size_t valueBegin = p;
            while (p < end && !isBlank(input[p])) ++p;
            value.assign(input.substr(valueBegin, p - valueBegin));
         }
      }
   } catch (...) {
      for (auto& pair : pairs) explicit_bzero(pair.second.data(), pair.second.size());
      throw;
   }
}

}
