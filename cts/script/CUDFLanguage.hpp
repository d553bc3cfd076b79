// The C language of user-defined functions: a function bound to an exported function of a shared
// library installed in the "extensions" directory beside the server program. Loading native code is
// for superusers' temporary functions only (the language is unsafe); the library must lie inside that
// directory once every link is resolved.
#pragma once

#include "cts/infra/UDFLanguage.hpp"

#include <boost/filesystem/path.hpp>

#include <string>

namespace norda {

class CUDFLanguage final : public UDFLanguage {
   public:
   // The two AS items, library and symbol base; one item takes the function's name as the base.
   // 42P13 "incorrect number of AS items" for any other count.
   UDFDefinition normalizeDefinition(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   // Loads the library and resolves the symbol named after the function's signature.
   std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   bool isSafe() const override { return false; }
};

namespace cfunction {

// "nordaext_" base "_" and the type codes of the result and the arguments; 42P13 "Unsupported argument
// type" when a type has no code.
std::string symbolName(const UDFFunctionInterface& interface, const std::string& base);
// The canonical path of the library file item names, which must lie in the canonical directory
// extensions: 42P13 "Refusing to load library from untrusted path" when it does not, "Failed to load
// the library: {0}" when it cannot be found.
boost::filesystem::path resolveLibrary(const boost::filesystem::path& extensions, const std::string& item);
// The canonical "extensions" directory beside the running program (which need not exist).
boost::filesystem::path extensionsDirectory();

}

}
