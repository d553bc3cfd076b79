// The transport (TCP sockets, and Unix-domain sockets for local pipes) and the small platform
// services of the protocol client.
#include "postgres/libpq/Internal.hpp"

#include "infra/net/NamedPipe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

namespace norda::pq {

// Wraps a socket descriptor in a heap object and gathers the address, locale, random and string
// helpers that go with it. A transport is created, connected, used and then closed, which also
// frees it; the calls that take one answer a null pointer with a failure result instead of
// dereferencing it. For local sockets the path itself travels as the service name:
// pqLocalSocketPath builds it within the length pg_resolve_address accepts, and pg_address_to_text
// hands it back as the service. An address list must be released by pg_free_address_list with the
// family it was resolved for, because local lists are allocated here and the others by
// getaddrinfo.
pqTransport* pqTransportCreate(int family, int type, int protocol) {
   // The descriptor is close-on-exec from birth, so a concurrent fork and exec cannot inherit it.
   // The caller's protocol is dropped for pipeFamily.
   int handle = ::socket(family, type | SOCK_CLOEXEC, family == pipeFamily ? 0 : protocol);
   if (handle < 0) return nullptr;
   auto* transport = new (std::nothrow) pqTransport{family, handle};
   if (!transport) {
      ::close(handle);
      errno = ENOMEM;
   }
   return transport;
}

int pqTransportConnect(pqTransport* transport, const sockaddr* address, socklen_t length) {
   if (!transport) {
      errno = EINVAL;
      return -1;
   }
   return ::connect(transport->handle, address, length);
}

ssize_t pqTransportRecv(pqTransport* transport, void* buffer, size_t length, int flags) {
   if (!transport) {
      errno = EINVAL;
      return -1;
   }
   return ::recv(transport->handle, buffer, length, flags);
}

ssize_t pqTransportSend(pqTransport* transport, const void* data, size_t length, int flags) {
   if (!transport) {
      errno = EINVAL;
      return -1;
   }
   // A peer that went away reports EPIPE instead of ending the process with SIGPIPE.
   return ::send(transport->handle, data, length, flags | MSG_NOSIGNAL);
}

int pqTransportClose(pqTransport* transport) {
   if (!transport) {
      errno = EINVAL;
      return -1;
   }
   // The object is freed even when close fails, so the caller must not retry with the same
   // pointer; the result is only for reporting.
   int result = ::close(transport->handle);
   delete transport;
   return result;
}

bool pqTransportSetNonBlocking(pqTransport* transport) {
   if (!transport) return false;
   // The current flags are read first so that adding O_NONBLOCK leaves the others as they were.
   int flags = ::fcntl(transport->handle, F_GETFL);
   return flags >= 0 && ::fcntl(transport->handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

const char* pqSocketErrorText(int code, char* buffer, size_t size) {
   if (code == 0) {
      pqStrlcpy(buffer, "No error", size);
      return buffer;
   }
   char text[256];
   // The GNU strerror_r may return a static string and leave the local array untouched, so only
   // the returned pointer is printed.
   const char* message = ::strerror_r(code, text, sizeof(text));
   std::snprintf(buffer, size, "%s (%d)", message, code);
   return buffer;
}

const char* pqAddrInfoErrorText(int code) {
   // EAI_SYSTEM says the real cause is in errno, so this must run before another call can
   // overwrite it.
   return code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code);
}

const char* pqFormatNetAddress(int family, const void* address, int prefixBits, char* buffer, size_t size) {
   // The numbers 23 and 3 are treated as IPv6 and 2 as IPv4, whatever the platform's own constants
   // are; any other value passes through and has to match one of those constants below.
   int systemFamily = family == 23 || family == 3 ? AF_INET6 : family == 2 ? AF_INET : family;
   if ((systemFamily == AF_INET && prefixBits > 32) || (systemFamily == AF_INET6 && prefixBits > 128)) {
      errno = EINVAL;
      return nullptr;
   }
   if (systemFamily != AF_INET && systemFamily != AF_INET6) {
      errno = EAFNOSUPPORT;
      return nullptr;
   }
   // The 8 extra bytes leave room for the longest accepted suffix, "/128".
   char text[INET6_ADDRSTRLEN + 8];
   if (!::inet_ntop(systemFamily, address, text, sizeof(text))) return nullptr;
   size_t length = std::strlen(text);
   bool fullPrefix = prefixBits == -1 || (systemFamily == AF_INET ? prefixBits == 32 : prefixBits == 128);
   if (!fullPrefix) std::snprintf(text + length, sizeof(text) - length, "/%u", unsigned(prefixBits));
   if (std::strlen(text) >= size) {
      errno = EMSGSIZE;
      return nullptr;
   }
   std::memcpy(buffer, text, std::strlen(text) + 1);
   return buffer;
}

namespace {

// Rows with fewer than 7 names are padded with null pointers by aggregate initialization, so a
// search must skip nulls.
struct CodesetNames {
   const char* encoding;
   const char* names[7];
};

// First match wins; compared without regard to letter case.
constexpr CodesetNames codesets[] = {
   {"EUC_JP", {"EUC-JP", "eucJP", "IBM-eucJP", "sdeckanji", "CP20932"}},
   {"EUC_CN", {"EUC-CN", "eucCN", "IBM-eucCN", "GB2312", "dechanzi", "CP20936"}},
   {"EUC_KR", {"EUC-KR", "eucKR", "IBM-eucKR", "deckorean", "5601", "CP51949"}},
   {"EUC_TW", {"EUC-TW", "eucTW", "IBM-eucTW", "cns11643"}},
   {"UTF8", {"UTF-8", "utf8", "CP65001"}},
   {"LATIN1", {"ISO-8859-1", "ISO8859-1", "iso88591", "CP28591"}},
   {"LATIN2", {"ISO-8859-2", "ISO8859-2", "iso88592", "CP28592"}},
   {"LATIN3", {"ISO-8859-3", "ISO8859-3", "iso88593", "CP28593"}},
   {"LATIN4", {"ISO-8859-4", "ISO8859-4", "iso88594", "CP28594"}},
   {"LATIN5", {"ISO-8859-9", "ISO8859-9", "iso88599", "CP28599"}},
   {"LATIN6", {"ISO-8859-10", "ISO8859-10", "iso885910"}},
   {"LATIN7", {"ISO-8859-13", "ISO8859-13", "iso885913"}},
   {"LATIN8", {"ISO-8859-14", "ISO8859-14", "iso885914"}},
   {"LATIN9", {"ISO-8859-15", "ISO8859-15", "iso885915", "CP28605"}},
   {"LATIN10", {"ISO-8859-16", "ISO8859-16", "iso885916"}},
   {"KOI8R", {"KOI8-R", "CP20866"}},
   {"KOI8U", {"KOI8-U", "CP21866"}},
   {"WIN866", {"CP866"}},
   {"WIN874", {"CP874"}},
   {"WIN1250", {"CP1250"}},
   {"WIN1251", {"CP1251", "ansi-1251"}},
   {"WIN1252", {"CP1252"}},
   {"WIN1253", {"CP1253"}},
   {"WIN1254", {"CP1254"}},
   {"WIN1255", {"CP1255"}},
   {"WIN1256", {"CP1256"}},
   {"WIN1257", {"CP1257"}},
   {"WIN1258", {"CP1258"}},
   {"ISO_8859_5", {"ISO-8859-5", "ISO8859-5", "iso88595", "CP28595"}},
   {"ISO_8859_6", {"ISO-8859-6", "ISO8859-6", "iso88596", "CP28596"}},
   {"ISO_8859_7", {"ISO-8859-7", "ISO8859-7", "iso88597", "CP28597"}},
   {"ISO_8859_8", {"ISO-8859-8", "ISO8859-8", "iso88598", "CP28598"}},
   {"SJIS", {"SJIS", "PCK", "CP932", "SHIFT_JIS"}},
   {"BIG5", {"BIG5", "BIG5HKSCS", "Big5-HKSCS", "CP950"}},
   {"GBK", {"GBK", "CP936"}},
   {"UHC", {"UHC", "CP949"}},
   {"JOHAB", {"JOHAB", "CP1361"}},
   {"GB18030", {"GB18030", "CP54936"}},
   {"SHIFT_JIS_2004", {"SJIS_2004"}},
   {"SQL_ASCII", {"US-ASCII", "ANSI_X3.4-1968"}},
};

bool isPlainLocale(const char* name) { return pqStrCaseCmp(name, "C") == 0 || pqStrCaseCmp(name, "POSIX") == 0; }

}

// Reads the code set through a locale object of its own: the process locale is never switched.
int pqEncodingFromLocale(const char* localeName, bool writeMessage) {
   const char* codeset = nullptr;
   locale_t locale = nullptr;
   if (localeName) {
      if (isPlainLocale(localeName)) return 0;
      // An unknown locale name returns -1 here, before the message below, even if writeMessage is
      // set.
      locale = ::newlocale(LC_CTYPE_MASK, localeName, nullptr);
      if (!locale) return -1;
      codeset = ::nl_langinfo_l(CODESET, locale);
   } else {
      // The C and POSIX locales report the ASCII code set, which maps to SQL_ASCII below.
      codeset = ::nl_langinfo(CODESET);
   }
   int encoding = -1;
   if (codeset) {
      for (const auto& row : codesets) {
         for (const char* candidate : row.names) {
            // A match ends the outer search only when pg_char_to_encoding knows the name; on a
            // negative answer the later rows are still tried.
            if (candidate && pqStrCaseCmp(candidate, codeset) == 0) {
               encoding = pg_char_to_encoding(row.encoding);
               break;
            }
         }
         if (encoding >= 0) break;
      }
   }
   if (encoding < 0 && writeMessage) {
      std::fprintf(stderr, "could not determine encoding for locale \"%s\": codeset is \"%s\"\n",
         localeName ? localeName : "", codeset ? codeset : "");
   }
   // Freed last because the codeset string may belong to this locale object and the message above
   // still prints it.
   if (locale) ::freelocale(locale);
   return encoding;
}

bool pqStrongRandom(void* buffer, size_t length) {
   // Gives the generator up to 8 chances to become seeded and stops early if polling fails. The
   // outcome rests on RAND_bytes alone, so a false result means the buffer must not be used.
   for (int i = 0; i < 8 && RAND_status() != 1; ++i) {
      if (RAND_poll() != 1) break;
   }
   return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) == 1;
}

// Compares lower-cased bytes and returns their difference: "B" against "a" gives 98 - 97 = 1.
// ASCII letters are folded by hand and so do not depend on the locale; bytes above 127 follow the
// process locale. The unsigned casts matter because isupper and tolower are undefined for negative
// values other than EOF.
int pqStrCaseCmp(const char* a, const char* b) {
   for (;; ++a, ++b) {
      auto ca = static_cast<unsigned char>(*a);
      auto cb = static_cast<unsigned char>(*b);
      if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
      else if (ca > 127 && std::isupper(ca)) ca = static_cast<unsigned char>(std::tolower(ca));
      if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
      else if (cb > 127 && std::isupper(cb)) cb = static_cast<unsigned char>(std::tolower(cb));
      if (ca != cb) return ca - cb;
      if (ca == 0) return 0;
   }
}

// Returns the full source length, so a result of size or more tells the caller that the text was
// cut. "hello" into 4 bytes stores "hel" and returns 5; a size of 0 writes nothing.
size_t pqStrlcpy(char* destination, const char* source, size_t size) {
   size_t length = std::strlen(source);
   if (size > 0) {
      size_t copied = length < size - 1 ? length : size - 1;
      std::memcpy(destination, source, copied);
      destination[copied] = 0;
   }
   return length;
}

bool pqLocalSocketPath(const char* path, const char* port, std::string& socketPath, std::string& error) {
   static constexpr std::string_view pipePrefix = "\\\\.\\pipe";
   // A null or empty path selects the pipe prefix, and so the pipe branch with an empty name.
   std::string text = path && *path ? path : std::string(pipePrefix);
   if (text.compare(0, pipePrefix.size(), pipePrefix) == 0) {
      // The same rule by which nordad names the socket of a pipe; "\\.\pipe" alone names none.
      std::string name = text.size() > pipePrefix.size() + 1 && text[pipePrefix.size()] == '\\'
         ? text.substr(pipePrefix.size() + 1)
         : std::string();
      try {
         socketPath = norda::namedPipeSocketPath(name);
      } catch (const std::system_error& e) {
         error = e.what();
         return false;
      }
   } else {
      struct stat status {};
      // A directory gets a file name made from the port: "/tmp" without a port becomes
      // "/tmp/.s.PGSQL.5432". Anything else, including a path that does not exist yet, is taken as
      // the socket itself.
      if (::stat(text.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
         socketPath = text + "/.s.PGSQL." + (port && *port ? port : "5432");
      } else {
         socketPath = text;
      }
   }
   // Applies to both branches. socketPath is already overwritten when this fails, so the caller
   // must go by the return value.
   if (socketPath.size() > maxPipePath) {
      error = "The socket path \"" + socketPath + "\" is too long.";
      return false;
   }
   return true;
}

int pg_resolve_address(const char* host, const char* service, const addrinfo* hints, addrinfo** list) {
   *list = nullptr;
   // Only pipeFamily is resolved here; other families go to getaddrinfo, where an empty host
   // counts as none. The pipe branch ignores host and needs a non-null service holding the socket
   // path.
   if (hints->ai_family != pipeFamily) {
      return ::getaddrinfo(host && *host ? host : nullptr, service, hints, list);
   }
   size_t length = std::strlen(service);
   // This bound has to come before the copy below, which writes length + 1 bytes into the fixed
   // sun_path array.
   if (length > maxPipePath) return EAI_FAIL;
   // calloc leaves ai_next null, which ends the one-entry list for callers that walk it.
   auto* entry = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo)));
   auto* address = static_cast<sockaddr_un*>(std::calloc(1, sizeof(sockaddr_un)));
   if (!entry || !address) {
      std::free(entry);
      std::free(address);
      return EAI_MEMORY;
   }
   address->sun_family = AF_UNIX;
   std::memcpy(address->sun_path, service, length + 1);
   entry->ai_family = pipeFamily;
   entry->ai_socktype = hints->ai_socktype ? hints->ai_socktype : SOCK_STREAM;
   entry->ai_protocol = hints->ai_protocol;
   entry->ai_addrlen = sizeof(sockaddr_un);
   entry->ai_addr = reinterpret_cast<sockaddr*>(address);
   *list = entry;
   return 0;
}

void pg_free_address_list(int family, addrinfo* list) {
   if (!list) return;
   // Entries built here hold two separate calloc blocks, which freeaddrinfo must not be given.
   if (family == pipeFamily) {
      while (list) {
         addrinfo* next = list->ai_next;
         std::free(list->ai_addr);
         std::free(list);
         list = next;
      }
      return;
   }
   ::freeaddrinfo(list);
}

int pg_address_to_text(const sockaddr* address, socklen_t length, char* host, size_t hostSize, char* service,
   size_t serviceSize, int flags) {
   int result;
   if (address->sa_family == pipeFamily) {
      const char* path = reinterpret_cast<const sockaddr_un*>(address)->sun_path;
      if (!host && !service) {
         result = EAI_FAIL;
      } else {
         result = 0;
         // Both sizes are checked before either buffer is written, so a failure never leaves one
         // half filled in. "[local]" has 7 characters and needs a hostSize of at least 8.
         if (host && std::strlen("[local]") >= hostSize) result = EAI_MEMORY;
         if (service && std::strlen(path) >= serviceSize) result = EAI_MEMORY;
         if (result == 0) {
            if (host) pqStrlcpy(host, "[local]", hostSize);
            if (service) pqStrlcpy(service, path, serviceSize);
         }
      }
   } else {
      result = ::getnameinfo(address, length, host, static_cast<socklen_t>(hostSize), service,
         static_cast<socklen_t>(serviceSize), flags);
   }
   if (result != 0) {
      if (host && hostSize) pqStrlcpy(host, "???", hostSize);
      if (service && serviceSize) pqStrlcpy(service, "???", serviceSize);
   }
   return result;
}

}
