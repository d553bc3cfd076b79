// The connection object, its option table and the way a set of options becomes the settings and
// candidate hosts of one connection.
#include "postgres/libpq/Internal.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

namespace norda::pq {

namespace {

constexpr Text PGconnection::* fields[] = {&PGconnection::user, &PGconnection::password, &PGconnection::passfile,
   &PGconnection::connect_timeout, &PGconnection::dbname, &PGconnection::host, &PGconnection::hostaddr,
   &PGconnection::port, &PGconnection::client_encoding, &PGconnection::tty, &PGconnection::options,
   &PGconnection::application_name, &PGconnection::fallback_application_name, &PGconnection::keepalives,
   &PGconnection::keepalives_idle, &PGconnection::keepalives_interval, &PGconnection::keepalives_count,
   &PGconnection::sslmode, &PGconnection::sslcompression, &PGconnection::sslcert, &PGconnection::sslkey,
   &PGconnection::sslrootcert, &PGconnection::sslcrl, &PGconnection::requirepeer, &PGconnection::replication,
   &PGconnection::target_session_attrs};

// The option table; the last column indexes `fields`.
const PGconnOption optionTable[] = {
   {"authtype", "PGAUTHTYPE", "", nullptr, "Database-Authtype", "D", 20, -1},
   {"service", "PGSERVICE", nullptr, nullptr, "Database-Service", "", 20, -1},
   {"user", "PGUSER", nullptr, nullptr, "Database-User", "", 20, 0},
   {"password", "PGPASSWORD", nullptr, nullptr, "Database-Password", "*", 20, 1},
   {"passfile", "PGPASSFILE", nullptr, nullptr, "Database-Password-File", "", 64, 2},
   {"connect_timeout", "PGCONNECT_TIMEOUT", nullptr, nullptr, "Connect-timeout", "", 10, 3},
   {"dbname", "PGDATABASE", nullptr, nullptr, "Database-Name", "", 20, 4},
   {"host", "PGHOST", nullptr, nullptr, "Database-Host", "", 40, 5},
   {"hostaddr", "PGHOSTADDR", nullptr, nullptr, "Database-Host-IP-Address", "", 45, 6},
   {"port", "PGPORT", "5432", nullptr, "Database-Port", "", 6, 7},
   {"client_encoding", "PGCLIENTENCODING", nullptr, nullptr, "Client-Encoding", "", 10, 8},
   {"tty", "PGTTY", "", nullptr, "Backend-Debug-TTY", "D", 40, 9},
   {"options", "PGOPTIONS", "", nullptr, "Backend-Debug-Options", "D", 40, 10},
   {"application_name", "PGAPPNAME", nullptr, nullptr, "Application-Name", "", 64, 11},
   {"fallback_application_name", nullptr, nullptr, nullptr, "Fallback-Application-Name", "", 64, 12},
   {"keepalives", nullptr, nullptr, nullptr, "TCP-Keepalives", "", 1, 13},
   {"keepalives_idle", nullptr, nullptr, nullptr, "TCP-Keepalives-Idle", "", 10, 14},
   {"keepalives_interval", nullptr, nullptr, nullptr, "TCP-Keepalives-Interval", "", 10, 15},
   {"keepalives_count", nullptr, nullptr, nullptr, "TCP-Keepalives-Count", "", 10, 16},
   {"sslmode", "PGSSLMODE", "prefer", nullptr, "SSL-Mode", "", 12, 17},
   {"sslcompression", "PGSSLCOMPRESSION", "0", nullptr, "SSL-Compression", "", 1, 18},
   {"sslcert", "PGSSLCERT", nullptr, nullptr, "SSL-Client-Cert", "", 64, 19},
   {"sslkey", "PGSSLKEY", nullptr, nullptr, "SSL-Client-Key", "", 64, 20},
   {"sslrootcert", "PGSSLROOTCERT", nullptr, nullptr, "SSL-Root-Certificate", "", 64, 21},
   {"sslcrl", "PGSSLCRL", nullptr, nullptr, "SSL-Revocation-List", "", 64, 22},
   {"requirepeer", "PGREQUIREPEER", nullptr, nullptr, "Require-Peer", "", 10, 23},
   {"replication", nullptr, nullptr, nullptr, "Replication", "D", 5, 24},
   {"target_session_attrs", "PGTARGETSESSIONATTRS", "any", nullptr, "Target-Session-Attrs", "", 11, 25},
   {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1},
};
constexpr size_t optionCount = std::size(optionTable) - 1;

void defaultNoticeProcessor(void*, const char* message) { std::fprintf(stderr, "%s", message); }

void defaultNoticeReceiver(void* argument, const PGresult* result) {
   (void)argument;
   if (result->noticeHooks.processor) {
      result->noticeHooks.processor(result->noticeHooks.processorArgument, PQresultErrorMessage(result));
   }
}

char* copyText(const char* text) {
   size_t length = std::strlen(text);
   auto* copy = static_cast<char*>(std::malloc(length + 1));
   if (copy) std::memcpy(copy, text, length + 1);
   return copy;
}

PGconnOption* findOption(PGconnOption* options, const char* keyword) {
   for (PGconnOption* option = options; option->keyword; ++option) {
      if (std::strcmp(option->keyword, keyword) == 0) return option;
   }
   return nullptr;
}

// Comma-separated items; empty items count.
std::vector<std::string> splitItems(const std::string& text) {
   std::vector<std::string> items;
   size_t start = 0;
   while (true) {
      size_t comma = text.find(',', start);
      items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) return items;
      start = comma + 1;
   }
}

bool isPipePath(const std::string& host) {
   if (host.empty()) return false;
   if (host[0] == '/' || host[0] == '\\') return true;
   return host.size() >= 3 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':' &&
      (host[2] == '/' || host[2] == '\\');
}

bool fail(PGconnection* conn) {
   conn->status = ConnBad;
   return false;
}

std::mutex& libraryLock() {
   static std::mutex lock;
   return lock;
}

}

PGconnection::~PGconnection() {
   if (ssl) pgtlsClose(this);
   if (socket) pqTransportClose(socket);
   PQclear(result);
   PQclear(nextResult);
   std::free(inputBuffer);
   std::free(outputBuffer);
   pg_free_address_list(addressListFamily, addressList);
   termPQExpBuffer(&failedAttempts);
   termPQExpBuffer(&errorMessage);
   termPQExpBuffer(&scratchBuffer);
}

PGconnection* makeEmptyConnection() {
   auto* conn = new (std::nothrow) PGconnection;
   if (!conn) return nullptr;
   conn->noticeHooks.receiver = defaultNoticeReceiver;
   conn->noticeHooks.processor = defaultNoticeProcessor;
   conn->inputBufferSize = 16384;
   conn->inputBuffer = static_cast<char*>(std::malloc(16384));
   conn->outputBufferSize = 16384;
   conn->outputBuffer = static_cast<char*>(std::malloc(16384));
   initPQExpBuffer(&conn->errorMessage);
   initPQExpBuffer(&conn->scratchBuffer);
   initPQExpBuffer(&conn->failedAttempts);
   try {
      conn->rowBuffer.resize(32);
   } catch (const std::bad_alloc&) {
      delete conn;
      return nullptr;
   }
   if (!conn->inputBuffer || !conn->outputBuffer || PQExpBufferBroken(&conn->errorMessage) ||
      PQExpBufferBroken(&conn->scratchBuffer) || PQExpBufferBroken(&conn->failedAttempts)) {
      delete conn;
      return nullptr;
   }
   return conn;
}

void freeConnection(PGconnection* conn) { delete conn; }

PGconnOption* newOptionList() {
   auto* options = static_cast<PGconnOption*>(std::malloc(sizeof(optionTable)));
   if (options) std::memcpy(options, optionTable, sizeof(optionTable));
   return options;
}

void PQconninfoFree(PGconnOption* options) {
   if (!options) return;
   for (PGconnOption* option = options; option->keyword; ++option) std::free(option->value);
   std::free(options);
}

PGconnOption* PQconninfo(PGconnection* conn) {
   if (!conn) return nullptr;
   PGconnOption* options = newOptionList();
   if (!options) return nullptr;
   for (PGconnOption* option = options; option->keyword; ++option) {
      if (option->field < 0) continue;
      const Text& value = conn->*fields[option->field];
      if (!value) continue;
      option->value = copyText(value->c_str());
      if (!option->value) {
         PQconninfoFree(options);
         return nullptr;
      }
   }
   return options;
}

const char* PQhost(const PGconnection* conn) {
   if (!conn) return nullptr;
   if (conn->hosts.empty() || conn->currentHost < 0) return "";
   const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
   if (nonEmpty(entry.host)) return entry.host->c_str();
   if (nonEmpty(entry.hostaddr)) return entry.hostaddr->c_str();
   return "";
}

const char* PQport(const PGconnection* conn) {
   if (!conn) return nullptr;
   if (conn->hosts.empty() || conn->currentHost < 0) return "";
   const Text& port = conn->hosts[size_t(conn->currentHost)].port;
   return port ? port->c_str() : "";
}

ConnStatus PQstatus(const PGconnection* conn) { return conn ? conn->status : ConnBad; }

const char* PQerrorMessage(const PGconnection* conn) {
   return conn ? conn->errorMessage.data : "The given connection pointer is NULL.";
}

int PQsocket(const PGconnection* conn) { return conn && conn->socket ? conn->socket->handle : -1; }

const char* PQparameterStatus(const PGconnection* conn, const char* name) {
   if (!conn || !name) return nullptr;
   for (const auto& [key, value] : conn->parameterStatus) {
      if (key == name) return value.c_str();
   }
   return nullptr;
}

PQnoticeReceiver PQsetNoticeReceiver(PGconnection* conn, PQnoticeReceiver receiver, void* argument) {
   if (!conn) return nullptr;
   PQnoticeReceiver previous = conn->noticeHooks.receiver;
   if (receiver) {
      conn->noticeHooks.receiver = receiver;
      conn->noticeHooks.receiverArgument = argument;
   }
   return previous;
}

PGconnOption* storeOptionValue(PGconnOption* options, const char* keyword, const char* value, PQExpBuffer errors,
   bool ignoreUnknown, bool decode) {
   if (std::strcmp(keyword, "requiressl") == 0) {
      keyword = "sslmode";
      value = value[0] == '1' ? "require" : "prefer";
   }
   PGconnOption* option = findOption(options, keyword);
   if (!option) {
      if (!ignoreUnknown && errors) {
         printfPQExpBuffer(errors,
            "<sqlstate>22023</sqlstate><primary>The connection option \"%s\" is invalid.</primary>", keyword);
      }
      return nullptr;
   }
   char* copy = decode ? decodePercentEscapes(value, errors) : copyText(value);
   if (!copy) {
      if (!decode && errors) printfPQExpBuffer(errors, "out of memory");
      return nullptr;
   }
   std::free(option->value);
   option->value = copy;
   return option;
}

PGconnOption* parseOptionArrays(const char* const* keywords, const char* const* values, PQExpBuffer errors,
   bool useDefaults, int expandDbname) {
   PGconnOption* parsedDbname = nullptr;
   if (expandDbname) {
      for (size_t i = 0; keywords[i]; ++i) {
         if (std::strcmp(keywords[i], "dbname") != 0 || !values[i]) continue;
         const char* value = values[i];
         if (std::strncmp(value, "postgresql://", 13) == 0 || std::strncmp(value, "postgres://", 11) == 0 ||
            std::strchr(value, '=')) {
            parsedDbname = parseConnectionString(value, errors, false);
            if (!parsedDbname) return nullptr;
         }
         break;
      }
   }
   PGconnOption* options = newOptionList();
   if (!options) {
      PQconninfoFree(parsedDbname);
      printfPQExpBuffer(errors, "out of memory");
      return nullptr;
   }
   for (size_t i = 0; keywords[i]; ++i) {
      const char* value = values[i];
      if (!value || !*value) continue;
      if (parsedDbname && std::strcmp(keywords[i], "dbname") == 0) {
         for (PGconnOption* parsed = parsedDbname; parsed->keyword; ++parsed) {
            if (!parsed->value) continue;
            PGconnOption* target = findOption(options, parsed->keyword);
            std::free(target->value);
            target->value = parsed->value;
            parsed->value = nullptr;
         }
         PQconninfoFree(parsedDbname);
         parsedDbname = nullptr;
         continue;
      }
      if (!storeOptionValue(options, keywords[i], value, errors, false, false)) {
         PQconninfoFree(parsedDbname);
         PQconninfoFree(options);
         return nullptr;
      }
   }
   PQconninfoFree(parsedDbname);
   if (useDefaults && !addOptionDefaults(options, errors)) {
      PQconninfoFree(options);
      return nullptr;
   }
   return options;
}

bool addOptionDefaults(PGconnOption* options, PQExpBuffer errors) {
   if (applyServiceFile(options, errors) != 0 && errors) return false;
   for (PGconnOption* option = options; option->keyword; ++option) {
      if (option->value) continue;
      const char* value = option->environmentVariable ? std::getenv(option->environmentVariable) : nullptr;
      if (!value && std::strcmp(option->keyword, "sslmode") == 0) {
         const char* requireSsl = std::getenv("PGREQUIRESSL");
         if (requireSsl && requireSsl[0] == '1') value = "require";
      }
      if (!value) value = option->compiledDefault;
      if (value) {
         option->value = copyText(value);
         if (!option->value) {
            if (errors) printfPQExpBuffer(errors, "out of memory");
            return false;
         }
      } else if (std::strcmp(option->keyword, "user") == 0) {
         option->value = currentUserName(nullptr);
      }
   }
   return true;
}

bool copyOptionsToConnection(PGconnection* conn, const PGconnOption* options) {
   try {
      for (const PGconnOption* option = options; option->keyword; ++option) {
         if (option->field >= 0 && option->value) conn->*fields[option->field] = std::string(option->value);
      }
   } catch (const std::bad_alloc&) {
      return false;
   }
   return true;
}

bool deriveConnectionSettings(PGconnection* conn) {
   try {
      conn->currentHost = 0;
      std::vector<std::string> hostItems, addressItems;
      if (nonEmpty(conn->hostaddr)) addressItems = splitItems(*conn->hostaddr);
      if (nonEmpty(conn->host)) hostItems = splitItems(*conn->host);
      size_t count = !addressItems.empty() ? addressItems.size() : !hostItems.empty() ? hostItems.size() : 1;
      conn->hosts.assign(count, PGconnHost{});
      conn->hostCount = static_cast<int>(count);
      for (size_t i = 0; i < addressItems.size(); ++i) conn->hosts[i].hostaddr = addressItems[i];
      if (!hostItems.empty()) {
         if (hostItems.size() != count) {
            printfPQExpBuffer(&conn->errorMessage, "Could not match %d host names to %d hostaddr values.",
               static_cast<int>(hostItems.size()), static_cast<int>(count));
            return fail(conn);
         }
         for (size_t i = 0; i < count; ++i) conn->hosts[i].host = hostItems[i];
      }
      for (PGconnHost& entry : conn->hosts) {
         if (nonEmpty(entry.hostaddr)) {
            entry.type = HostAddress;
         } else if (nonEmpty(entry.host)) {
            entry.type = isPipePath(*entry.host) ? HostPipe : HostName;
         } else {
            entry.host = std::string("\\\\.\\pipe");
            entry.type = HostPipe;
         }
      }
      if (nonEmpty(conn->port)) {
         std::vector<std::string> ports = splitItems(*conn->port);
         if (ports.size() == 1) {
            for (PGconnHost& entry : conn->hosts) entry.port = ports[0];
         } else if (ports.size() != count) {
            printfPQExpBuffer(&conn->errorMessage, "Could not match %d port numbers to %d hosts.",
               static_cast<int>(ports.size()), static_cast<int>(count));
            return fail(conn);
         } else {
            for (size_t i = 0; i < count; ++i) conn->hosts[i].port = ports[i];
         }
      }
      if (!nonEmpty(conn->user)) {
         char* name = currentUserName(&conn->errorMessage);
         if (!name) return fail(conn);
         conn->user = std::string(name);
         std::free(name);
      }
      if (!nonEmpty(conn->dbname)) conn->dbname = conn->user;
      if (!nonEmpty(conn->password)) {
         if (!nonEmpty(conn->passfile)) {
            char home[1024];
            if (homeDirectory(home, sizeof(home))) conn->passfile = std::string(home) + "/.pgpass";
         }
         if (nonEmpty(conn->passfile)) {
            for (PGconnHost& entry : conn->hosts) {
               const Text& hostKey = nonEmpty(entry.host) ? entry.host : entry.hostaddr;
               char* found = lookupPasswordFile(textOrNull(hostKey), textOrNull(entry.port), conn->dbname->c_str(),
                  conn->user->c_str(), conn->passfile->c_str());
               if (found) {
                  entry.password = std::string(found);
                  explicit_bzero(found, std::strlen(found));
                  std::free(found);
               }
            }
         }
      }
      if (!conn->sslmode) conn->sslmode = std::string("prefer");
      static constexpr const char* sslModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
      bool knownMode = false;
      for (const char* mode : sslModes) knownMode = knownMode || *conn->sslmode == mode;
      if (!knownMode) {
         printfPQExpBuffer(&conn->errorMessage, "The sslmode value \"%s\" is invalid.", conn->sslmode->c_str());
         return fail(conn);
      }
      if (conn->client_encoding && *conn->client_encoding == "auto") {
         conn->client_encoding = std::string(pg_encoding_to_char(pqEncodingFromLocale(nullptr, true)));
      }
      if (conn->target_session_attrs && *conn->target_session_attrs != "any" &&
         *conn->target_session_attrs != "read-write") {
         printfPQExpBuffer(&conn->errorMessage, "The target_session_attrs value \"%s\" is invalid.",
            conn->target_session_attrs->c_str());
         return fail(conn);
      }
   } catch (const std::bad_alloc&) {
      printfPQExpBuffer(&conn->errorMessage, "out of memory");
      return fail(conn);
   }
   conn->optionsValid = true;
   return true;
}

char* currentUserName(PQExpBuffer errors) {
   std::lock_guard guard(libraryLock());
   passwd entry{};
   passwd* found = nullptr;
   char buffer[4096];
   int error = ::getpwuid_r(::geteuid(), &entry, buffer, sizeof(buffer), &found);
   if (error != 0 || !found) {
      if (errors) {
         printfPQExpBuffer(errors, "user name lookup failure: error code %lu\n",
            static_cast<unsigned long>(error ? error : ENOENT));
      }
      return nullptr;
   }
   char* name = copyText(found->pw_name);
   if (!name && errors) printfPQExpBuffer(errors, "out of memory");
   return name;
}

void pqAppendStartupOption(PQExpBuffer buffer, const char* name, const char* value) {
   auto special = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\'' || c == '\\'; };
   bool plain = *value != '\0';
   for (const char* p = value; *p && plain; ++p) plain = !special(*p);
   if (buffer->len > 0) appendPQExpBufferChar(buffer, ' ');
   appendPQExpBuffer(buffer, "%s=", name);
   if (plain) {
      appendPQExpBufferStr(buffer, value);
      return;
   }
   appendPQExpBufferChar(buffer, '\'');
   for (const char* p = value; *p; ++p) {
      if (*p == '\'' || *p == '\\') appendPQExpBufferChar(buffer, '\\');
      appendPQExpBufferChar(buffer, *p);
   }
   appendPQExpBufferChar(buffer, '\'');
}

}
