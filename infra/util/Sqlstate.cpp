// Rendering of packed SQL states, the "sqlstate" error category and the mapping of system errors to states.
#include "infra/util/Sqlstate.hpp"

#include <cerrno>
#include <optional>

namespace norda {

// Converts between SQL states, their text and system errors. A packed state is a base-36 number
// whose five digits are filled in from the right, so 37 gives 00011. The error category uses the
// same rendering for its messages, and error codes are turned back into states by way of their
// category.
std::string toString(Sqlstate state) {
   auto value = static_cast<uint32_t>(state);
   std::string text(5, '0');
   for (unsigned i = 5; i-- > 0;) {
      unsigned digit = value % 36;
      value /= 36;
      text[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
   }
   return text;
}

}

namespace norda::internal {

const char* sqlstate_error_category::name() const noexcept { return "sqlstate"; }

std::string sqlstate_error_category::message(int value) const {
   return toString(static_cast<Sqlstate>(static_cast<uint32_t>(value)));
}

// Error categories compare by address, so the check in toSqlstate relies on this single instance.
const std::error_category& sqlstate_category() noexcept {
   static const sqlstate_error_category category;
   return category;
}

namespace {

// An empty result leaves the choice of state to the caller's fallback.
std::optional<Sqlstate> mapErrno(int value) {
   switch (value) {
      case EPERM:
      case EACCES:
      case EROFS: return makeSqlstate("42501");
      case ENOENT: return makeSqlstate("58P01");
      case EIO:
      case ENOTTY: return makeSqlstate("58030");
      case ENXIO:
      case ENODEV: return makeSqlstate("42704");
      case ENOMEM: return makeSqlstate("53200");
      case EEXIST: return makeSqlstate("58P02");
      case ENFILE:
      case EMFILE:
      case EMLINK:
      case ELOOP:
      case ENOBUFS:
      case ENOSR: return makeSqlstate("53000");
      case EFBIG: return makeSqlstate("54000");
      case ENOSPC: return makeSqlstate("53100");
      case EPIPE:
      case ECONNRESET:
      case EHOSTUNREACH:
      case ENETDOWN:
      case ENETRESET:
      case ENETUNREACH: return makeSqlstate("08006");
      case EDEADLK:
      case ENOLCK: return makeSqlstate("55P03");
      case ENAMETOOLONG: return makeSqlstate("42602");
      case EOVERFLOW: return makeSqlstate("54S01");
      case EPROTO: return makeSqlstate("08P01");
      case ETIME:
      case ETIMEDOUT: return makeSqlstate("HYT00");
      case ETXTBSY:
      case EWOULDBLOCK: return makeSqlstate("55006");
      default: return std::nullopt;
   }
}

}

Sqlstate toSqlstate(const std::error_code& code, Sqlstate fallback) noexcept {
   // The default condition turns system error numbers with a POSIX equivalent into the generic
   // category, which the errno table handles.
   std::error_condition condition = code.default_error_condition();
   // Zero means no error whatever the category, so it is tested first and the fallback is not
   // used.
   if (condition.value() == 0) return Sqlstate{};
   if (condition.category() == sqlstate_category()) return static_cast<Sqlstate>(static_cast<uint32_t>(condition.value()));
   if (condition.category() == std::generic_category()) return mapErrno(condition.value()).value_or(fallback);
   return fallback;
}

}
