// The root and restriction of server files that statements name, and the check that applies them.
#include "cts/semana/ExternalFilePath.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/filesystem/operations.hpp>

#include <string_view>

namespace norda {

Setting<std::string> externalFileRoot(SettingOptions(0), "external_file_root",
   "All relative paths of external files will be interpreted relative to this directory. If this setting is not used, the paths "
   "will be interpreted relative to the working directory. Files are restricted according to restrict_external_file_root / "
   "external_file_blacklist / external_file_whitelist if those settings are set.",
   "");
Setting<bool> restrictExternalFileRoot(SettingOptions(0), "restrict_external_file_root",
   "[Deprecated] Restrict external files to external_file_root. Only applies if external_file_whitelist and "
   "external_file_blacklist are not set",
   true);

namespace {

constexpr const char* modulePath = "norda/cts/semana/SemanticAnalysis";

[[noreturn]] void refuse(const boost::filesystem::path& path, const char* reason) {
   logging::Log log(logging::Level::error, "external-file-refused");
   if (log.active) {
      log.writer().objectEntry("error");
      log.writer().stringValue(std::string_view(reason));
      log.writer().objectEntry("file");
      log.writer().stringValue(path.string());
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
      logging::Log log(logging::Level::error, "external-file-refused");
      if (log.active) {
         log.writer().objectEntry("error");
         log.writer().stringValue("Unable to obtain canonical path for '" + directory.string() + "': " + error.message());
      }
      refuse(refused, "The specified file path does not resolve.");
   }
   return canonical;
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
   if (restrictExternalFileRoot.get() && !root.empty()) {
      boost::filesystem::path canonicalRoot = canonicalDirectory(root, boost::filesystem::current_path(), path);
      boost::filesystem::path parent = boost::filesystem::absolute(path, absoluteRoot).parent_path();
      boost::filesystem::path directory = canonicalDirectory(parent, absoluteRoot, path);
      // Component by component: every part of the root begins the directory.
      auto rootPart = canonicalRoot.begin(), part = directory.begin();
      for (; rootPart != canonicalRoot.end() && part != directory.end() && *rootPart == *part; ++rootPart, ++part) {}
      if (rootPart != canonicalRoot.end()) refuse(path, "The specified file path is not under the `external_file_root`.");
   }
   return boost::filesystem::absolute(path, absoluteRoot);
}

}
