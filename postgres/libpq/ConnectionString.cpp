// Connection strings and URIs, service files, the password file and the per-user directory.
#include "postgres/libpq/Internal.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace norda::pq {

namespace {

// Covers the blank, tab, line feed, vertical tab, form feed and carriage return by value, so the
// result does not depend on the locale. A char with the high bit set is not a space, whether char
// is signed or not.
bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

struct FileCloser {
   // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
   void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Owns an option array while a parser is still filling it, so each early return after an error
// frees the array and the values stored so far.
struct OptionListDeleter {
   void operator()(PGconnOption* options) const { PQconninfoFree(options); }
};
using OptionList = std::unique_ptr<PGconnOption, OptionListDeleter>;

// Reads pairs such as host=db1 password='a b' from left to right and hands each to
// storeOptionValue. The caller owns the returned array and frees it with PQconninfoFree; null
// means that parsing failed.
PGconnOption* parseKeyValueString(const char* text, PQExpBuffer errors, bool useDefaults) {
   OptionList options(newOptionList());
   if (!options) {
      printfPQExpBuffer(errors, "out of memory");
      return nullptr;
   }
   std::string work(text);
   size_t p = 0;
   const size_t end = work.size();
   while (true) {
      while (p < end && isSpace(work[p])) ++p;
      if (p == end) break;
      size_t keyStart = p;
      while (p < end && work[p] != '=' && !isSpace(work[p])) ++p;
      std::string key = work.substr(keyStart, p - keyStart);
      while (p < end && isSpace(work[p])) ++p;
      // A key ends at a blank or at "=", and blanks may stand between the two. In "host db1" the
      // key is "host" and the next character is "d", so the text is refused with that key in the
      // message.
      if (p == end || work[p] != '=') {
         printfPQExpBuffer(errors,
            "<sqlstate>22023</sqlstate><primary>The connection info string is missing an \"=\" after \"%s\".</primary>",
            key.c_str());
         return nullptr;
      }
      ++p;
      while (p < end && isSpace(work[p])) ++p;
      std::string value;
      // Blanks after "=" have been skipped by now, so an empty value before another pair has to be
      // written as ''. In "password= user=joe" the password would become "user=joe".
      if (p < end && work[p] == '\'') {
         ++p;
         while (true) {
            if (p == end) {
               printfPQExpBuffer(errors,
                  "<sqlstate>22023</sqlstate><primary>The connection info string contains an unterminated quoted "
                  "string.</primary>");
               return nullptr;
            }
            // A backslash takes the next character literally, so 'it\'s' gives it's. If the text
            // ends right after the backslash, the next pass sees the end and reports the
            // unterminated quote.
            if (work[p] == '\\') {
               ++p;
               if (p < end) value.push_back(work[p++]);
               continue;
            }
            if (work[p] == '\'') {
               ++p;
               break;
            }
            value.push_back(work[p++]);
         }
      } else {
         while (p < end && !isSpace(work[p])) {
            if (work[p] == '\\') {
               ++p;
               if (p < end) value.push_back(work[p++]);
               continue;
            }
            value.push_back(work[p++]);
         }
      }
      // The last argument is the one storeDecoded sets for percent-encoded text. It is false here
      // because a percent sign has no special meaning in this form.
      if (!storeOptionValue(options.get(), key.c_str(), value.c_str(), errors, false, false)) return nullptr;
   }
   // Defaults come last, when the explicit pairs are already in the array.
   if (useDefaults && !addOptionDefaults(options.get(), errors)) return nullptr;
   // release gives up ownership without running the deleter, otherwise the caller would get a
   // freed array.
   return options.release();
}

// Stores a percent-encoded value; false after an error.
bool storeDecoded(PGconnOption* options, const char* keyword, const std::string& value, PQExpBuffer errors) {
   return storeOptionValue(options, keyword, value.c_str(), errors, false, true) != nullptr;
}

PGconnOption* parseUri(const char* uri, PQExpBuffer errors, bool useDefaults) {
   OptionList options(newOptionList());
   if (!options) {
      printfPQExpBuffer(errors, "out of memory");
      return nullptr;
   }
   std::string text(uri);
   size_t p = text.compare(0, 13, "postgresql://") == 0 ? 13 : 11;
   size_t slash = text.find('/', p);
   size_t at = text.find('@', p);
   if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      std::string credentials = text.substr(p, at - p);
      // The first colon splits the credentials, so a password may hold further colons: "joe:a:b"
      // gives user joe and password a:b. Empty parts are not stored at all, which differs from
      // storing an empty value.
      size_t colon = credentials.find(':');
      std::string user = credentials.substr(0, colon);
      std::string password = colon == std::string::npos ? "" : credentials.substr(colon + 1);
      if (!user.empty() && !storeDecoded(options.get(), "user", user, errors)) return nullptr;
      if (!password.empty() && !storeDecoded(options.get(), "password", password, errors)) return nullptr;
      p = at + 1;
   }
   std::string hosts, ports;
   bool firstHost = true;
   char stop = 0;
   // Each pass takes one host with its optional port. A comma starts another pass; any other stop
   // character, or 0 at the end of the text, leaves the loop and decides which part is read next.
   while (true) {
      std::string host, port;
      // An IPv6 address has colons of its own, so the brackets mark where it ends. They are
      // dropped from the stored host: "[::1]:5433" gives host ::1 and port 5433.
      if (p < text.size() && text[p] == '[') {
         size_t close = text.find(']', p);
         if (close == std::string::npos) {
            printfPQExpBuffer(errors,
               "end of string reached when looking for matching \"]\" in IPv6 host address in URI: \"%s\"", uri);
            return nullptr;
         }
         if (close == p + 1) {
            printfPQExpBuffer(errors, "The URI \"%s\" contains an empty IPv6 host address.", uri);
            return nullptr;
         }
         host = text.substr(p + 1, close - p - 1);
         p = close + 1;
         // After the bracket only a port, a path, a query or another host may follow. The position
         // in the message counts from 1, hence p + 1.
         if (p < text.size() && !std::strchr(":/?,", text[p])) {
            printfPQExpBuffer(errors, "unexpected character \"%c\" at position %d in URI (expected \":\" or \"/\"): \"%s\"",
               text[p], static_cast<int>(p + 1), uri);
            return nullptr;
         }
      } else {
         size_t hostEnd = text.find_first_of(":/?,", p);
         if (hostEnd == std::string::npos) hostEnd = text.size();
         host = text.substr(p, hostEnd - p);
         p = hostEnd;
      }
      if (p < text.size() && text[p] == ':') {
         size_t portEnd = text.find_first_of("/?,", p + 1);
         if (portEnd == std::string::npos) portEnd = text.size();
         port = text.substr(p + 1, portEnd - p - 1);
         p = portEnd;
      }
      // Both lists get their comma at the same time, so the n-th port stays with the n-th host
      // even where a port is left out. "a:1,b,c:3" gives "a,b,c" and "1,,3".
      if (!firstHost) {
         hosts += ',';
         ports += ',';
      }
      firstHost = false;
      hosts += host;
      ports += port;
      stop = p < text.size() ? text[p] : 0;
      if (stop != ',') break;
      ++p;
   }
   if (!hosts.empty() && !storeDecoded(options.get(), "host", hosts, errors)) return nullptr;
   // A port list of nothing but commas means that no host named a port, so the option is left
   // unset. "a,b" produces such a list.
   if (ports.find_first_not_of(',') != std::string::npos && !storeDecoded(options.get(), "port", ports, errors)) {
      return nullptr;
   }
   if (stop == '/') {
      ++p;
      size_t dbEnd = text.find('?', p);
      if (dbEnd == std::string::npos) dbEnd = text.size();
      std::string dbname = text.substr(p, dbEnd - p);
      if (!dbname.empty() && !storeDecoded(options.get(), "dbname", dbname, errors)) return nullptr;
      p = dbEnd;
      // stop still holds the slash, so it is set again to tell whether a query follows the
      // database name.
      stop = p < text.size() ? '?' : 0;
   }
   if (stop == '?') {
      std::string query = text.substr(p + 1);
      size_t start = 0;
      // The loop is left by the break after the last parameter, the one with no "&" behind it.
      while (start <= query.size()) {
         size_t amp = query.find('&', start);
         std::string parameter = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
         size_t equals = parameter.find('=');
         if (equals == std::string::npos) {
            printfPQExpBuffer(errors, "missing key/value separator \"=\" in URI query parameter: \"%s\"",
               parameter.c_str());
            return nullptr;
         }
         // The split happens before decoding, so an "=" or "&" that belongs to a value has to be
         // written as %3D or %26.
         if (parameter.find('=', equals + 1) != std::string::npos) {
            printfPQExpBuffer(errors, "extra key/value separator \"=\" in URI query parameter: \"%s\"",
               parameter.c_str());
            return nullptr;
         }
         // decodePercentEscapes returns malloc memory, so free is the matching deleter. Null means
         // it has already written its message.
         std::unique_ptr<char, decltype(&std::free)> key(
            decodePercentEscapes(parameter.substr(0, equals).c_str(), errors), &std::free);
         if (!key) return nullptr;
         std::unique_ptr<char, decltype(&std::free)> value(
            decodePercentEscapes(parameter.substr(equals + 1).c_str(), errors), &std::free);
         if (!value) return nullptr;
         const char* keyword = key.get();
         const char* storedValue = value.get();
         // Only the exact pair ssl=true is translated, to sslmode=require. Any other value of ssl
         // goes on under its own keyword.
         if (std::strcmp(keyword, "ssl") == 0 && std::strcmp(storedValue, "true") == 0) {
            keyword = "sslmode";
            storedValue = "require";
         }
         // The length is kept to tell whether storeOptionValue wrote a message of its own. If the
         // buffer is as long as before, or empty, the general message below is used. Key and value
         // are already decoded, so the last argument is false; a second decoding would turn %2541
         // into "A" instead of "%41".
         size_t before = errors->len;
         if (!storeOptionValue(options.get(), keyword, storedValue, errors, true, false)) {
            if (errors->len == before || errors->len == 0) {
               printfPQExpBuffer(errors, "invalid URI query parameter: \"%s\"", keyword);
            }
            return nullptr;
         }
         if (amp == std::string::npos) break;
         start = amp + 1;
      }
   }
   if (useDefaults && !addOptionDefaults(options.get(), errors)) return nullptr;
   return options.release();
}

// stat follows symbolic links, and a directory counts as existing too.
bool fileExists(const std::string& path) {
   struct stat status {};
   return ::stat(path.c_str(), &status) == 0;
}

// Copies the settings of section [service] into options that have no value yet. Returns 0 when the
// file was read, with found telling whether the section exists, 1 when it cannot be opened, 2 for
// an overlong line and 3 for a bad entry or lack of memory. Options set before an error keep their
// new values.
int readServiceFile(const char* path, const char* service, PGconnOption* options, PQExpBuffer errors, bool& found) {
   found = false;
   File file(std::fopen(path, "r"));
   if (!file) {
      printfPQExpBuffer(errors, "The service file \"%s\" was not found.", path);
      return 1;
   }
   char line[256];
   int lineNumber = 0;
   bool inSection = false;
   size_t serviceLength = std::strlen(service);
   bool holdsPassword = false;
   while (std::fgets(line, sizeof(line), file.get())) {
      ++lineNumber;
      size_t length = std::strlen(line);
      // fgets delivers at most 255 characters here, so refusing 254 and more ensures that a line
      // cut by the buffer is not taken for two lines.
      if (length >= 254) {
         printfPQExpBuffer(errors, "Line %d is too long in service file \"%s\".", lineNumber, path);
         return 2;
      }
      // Only the newline is removed; blanks at the end of a line stay part of the value.
      if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
      char* p = line;
      while (*p && isSpace(*p)) ++p;
      if (!*p || *p == '#') continue;
      if (*p == '[') {
         // The next section header ends the wanted section, so a second section of the same name
         // is not read.
         if (found) break;
         // The bracket must follow the name directly. For service "db" the header "[db1]" agrees
         // in two characters but has "1" where "]" is needed. The bracket is looked at only after
         // the name matched, which keeps the index within the line.
         inSection = std::strncmp(p + 1, service, serviceLength) == 0 && p[1 + serviceLength] == ']';
         found = inSection;
         continue;
      }
      // Lines of other sections are skipped before any syntax check, so a mistake there does not
      // affect this service.
      if (!inSection) continue;
      char* equals = std::strchr(p, '=');
      if (!equals) {
         printfPQExpBuffer(errors, "syntax error in service file \"%s\", line %d", path, lineNumber);
         return 3;
      }
      *equals = 0;
      // Nothing is trimmed around "=", so "host = a" looks for an option called "host " with a
      // trailing blank and ends in a syntax error.
      const char* key = p;
      const char* value = equals + 1;
      if (std::strcmp(key, "service") == 0) {
         printfPQExpBuffer(errors, "nested service specifications not supported in service file \"%s\", line %d",
            path, lineNumber);
         return 3;
      }
      PGconnOption* option = nullptr;
      for (PGconnOption* candidate = options; candidate->keyword; ++candidate) {
         if (std::strcmp(candidate->keyword, key) == 0) option = candidate;
      }
      if (!option) {
         printfPQExpBuffer(errors, "syntax error in service file \"%s\", line %d", path, lineNumber);
         return 3;
      }
      if (std::strcmp(key, "password") == 0) holdsPassword = true;
      // A value that is already present wins, so the connection string takes precedence over the
      // file and the first of two equal keys over the second. The copy comes from malloc because
      // PQconninfoFree releases it with free.
      if (!option->value) {
         option->value = static_cast<char*>(std::malloc(std::strlen(value) + 1));
         if (!option->value) {
            printfPQExpBuffer(errors, "out of memory");
            return 3;
         }
         std::strcpy(option->value, value);
      }
   }
   struct stat status {};
   // Loose permissions only cause a warning here, and the settings stay in force;
   // lookupPasswordFile in contrast ignores such a file. The check uses the open file, so it
   // concerns the same file that was read.
   if (found && holdsPassword && ::fstat(::fileno(file.get()), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO))) {
      std::fprintf(stderr,
         "WARNING: service file \"%s\" holds a password and has group or world access; permissions should be "
         "u=rw (0600) or less\n",
         path);
   }
   return 0;
}

// Takes the next field of a password-file line; false when the line ends first.
bool nextPasswordField(const char*& p, std::string& field) {
   field.clear();
   while (*p && *p != ':') {
      // A backslash lets a field contain a colon: "a\:b:5432" yields a:b and leaves p at 5432. A
      // backslash at the very end of the line stands for itself.
      if (*p == '\\' && p[1]) ++p;
      field.push_back(*p++);
   }
   if (*p != ':') return false;
   ++p;
   return true;
}

}

// The prefix test is exact and case-sensitive; any text without one of the two prefixes is read as
// key=value pairs. Both parsers return an array that the caller must free, or null after an error.
PGconnOption* parseConnectionString(const char* text, PQExpBuffer errors, bool useDefaults) {
   if (std::strncmp(text, "postgresql://", 13) == 0 || std::strncmp(text, "postgres://", 11) == 0) {
      return parseUri(text, errors, useDefaults);
   }
   return parseKeyValueString(text, errors, useDefaults);
}

// Returns a malloc copy that the caller frees, or null after an error. errors may be null when no
// message is wanted. Each escape shrinks from three characters to one, so the source length plus
// the terminator is enough room. A plus sign stays a plus sign.
char* decodePercentEscapes(const char* text, PQExpBuffer errors) {
   size_t length = std::strlen(text);
   auto* decoded = static_cast<char*>(std::malloc(length + 1));
   if (!decoded) {
      if (errors) printfPQExpBuffer(errors, "out of memory");
      return nullptr;
   }
   auto hexValue = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
   };
   char* q = decoded;
   for (const char* p = text; *p;) {
      if (*p != '%') {
         *q++ = *p++;
         continue;
      }
      int high = p[1] ? hexValue(p[1]) : -1;
      // The second digit is read only when the first one is valid, so a text ending in "%" or "%4"
      // is refused without reading past its terminator.
      int low = high >= 0 && p[2] ? hexValue(p[2]) : -1;
      if (high < 0 || low < 0) {
         if (errors) printfPQExpBuffer(errors, "invalid percent-encoded token: \"%s\"", text);
         std::free(decoded);
         return nullptr;
      }
      char c = static_cast<char>(high * 16 + low);
      // A zero byte would end the C string early and silently cut the value, so %00 is an error.
      if (c == 0) {
         if (errors) printfPQExpBuffer(errors, "forbidden value %%00 in percent-encoded value: \"%s\"", text);
         std::free(decoded);
         return nullptr;
      }
      *q++ = c;
      p += 3;
   }
   *q = 0;
   return decoded;
}

// Fills unset options from the service named in the options or, failing that, in PGSERVICE.
// Returns 0 when no service is asked for or its section was applied, otherwise a code of
// readServiceFile, or 3 when the service is defined nowhere. The option array must end with an
// entry whose keyword is null.
int applyServiceFile(PGconnOption* options, PQExpBuffer errors) {
   const char* service = nullptr;
   for (PGconnOption* option = options; option->keyword; ++option) {
      if (std::strcmp(option->keyword, "service") == 0) service = option->value;
   }
   if (!service) service = std::getenv("PGSERVICE");
   if (!service) return 0;
   ScopedPQExpBuffer scratch;
   // readServiceFile needs a buffer for its messages, so a scratch one stands in when the caller
   // passes none.
   PQExpBuffer report = errors ? errors : scratch.get();
   std::string first;
   // A file named by PGSERVICEFILE is not tested for existence, so a missing one ends in status 1.
   // The file in the home directory is optional and is tried only when the variable is not set.
   if (const char* variable = std::getenv("PGSERVICEFILE")) {
      first.assign(variable, std::min<size_t>(std::strlen(variable), 1023));
   } else {
      char home[1024];
      if (homeDirectory(home, sizeof(home)) && fileExists(std::string(home) + "/.pg_service.conf")) {
         first = std::string(home) + "/.pg_service.conf";
      }
   }
   bool found = false;
   if (!first.empty()) {
      int status = readServiceFile(first.c_str(), service, options, report, found);
      // A section found in the first file ends the search, so settings from the two files are not
      // mixed. An error there also stops before the system-wide file.
      if (status != 0 || found) return status;
   }
   const char* directory = std::getenv("PGSYSCONFDIR");
   std::string second = std::string(directory ? directory : "/etc") + "/pg_service.conf";
   if (!fileExists(second)) {
      printfPQExpBuffer(report, "The definition of service \"%s\" was not found.", service);
      return 3;
   }
   int status = readServiceFile(second.c_str(), service, options, report, found);
   if (status != 0) return status;
   if (!found) {
      printfPQExpBuffer(report, "The definition of service \"%s\" was not found.", service);
      return 3;
   }
   return 0;
}

// Tells whether a file with secrets may be used; what names its kind in the warnings. A file that
// cannot be examined gives false without a warning. Mode 0640 fails because the group read bit is
// set, while 0600 and 0400 pass.
bool secretFileIsPrivate(const char* path, const char* what) {
   struct stat status {};
   if (::stat(path, &status) != 0) return false;
   if (!S_ISREG(status.st_mode)) {
      std::fprintf(stderr, "WARNING: %s \"%s\" is not a plain file\n", what, path);
      return false;
   }
   if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO))) {
      std::fprintf(stderr,
         "WARNING: %s \"%s\" is ignored: it must belong to the current user and have permissions u=rw (0600) "
         "or less\n",
         what, path);
      return false;
   }
   return true;
}

// Finds the password in lines of the form host:port:database:user:password, where the first
// matching line wins. The caller frees the malloc result; null means no match, an unusable file or
// a missing database or user name. passfile itself must not be null.
char* lookupPasswordFile(const char* host, const char* port, const char* dbname, const char* user,
   const char* passfile) {
   if (!dbname || !*dbname || !user || !*user) return nullptr;
   // An empty host or port is looked up under its default, so a line for localhost:5432 also
   // serves a connection that names neither.
   std::string hostKey = host && *host ? host : "localhost";
   if (hostKey == "\\\\.\\pipe") hostKey = "localhost";
   std::string portKey = port && *port ? port : "5432";
   if (!fileExists(passfile) || !secretFileIsPrivate(passfile, "password file")) return nullptr;
   File file(std::fopen(passfile, "r"));
   if (!file) return nullptr;
   char line[320];
   const std::string keys[] = {hostKey, portKey, dbname, user};
   char* password = nullptr;
   while (!password && std::fgets(line, sizeof(line), file.get())) {
      size_t length = std::strlen(line);
      if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
      // The carriage return of a line ended by CR LF would otherwise become part of the password.
      if (length > 0 && line[length - 1] == '\r') line[--length] = 0;
      if (length == 0) continue;
      const char* p = line;
      bool matches = true;
      std::string field;
      // The keys stand in the order of the fields in the line. A field holding only "*" matches
      // any key, so "*:5432:*:joe:pw" fits every host and database on that port for joe.
      for (const std::string& key : keys) {
         if (!nextPasswordField(p, field) || (field != "*" && field != key)) {
            matches = false;
            break;
         }
      }
      // After four fields p stands at the password, which ends at the next unescaped colon or at
      // the end of the line.
      if (matches) {
         std::string value;
         while (*p && *p != ':') {
            if (*p == '\\' && p[1]) ++p;
            value.push_back(*p++);
         }
         password = static_cast<char*>(std::malloc(value.size() + 1));
         if (password) std::memcpy(password, value.c_str(), value.size() + 1);
         // The copy is wiped before the string releases its memory. explicit_bzero is used because
         // a compiler may drop a plain memset on memory that is not read again.
         explicit_bzero(value.data(), value.size());
      }
      // The buffer is wiped after a mismatch too, as the line may hold the password of another
      // account.
      explicit_bzero(line, sizeof(line));
   }
   return password;
}

// The user's home directory: $HOME, else the account's home.
bool homeDirectory(char* buffer, int size) {
   const char* home = std::getenv("HOME");
   std::string found;
   if (home && *home) {
      found = home;
   } else {
      passwd entry{};
      passwd* result = nullptr;
      char scratch[4096];
      // getpwuid_r also returns 0 when the user has no entry and then leaves result null, so both
      // must be tested. The strings of the entry lie in scratch, which is why the path is copied
      // before this block ends.
      if (::getpwuid_r(::geteuid(), &entry, scratch, sizeof(scratch), &result) != 0 || !result) return false;
      found = result->pw_dir;
   }
   // The terminator needs a place as well: a buffer of 1024 takes a path of 1023 characters. A
   // longer path fails instead of being cut.
   if (found.size() >= static_cast<size_t>(size)) return false;
   std::memcpy(buffer, found.c_str(), found.size() + 1);
   return true;
}

}
