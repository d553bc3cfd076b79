// The private PostgreSQL cluster: initdb and postgres run through setpriv, which drops root to the postgres
// user and sets the parent-death signal; every wait on them has a deadline. initdb runs once per build: each
// cluster starts from a copy of the data folder it made.
#include "PostgresCluster.hpp"

#include <boost/filesystem.hpp>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace server::test {

namespace {

using namespace std::chrono_literals;

// initdb, and the server's start and immediate shutdown, on a loaded machine.
constexpr auto patience = 120s;

std::string readAll(const std::string& path) {
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program through setpriv: as the postgres user when this process is root (initdb and postgres
// refuse root), with SIGQUIT (the server's immediate shutdown) when this thread ends.
pid_t spawnAsPostgres(const std::vector<std::string>& arguments, const std::string& logPath) {
   std::vector<std::string> all{SETPRIV_PROGRAM};
   if (::geteuid() == 0) all.insert(all.end(), {"--reuid=postgres", "--regid=postgres", "--init-groups"});
   all.insert(all.end(), {"--pdeathsig", "SIGQUIT", "--"});
   all.insert(all.end(), arguments.begin(), arguments.end());
   std::vector<char*> argv;
   for (auto& argument : all) argv.push_back(argument.data());
   argv.push_back(nullptr);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   posix_spawn_file_actions_adddup2(&actions, 1, 2);
   pid_t pid = -1;
   int error = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
   posix_spawn_file_actions_destroy(&actions);
   return error == 0 ? pid : -1;
}

// The exit status once the process ended, none at the deadline.
std::optional<int> waitForExit(pid_t pid, std::chrono::steady_clock::duration timeout) {
   auto deadline = std::chrono::steady_clock::now() + timeout;
   for (;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
   }
}

// A port no listener of this machine holds now.
int freePort() {
   int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in address{};
   address.sin_family = AF_INET;
   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t length = sizeof(address);
   int port = 0;
   if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
   if (fd >= 0) ::close(fd);
   return port;
}

// Hands the folder to the postgres user when this process is root; false when there is no such user.
bool ownedByPostgres(const std::string& folder) {
   if (::geteuid() != 0) return true;
   const passwd* user = ::getpwnam("postgres");
   return user && ::chown(folder.c_str(), user->pw_uid, user->pw_gid) == 0;
}

// An exclusive lock on a file, released when it goes out of scope.
class FileLock {
   public:
   explicit FileLock(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
   ~FileLock() {
      if (fd >= 0) ::close(fd);
   }
   FileLock(const FileLock&) = delete;
   FileLock& operator=(const FileLock&) = delete;
   // Whether the lock was taken before the deadline.
   bool take(std::chrono::steady_clock::duration timeout) {
      auto deadline = std::chrono::steady_clock::now() + timeout;
      while (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
         if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
         std::this_thread::sleep_for(20ms);
      }
      return fd >= 0;
   }

   private:
   int fd;
};

// The data folder made by initdb for every cluster of the build, made by the first test that needs it. The test
// processes of one build start side by side: a lock lets one of them run initdb while the others wait, and the
// folder is renamed into place only once complete.
std::optional<std::string> clusterTemplate(std::string& failure) {
   const boost::filesystem::path path = POSTGRES_TEMPLATE_FOLDER;
   if (boost::filesystem::exists(path / "PG_VERSION")) return path.string();
   boost::system::error_code error;
   boost::filesystem::create_directories(path.parent_path(), error);
   FileLock lock(path.string() + ".lock");
   // Another process may be running initdb; its own wait has the same deadline.
   if (!lock.take(2 * patience)) {
      failure = "cannot lock " + path.string() + ".lock";
      return std::nullopt;
   }
   if (boost::filesystem::exists(path / "PG_VERSION")) return path.string();
   std::string staging = path.string() + "-XXXXXX";
   if (!::mkdtemp(staging.data()) || !ownedByPostgres(staging)) {
      failure = "cannot make a folder for initdb beside " + path.string() +
                " (as root, the postgres user of the postgresql-15 package runs it)";
      return std::nullopt;
   }
   const std::string data = staging + "/data";
   // Byte-wise collation as nordad's, but character classes and case mapping of UTF-8 as nordad's too.
   pid_t initdb = spawnAsPostgres({POSTGRESQL_BIN "/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
                                     "--locale=C", "--lc-ctype=C.UTF-8", "--no-sync", "--no-instructions"},
      staging + "/initdb.log");
   std::optional<int> initialized = initdb > 0 ? waitForExit(initdb, patience) : std::nullopt;
   if (!initialized || *initialized != 0) {
      if (initdb > 0 && !initialized) ::kill(initdb, SIGKILL), waitForExit(initdb, patience);
      failure = "initdb failed:\n" + readAll(staging + "/initdb.log");
   } else {
      boost::filesystem::rename(data, path, error);
      if (error) failure = "cannot move the initialised cluster to " + path.string() + ": " + error.message();
   }
   boost::filesystem::remove_all(staging, error);
   if (!failure.empty()) return std::nullopt;
   return path.string();
}

}

PostgresCluster::PostgresCluster() {
   std::string pattern = (boost::filesystem::temp_directory_path() / "postgres-XXXXXX").string();
   if (!::mkdtemp(pattern.data())) {
      failureText = "cannot make a temporary folder";
      return;
   }
   folder = pattern;
   if (!start()) stop();
}

PostgresCluster::~PostgresCluster() { stop(); }

std::string PostgresCluster::connectionInfo(const std::string& database) const {
   return "host=" + folder + " port=" + std::to_string(portNumber) + " user=postgres dbname=" + database + " connect_timeout=30";
}

bool PostgresCluster::start() {
   if (!ownedByPostgres(folder)) {
      failureText = "there is no postgres user to run PostgreSQL as (the postgresql-15 package makes it)";
      return false;
   }
   std::optional<std::string> initialized = clusterTemplate(failureText);
   if (!initialized) return false;
   std::string data = folder + "/data";
   // Copied by the user the server runs as, who then owns the copy.
   pid_t copy = spawnAsPostgres({"/bin/cp", "-a", *initialized, data}, folder + "/copy.log");
   std::optional<int> copied = copy > 0 ? waitForExit(copy, patience) : std::nullopt;
   if (!copied || *copied != 0) {
      if (copy > 0 && !copied) ::kill(copy, SIGKILL), waitForExit(copy, patience);
      failureText = "cannot copy the initialised cluster " + *initialized + ":\n" + readAll(folder + "/copy.log");
      return false;
   }
   // Another process may take the free port before the server binds it: then another port is tried.
   for (int attempt = 0; attempt < 5; ++attempt) {
      portNumber = freePort();
      if (serve()) return true;
      if (server > 0 || readAll(folder + "/postgres.log").find("could not bind") == std::string::npos) return false;
   }
   return false;
}

bool PostgresCluster::serve() {
   std::string log = folder + "/postgres.log", data = folder + "/data";
   server = spawnAsPostgres({POSTGRESQL_BIN "/postgres", "-D", data, "-p", std::to_string(portNumber), "-k", folder,
                               "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off",
                               "-c", "full_page_writes=off", "-c", "max_connections=20", "-c", "TimeZone=UTC"},
      log);
   if (server <= 0) {
      failureText = "cannot start postgres";
      return false;
   }
   auto deadline = std::chrono::steady_clock::now() + patience;
   std::string info = connectionInfo() + " connect_timeout=5";
   // The exit is reaped once: a second wait on the same process finds no child.
   while (std::chrono::steady_clock::now() < deadline) {
      if (PQping(info.c_str()) == PQPING_OK) {
         failureText.clear();
         return true;
      }
      if (waitForExit(server, 0s)) {
         server = -1;
         failureText = "postgres did not start:\n" + readAll(log);
         return false;
      }
      std::this_thread::sleep_for(20ms);
   }
   failureText = "postgres did not accept connections in time:\n" + readAll(log);
   return false;
}

bool PostgresCluster::restart(std::chrono::milliseconds pause) {
   if (!ready()) return false;
   // The fast shutdown: clients are disconnected, the data stays.
   ::kill(server, SIGINT);
   if (!waitForExit(server, patience)) {
      ::kill(server, SIGKILL);
      waitForExit(server, patience);
   }
   server = -1;
   std::this_thread::sleep_for(pause);
   return serve();
}

void PostgresCluster::stop() {
   if (server > 0) {
      // The immediate shutdown: no checkpoint, since the cluster is thrown away.
      ::kill(server, SIGQUIT);
      if (!waitForExit(server, patience)) {
         ::kill(server, SIGKILL);
         waitForExit(server, patience);
      }
      server = -1;
   }
   if (!folder.empty()) {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(folder, ignored);
      folder.clear();
   }
}

}
