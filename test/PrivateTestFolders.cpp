// Gives every test program folders of its own: temporary files and pipe sockets never land in the shared ones.
//
// Before the tests run, TMPDIR and XDG_RUNTIME_DIR point into one folder named after the process; it is removed
// with everything in it when the program ends. A run that was killed cannot clean up, so each program first removes
// the folders of such runs: those whose process no longer exists.
#include <boost/filesystem.hpp>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

namespace fs = boost::filesystem;

const std::string folderPrefix = "norda-test-";

bool processExists(const std::string& pid) {
   if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return true;
   return ::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH;
}

void removeFoldersOfEndedRuns(const fs::path& parent) {
   boost::system::error_code error;
   for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
      std::string name = entry->path().filename().string();
      if (name.compare(0, folderPrefix.size(), folderPrefix) != 0) continue;
      if (processExists(name.substr(folderPrefix.size()))) continue;
      boost::system::error_code ignored;
      fs::remove_all(entry->path(), ignored);
   }
}

class PrivateTestFolders {
   public:
   PrivateTestFolders() : owner(::getpid()) {
      fs::path parent = fs::temp_directory_path();
      removeFoldersOfEndedRuns(parent);
      root = parent / (folderPrefix + std::to_string(owner));
      boost::system::error_code ignored;
      fs::remove_all(root, ignored);
      fs::create_directories(root / "tmp");
      fs::create_directories(root / "run");
      // A runtime folder is the user's alone.
      fs::permissions(root / "run", fs::owner_all);
      ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
   }
   ~PrivateTestFolders() {
      // A forked child that exits runs this too; only the program that made the folder removes it.
      if (::getpid() != owner) return;
      boost::system::error_code ignored;
      fs::remove_all(root, ignored);
   }
   PrivateTestFolders(const PrivateTestFolders&) = delete;
   PrivateTestFolders& operator=(const PrivateTestFolders&) = delete;

   private:
   pid_t owner;
   fs::path root;
};

const PrivateTestFolders folders;

}
