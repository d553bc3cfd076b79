// The C language of user-defined functions: the AS items, the trusted-path rule for the library, the
// symbol name spelt out of the signature, and the loading into a code object.
#include "cts/script/CUDFLanguage.hpp"

#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/script/PrecompiledUDFFunctionCode.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/SharedLibrary.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/filesystem/operations.hpp>

#include <system_error>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/cts/script/CUDFLanguage";

[[noreturn]] void fail(LocalizedString message) { throw RuntimeException(makeSqlstate("42P13"), std::move(message)); }

[[noreturn]] void failToLoad(const std::string& reason) {
   fail(LocalizedString(modulePath, "Failed to load the library: {0}", reason));
}

// The code of a type in the symbol name, "n" appended when a NULL can reach the function through it. A
// type's values reach the function in the form generated code holds them in: numeric as the integer of
// its scaled digits, date as days, time, timestamp and timestamptz as microseconds, interval and uuid
// as 16 bytes, strings and bytea as the 16-byte run-time string (a result as a norda::ScriptString).
// No code is the start of another one, and none starts with "t" or "_", which frame a table.
std::string typeCode(const Type& type, bool markNull) {
   std::string code;
   switch (type.getTag()) {
      case TypeTag::Void: return "v";
      case TypeTag::SmallInt: code = "i16"; break;
      case TypeTag::Integer: code = "i32"; break;
      case TypeTag::BigInt: code = "i64"; break;
      case TypeTag::Double: code = "f64"; break;
      case TypeTag::Bool: code = "b"; break;
      case TypeTag::Numeric: code = "dec"; break;
      case TypeTag::Date: code = "date"; break;
      case TypeTag::Time: code = "hms"; break;
      case TypeTag::Timestamp: code = "ldt"; break;
      case TypeTag::TimestampTZ: code = "zdt"; break;
      case TypeTag::Interval: code = "iv"; break;
      case TypeTag::UUID: code = "uuid"; break;
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: code = "s"; break;
      case TypeTag::Bytea: code = "x"; break;
      default: fail(LocalizedString(modulePath, "Unsupported argument type"));
   }
   if (markNull && type.isNullable()) code += 'n';
   return code;
}

std::string tableCode(const std::vector<UDFParameterEntry>& columns) {
   std::string code = "t";
   for (const UDFParameterEntry& column : columns) code += typeCode(column.type, true);
   return code + "_";
}

// Made absolute against the working directory, "." and ".." removed by text, then every link
// resolved: the file must exist.
boost::filesystem::path canonicalFile(const boost::filesystem::path& path) {
   boost::system::error_code error;
   boost::filesystem::path absolute = boost::filesystem::absolute(path, boost::filesystem::current_path()).lexically_normal();
   boost::filesystem::path resolved = boost::filesystem::canonical(absolute, error);
   if (error) throw std::system_error(error.value(), std::generic_category(), "realpath(\"" + absolute.string() + "\")");
   return resolved;
}

// Whether every component of directory leads path.
bool liesWithin(const boost::filesystem::path& path, const boost::filesystem::path& directory) {
   if (path.string().size() < directory.string().size()) return false;
   auto inner = path.begin();
   for (auto outer = directory.begin(); outer != directory.end(); ++outer, ++inner)
      if (inner == path.end() || *inner != *outer) return false;
   return true;
}

}

UDFDefinition CUDFLanguage::normalizeDefinition(Transaction&, const UDFFunctionInterface& interface,
   const std::vector<std::string>& body) const {
   UDFDefinition definition;
   if (body.size() == 1)
      definition.body = {body[0], interface.functionName};
   else if (body.size() == 2)
      definition.body = body;
   else
      fail(LocalizedString(modulePath, "incorrect number of AS items"));
   return definition;
}

std::unique_ptr<UDFFunctionCode> CUDFLanguage::compile(Transaction&, const UDFFunctionInterface& interface,
   const std::vector<std::string>& body) const {
   if (body.size() != 2)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "The UDF compiler encountered an invalid function body."));
   // The types are checked before anything is loaded.
   const std::string symbol = cfunction::symbolName(interface, body[1]);
   auto code = std::make_unique<PrecompiledUDFFunctionCode>();
   SharedLibrary library;
   try {
      library = SharedLibrary::load(cfunction::resolveLibrary(cfunction::extensionsDirectory(), body[0]));
   } catch (const std::system_error& error) {
      failToLoad(error.what());
   }
   const void* entry = nullptr;
   try {
      entry = library.getSymbol(symbol.c_str());
   } catch (const std::system_error& error) {
      fail(LocalizedString(modulePath, "Retrieving symbol \"{0}\" for UDF function \"{1}\" failed: {2}", symbol, body[1], std::string(error.what())));
   }
   code->setLibrary(std::move(library), entry);
   return code;
}

namespace cfunction {

std::string symbolName(const UDFFunctionInterface& interface, const std::string& base) {
   std::string name = "nordaext_" + base + "_";
   const UDFParameter& result = interface.resultType;
   name += result.entries.empty() ? typeCode(result.type, true) : tableCode(result.entries);
   for (const UDFParameter& argument : interface.arguments)
      name += argument.entries.empty() ? typeCode(argument.type, !interface.strict) : tableCode(argument.entries);
   return name;
}

boost::filesystem::path resolveLibrary(const boost::filesystem::path& extensions, const std::string& item) {
   boost::filesystem::path candidate;
   try {
      // The item is joined as text, so that an absolute item stays below the directory too.
      candidate = canonicalFile(boost::filesystem::path(extensions.string() + "/" + item + SharedLibrary::extension));
   } catch (const std::system_error& error) {
      failToLoad(error.what());
   }
   if (!liesWithin(candidate, extensions)) {
      RuntimeException error(makeSqlstate("42P13"), LocalizedString(modulePath, "Refusing to load library from untrusted path"));
      error.hint = LocalizedString(modulePath, "All extension libraries must be installed to {0}", "\"" + extensions.string() + "\"");
      throw error;
   }
   return candidate;
}

boost::filesystem::path extensionsDirectory() {
   try {
      return canonicalFile(osdep::executablePath().parent_path()) / "extensions";
   } catch (const std::system_error& error) {
      failToLoad(error.what());
   }
}

}

}
