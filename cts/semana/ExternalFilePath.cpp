// The root and restriction of server files that statements name, and the check that applies them.
#include "cts/semana/ExternalFilePath.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/external/ExternalFormatSource.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

namespace norda {

namespace {

// Listed, and changed by SET GLOBAL (by a superuser alone, as every global setting), which the next statement's
// check reads: nothing keeps an earlier value.
constexpr SettingOptions pathSettingOptions(SettingOptions::Public | SettingOptions::Mutable);

}

Setting<std::string> externalFileRoot(pathSettingOptions, "external_file_root",
   "All relative paths of external files will be interpreted relative to this directory. If this setting is not used, the paths "
   "will be interpreted relative to the working directory. Files are restricted according to restrict_external_file_root / "
   "external_file_blacklist / external_file_whitelist if those settings are set.",
   "");
Setting<bool> restrictExternalFileRoot(pathSettingOptions, "restrict_external_file_root",
   "[Deprecated] Restrict external files to external_file_root. Only applies if external_file_whitelist and "
   "external_file_blacklist are not set",
   true);

namespace {

constexpr const char* modulePath = "norda/cts/semana/SemanticAnalysis";

// The entries of a directory list: separated by semicolons, empty ones skipped.
std::vector<std::string> listEntries(const std::string& text) {
   std::vector<std::string> entries;
   std::string::size_type start = 0;
   while (start <= text.size()) {
      std::string::size_type end = std::min(text.find(';', start), text.size());
      if (end > start) entries.push_back(text.substr(start, end - start));
      start = end + 1;
   }
   return entries;
}

// A list of absolute directories; "*" stands for every directory where allowed.
class DirectoryListInterpreter final : public SettingInterpreter<std::string> {
   public:
   explicit DirectoryListInterpreter(bool starAllowed) : starAllowed(starAllowed) {}

   SettingInterpretationResult<std::string> interpret(const char* text) const override {
      for (const std::string& entry : listEntries(text)) {
         if (entry == "*" && starAllowed) continue;
         if (!boost::filesystem::path(entry).is_absolute())
            return {LocalizedString(modulePath, "'{0}' is not an absolute directory", entry), false};
      }
      return std::string(text);
   }

   private:
   bool starAllowed;
};

}

Setting<std::string> externalFileWhitelist(pathSettingOptions, "external_file_whitelist",
   "Semicolon-separated list of directories from which external files may be accessed. An empty whitelist is interpreted to "
   "whitelist all directories that are not blacklisted.",
   "", std::make_unique<DirectoryListInterpreter>(true));
Setting<std::string> externalFileBlacklist(pathSettingOptions, "external_file_blacklist",
   "Semicolon-separated list of directories from which external files may NOT be accessed. The blacklist precedes the whitelist.",
   "", std::make_unique<DirectoryListInterpreter>(false));

namespace {

// The reason goes to the log alone, as a 42501 record naming the file; the client learns only that the path is refused.
[[noreturn]] void refuse(const boost::filesystem::path& path, LocalizedString reason) {
   {
      logging::Log log = RuntimeException::logEx(makeSqlstate("42501"), reason, nullptr);
      if (log.active) {
         log.writer().objectEntry("file");
         log.writer().stringValue(path.string());
      }
   }
   throw RuntimeException(makeSqlstate("58P01"),
      LocalizedString(modulePath, "The file {0} is inaccessible or the file path is not whitelisted.", toQuotedString(path.string())));
}

// The canonical form of the directory, its links and ".." resolved; a directory that does not
// exist or cannot be read refuses the path.
boost::filesystem::path canonicalDirectory(const boost::filesystem::path& directory, const boost::filesystem::path& base,
   const boost::filesystem::path& refused) {
   boost::system::error_code error;
   boost::filesystem::path canonical = boost::filesystem::canonical(directory, base, error);
   if (error) {
      const std::system_error failure(std::error_code(error.value(), std::system_category()), "canonical");
      RuntimeException::logEx(makeSqlstate("58P01"), LocalizedString(modulePath, "Unable to obtain canonical path for '{0}'", directory.string()), &failure);
      refuse(refused, LocalizedString(modulePath, "The specified file path does not resolve."));
   }
   return canonical;
}

// Whether the directory is the entry's or lies below it, component by component; an entry that
// does not resolve is taken as written, without its "." and ".." parts.
bool liesIn(const boost::filesystem::path& directory, const std::string& entry) {
   boost::system::error_code error;
   boost::filesystem::path resolved = boost::filesystem::weakly_canonical(entry, error);
   if (error) resolved = boost::filesystem::path(entry).lexically_normal();
   auto part = directory.begin();
   for (auto entryPart = resolved.begin(); entryPart != resolved.end(); ++entryPart, ++part) {
      // An entry ending in a separator has an empty or "." last part.
      if (std::next(entryPart) == resolved.end() && (entryPart->empty() || *entryPart == ".")) break;
      if (part == directory.end() || *part != *entryPart) return false;
   }
   return true;
}

}

std::string toQuotedString(const std::string& path) {
   std::string quoted = "\"";
   for (char c : path) {
      if (c == '"' || c == '&') quoted += '&';
      quoted += c;
   }
   return quoted + '"';
}

boost::filesystem::path checkExternalFilePath(const boost::filesystem::path& path) {
   boost::filesystem::path root(externalFileRoot.get());
   boost::filesystem::path absoluteRoot = boost::filesystem::absolute(root);
   boost::filesystem::path absolutePath = boost::filesystem::absolute(path, absoluteRoot);
   // The directory that holds the file is checked, so that a file yet to be written can be.
   auto directory = [&] { return canonicalDirectory(absolutePath.parent_path(), absoluteRoot, path); };
   if (externalFileWhitelist.isExplicitlySet() || externalFileBlacklist.isExplicitlySet()) {
      boost::filesystem::path checked = directory();
      for (const std::string& entry : listEntries(externalFileBlacklist.get()))
         if (liesIn(checked, entry)) refuse(path, LocalizedString(modulePath, "The specified file path is blacklisted."));
      std::vector<std::string> allowed = listEntries(externalFileWhitelist.get());
      bool admitted = allowed.empty();
      for (const std::string& entry : allowed) admitted = admitted || entry == "*" || liesIn(checked, entry);
      if (!admitted) refuse(path, LocalizedString(modulePath, "The specified file path is not whitelisted."));
   } else if (restrictExternalFileRoot.get() && !root.empty()) {
      boost::filesystem::path canonicalRoot = canonicalDirectory(root, boost::filesystem::current_path(), path);
      if (!liesIn(directory(), canonicalRoot.string())) refuse(path, LocalizedString(modulePath, "The specified file path is not under the `external_file_root`."));
   }
   return absolutePath;
}

boost::filesystem::path resolveExternalFilePath(const std::string& written) {
   boost::filesystem::path checked = checkExternalFilePath(boost::filesystem::path(written));
   return loadPath.isExplicitlySet() ? boost::filesystem::path(written) : checked;
}

}
