// The registry of the UDF languages, filled by the libraries that implement them.
#include "cts/infra/UDFLanguage.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <array>
#include <atomic>
#include <optional>

namespace norda {

namespace {

// Resolves a language name to a slot and the slot to the implementation installed there, with one
// error for an unknown name and another for an empty slot. A name's position here must equal its
// Id, since get indexes by position and install by Id: "norda_c" is at 2, as NordaC is.
constexpr std::array<std::string_view, UDFLanguage::languageCount> languageNames{"sql", "nordascript", "norda_c"};

// Slots start null and do not own their objects, so an installed language must outlive the
// references get hands out.
std::array<std::atomic<const UDFLanguage*>, UDFLanguage::languageCount> installed{};

std::optional<uint32_t> findLanguage(std::string_view name) {
   for (uint32_t index = 0; index < languageNames.size(); ++index)
      if (languageNames[index] == name) return index;
   return std::nullopt;
}

}

UDFLanguage::~UDFLanguage() = default;

UDFDefinition UDFLanguage::normalizeDefinition(Transaction&, const UDFFunctionInterface&, const std::vector<std::string>& body) const {
   return {body, {}};
}

const UDFLanguage& UDFLanguage::get(std::string_view name) {
   std::optional<uint32_t> index = findLanguage(name);
   if (!index)
      throw RuntimeException(makeSqlstate("42602"),
         LocalizedString("norda/cts/compiler/Compiler", "`{0}` is not a valid UDF language.", std::string(name)));
   // Pairs with the exchange in install: a thread that sees the pointer also sees the object as
   // built before it.
   const UDFLanguage* language = installed[*index].load(std::memory_order_acquire);
   if (!language)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("norda/cts/infra/UDFLanguage", "the UDF language '{0}' is not available in this program", std::string(name)));
   return *language;
}

const UDFLanguage* UDFLanguage::install(Id id, const UDFLanguage* language) noexcept {
   return installed[static_cast<uint32_t>(id)].exchange(language, std::memory_order_acq_rel);
}

}
