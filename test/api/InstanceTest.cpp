// Started instances: the handshake, the registry, secrets kept off the command line, the stop paths.
#include "InstanceSupport.hpp"

#include "api/ConnectionKeywords.hpp"
#include "api/Instances.hpp"
#include "postgres/libpq/Libpq.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace nordaapi::test;
using namespace std::chrono_literals;

// Starts real server processes through the C interface and observes them from outside: endpoint,
// command line, environment, exit code and the error records of starts and stops that fail. A
// typical test puts an Instance on the stack, fills it with create() and leaves the closing to its
// destructor. A test that shuts the server down itself copies the process id first and clears the
// handle afterwards, because processEndsWithin still needs the id then. The limit below is an
// upper bound for slow machines; the waits that use it end as soon as the awaited event happens.
constexpr auto patience = 120s;

// Owns the handle that norda_instance_create stores through the field's address. A failed ASSERT
// returns from the test at once, and the destructor still closes the server. After
// norda_instance_shutdown the tests set the field to null, so that the same instance is not closed
// a second time.
struct Instance {
   norda_instance_t* handle = nullptr;
   ~Instance() {
      if (handle) norda_instance_close(handle);
   }
   // Reads through the handle, so it may be called only while the handle is set.
   pid_t pid() const { return handle->process->processId(); }
};

// Takes over the parameters and destroys them whether or not the start succeeds, so callers can
// pass instanceParameters(...) inline and must not use the pointer again. The 0 leaves the
// telemetry opt-in off; the test that turns it on calls norda_instance_create itself.
Record create(Instance& instance, norda_parameters_t* parameters) {
   Record error(norda_instance_create(NORDAD_DIRECTORY, 0, parameters, &instance.handle));
   norda_parameters_destroy(parameters);
   return error;
}

TEST(InstanceTest, PipeInstanceRegistersEndpointAndStopsOnShutdown) {
   Instance instance;
   Record error = create(instance, instanceParameters());
   ASSERT_EQ(error, nullptr) << describe(error.get());
   std::string endpoint = norda_instance_get_endpoint_descriptor(instance.handle);
   // rfind from position 0 can match only at the start, so the result 0 means that the endpoint
   // has this prefix.
   EXPECT_EQ(endpoint.rfind("krv.pipe://./pipe/", 0), 0u) << endpoint;
   EXPECT_TRUE(nordaapi::isEndpointOfStartedInstance(endpoint));
   // The registry knows the endpoint but holds no password for a pipe; the TCP tests below expect
   // one.
   EXPECT_FALSE(nordaapi::passwordOfStartedInstance(endpoint));
   // 77 is a marker: while the server runs, the call returns false and must leave the output value
   // untouched.
   int32_t code = 77;
   EXPECT_FALSE(norda_instance_get_exit_code(instance.handle, &code));
   EXPECT_EQ(code, 77);
   pid_t pid = instance.pid();
   std::string commandLine = procText(pid, "cmdline");
   // On Linux other users can normally read a process's command line but not its environment, so
   // the token may appear only in the latter.
   EXPECT_EQ(commandLine.find("NORDA_CALLBACK_TOKEN"), std::string::npos);
   EXPECT_NE(procText(pid, "environ").find("NORDA_CALLBACK_TOKEN="), std::string::npos);
   // The time limit is passed in milliseconds: 120 s becomes 120000, well within int32_t.
   Record stopped(norda_instance_shutdown(instance.handle, static_cast<int32_t>(std::chrono::milliseconds(patience).count())));
   instance.handle = nullptr;
   EXPECT_EQ(stopped, nullptr) << describe(stopped.get());
   // Shutdown also takes the endpoint out of the registry.
   EXPECT_FALSE(nordaapi::isEndpointOfStartedInstance(endpoint));
   EXPECT_TRUE(processEndsWithin(pid, 10s));
}

TEST(InstanceTest, TcpInstanceGetsPasswordOnlyThroughEnvironment) {
   Instance instance;
   // The option replaces the default pipe by a TCP port, and with it comes a generated password
   // that the registry keeps under the endpoint.
   Record error = create(instance, instanceParameters({{"use_tcp_port", "auto"}}));
   ASSERT_EQ(error, nullptr) << describe(error.get());
   std::string endpoint = norda_instance_get_endpoint_descriptor(instance.handle);
   EXPECT_EQ(endpoint.rfind("krv.tcp://", 0), 0u) << endpoint;
   auto password = nordaapi::passwordOfStartedInstance(endpoint);
   // Must be an ASSERT, as the value is dereferenced in the checks that follow.
   ASSERT_TRUE(password);
   std::string commandLine = procText(instance.pid(), "cmdline");
   EXPECT_EQ(commandLine.find(*password), std::string::npos);
   // The server must not have been started with its password check turned off either.
   EXPECT_EQ(commandLine.find("--no-password"), std::string::npos) << commandLine;
   // Name and value are searched as one text, so the variable must carry the very password that
   // the registry returns.
   EXPECT_NE(procText(instance.pid(), "environ").find("NORDA_INITIAL_USER_PASSWORD=" + *password), std::string::npos);
}

TEST(InstanceTest, TcpInstanceAdmitsOnlyItsGeneratedPassword) {
   Instance instance;
   Record error = create(instance, instanceParameters({{"use_tcp_port", "auto"}}));
   ASSERT_EQ(error, nullptr) << describe(error.get());
   norda_parameters_t* parameters = nullptr;
   // The temporary Record frees an error after the comparison; on success it holds null.
   ASSERT_EQ(Record(norda_create_connection_parameters(instance.handle, &parameters)), nullptr);
   norda_connection_t* connection = nullptr;
   // The first connect uses the generated parameters unchanged. The second differs in the password
   // alone, so its refusal can be put down to the password.
   Record connected(norda_connect(parameters, &connection, NORDA_CREATE_NONE));
   EXPECT_EQ(connected, nullptr) << describe(connected.get());
   norda_disconnect(connection);
   // Another local user knows the port but not the password.
   ASSERT_EQ(Record(norda_parameters_set(parameters, "password", "guess")), nullptr);
   // Cleared so that the null check below shows that the refused call stored no connection,
   // instead of seeing the closed one.
   connection = nullptr;
   Record refused(norda_connect(parameters, &connection, NORDA_CREATE_NONE));
   ASSERT_NE(refused, nullptr);
   // The cast leads from the C handle to the C++ error object, which carries the sqlstate.
   EXPECT_EQ(static_cast<nordaapi::Error*>(refused.get())->sqlstate(), "42501") << describe(refused.get());
   EXPECT_EQ(connection, nullptr);
   norda_parameters_destroy(parameters);
}

// The value of the first "--config=" argument of a command line (spaces for NUL bytes).
std::string configArgument(const std::string& commandLine) {
   // procText turns the NUL between arguments into a space, so the leading space makes the match
   // begin at an argument.
   size_t at = commandLine.find(" --config=");
   if (at == std::string::npos) return {};
   at += std::strlen(" --config=");
   // From "nordad --config=/t/a --x" this cuts "/t/a". If no space follows, find returns npos and
   // the length runs past the end, which substr limits to the rest of the text.
   return commandLine.substr(at, commandLine.find(' ', at) - at);
}

// Creates an encrypted database on a plain instance. The library's own sessions may not use
// encryption options, so the statement goes through the protocol client without them.
std::string createEncryptedDatabase(const std::string& path, const std::string& key) {
   // Declared first and therefore destroyed last, after the result and the connection that depend
   // on the server. The function returns an empty text on success and the failure's text
   // otherwise. The server is closed on return, before the caller opens the new database with
   // another one.
   Instance instance;
   Record error = create(instance, instanceParameters());
   if (error) return describe(error.get());
   norda_parameters_t* parameters = nullptr;
   error.reset(norda_create_connection_parameters(instance.handle, &parameters));
   if (error) return describe(error.get());
   // Holds its own copies of the strings, so the parameters can be destroyed before the connection
   // is made.
   std::vector<std::pair<std::string, std::string>> plain;
   nordaapi::ConnectionKeywords all = nordaapi::toConnectionKeywords(parameters->parameters);
   for (const auto& pair : all.pairs())
      if (pair.first != "options") plain.push_back(pair);
   norda_parameters_destroy(parameters);
   // Has to stay alive during the connect call, which reads the two arrays it provides.
   nordaapi::ConnectionKeywords keywords(std::move(plain));
   // The final 0 tells libpq to take a database name literally and not to expand it as a
   // connection string.
   std::unique_ptr<norda::pq::PGconnection, void (*)(norda::pq::PGconnection*)> connection(
      norda::pq::PQconnectdbParams(keywords.keywords(), keywords.values(), 0), norda::pq::PQfinish);
   // The text is copied into the returned string before PQfinish frees the connection that owns
   // it.
   if (norda::pq::PQstatus(connection.get()) != norda::pq::ConnOk) return norda::pq::PQerrorMessage(connection.get());
   std::string statement = "CREATE DATABASE \"" + path + "\" WITH encryption_method = aes_256_gcm encryption_key = '" + key + "'";
   std::unique_ptr<norda::pq::PGresult, void (*)(norda::pq::PGresult*)> result(
      norda::pq::PQexec(connection.get(), statement.c_str()), norda::pq::PQclear);
   // CREATE DATABASE returns no rows, so success is the command status and not the one for tuples.
   if (norda::pq::PQresultStatus(result.get()) != norda::pq::PGRES_COMMAND_OK) return norda::pq::PQresultErrorMessage(result.get());
   return {};
}

TEST(InstanceTest, EncryptionKeyReachesServerOnlyThroughPrivateFile) {
   const char* temporary = std::getenv("TMPDIR");
   std::string database = std::string(temporary ? temporary : "/tmp") + "/instance-encrypted.norda";
   const char* key = "plain:6b3379206f6e6c7920696e2061206669";
   // Comparing with the empty text makes a failure print the reason that the function returned.
   ASSERT_EQ(createEncryptedDatabase(database, key), "");
   {
      // The server opens the encrypted main database with the key it read from the file.
      Instance instance;
      Record error = create(instance, instanceParameters({{"database", database.c_str()}, {"encryption_key", key}}));
      ASSERT_EQ(error, nullptr) << describe(error.get());
      std::string commandLine = procText(instance.pid(), "cmdline");
      EXPECT_EQ(commandLine.find(key), std::string::npos) << commandLine;
      // Not even the option's name may show up, which rules out a key passed in some changed form
      // under that name.
      EXPECT_EQ(commandLine.find("encryption"), std::string::npos) << commandLine;
      EXPECT_EQ(procText(instance.pid(), "environ").find(key), std::string::npos);
      std::string secretFile = configArgument(commandLine);
      // An empty path would let the two existence checks below pass without testing anything.
      ASSERT_FALSE(secretFile.empty()) << commandLine;
      // Read by the server before it called back, then removed with its folder.
      EXPECT_FALSE(std::filesystem::exists(secretFile));
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(secretFile).parent_path()));
   }
   // Another key does not open it, nor none: the key that did came through the file.
   for (const char* other : {"other", ""}) {
      Instance instance;
      // The empty entry stands for no encryption_key parameter at all, not for a key of length
      // zero.
      Record refused = create(instance, other[0] ? instanceParameters({{"database", database.c_str()}, {"encryption_key", other}})
                                                 : instanceParameters({{"database", database.c_str()}}));
      EXPECT_NE(refused, nullptr) << other;
      EXPECT_EQ(instance.handle, nullptr);
   }
   // Each server above was closed at the end of its scope, so none is left using the file.
   std::filesystem::remove(database);
}

TEST(InstanceTest, ShutdownWithZeroTerminatesAtOnce) {
   Instance instance;
   Record error = create(instance, instanceParameters());
   ASSERT_EQ(error, nullptr) << describe(error.get());
   pid_t pid = instance.pid();
   // With a limit of 0 immediate termination is what was asked for, so no error comes back. The 1
   // ms limit in ShutdownThatRunsOutOfTimeTerminates ends the process too, but reports a timeout.
   Record stopped(norda_instance_shutdown(instance.handle, 0));
   instance.handle = nullptr;
   EXPECT_EQ(stopped, nullptr) << describe(stopped.get());
   EXPECT_TRUE(processEndsWithin(pid, 10s));
}

TEST(InstanceTest, TelemetryOptInReachesServerAsEmptyOption) {
   Instance instance;
   // The log goes to the temporary folder, not into the directory the test runs in.
   norda_parameters_t* parameters = instanceParameters();
   Record error(norda_instance_create(NORDAD_DIRECTORY, 1, parameters, &instance.handle));
   norda_parameters_destroy(parameters);
   ASSERT_EQ(error, nullptr) << describe(error.get());
   // The space after the equals sign is the NUL that ends the argument, which shows that the value
   // is empty.
   EXPECT_NE(procText(instance.pid(), "cmdline").find(" --telemetry-opt-in= "), std::string::npos);
}

TEST(InstanceTest, ShutdownThatRunsOutOfTimeTerminates) {
   Instance instance;
   Record error = create(instance, instanceParameters());
   ASSERT_EQ(error, nullptr) << describe(error.get());
   pid_t pid = instance.pid();
   // The server never stops within a millisecond of being asked.
   Record stopped(norda_instance_shutdown(instance.handle, 1));
   instance.handle = nullptr;
   ASSERT_NE(stopped, nullptr);
   auto* record = static_cast<nordaapi::Error*>(stopped.get());
   EXPECT_EQ(record->sqlstate(), "HYT00");
   // Only the beginning is compared, up to and including the line break; whatever follows in the
   // message is left open.
   EXPECT_EQ(record->message().rfind(
                "The Norda process took longer than 1 milliseconds to shut down, and was terminated forcefully.\n", 0),
      0u);
   EXPECT_TRUE(processEndsWithin(pid, 10s));
}

TEST(InstanceTest, ExitCodeOfServerThatWasKilled) {
   Instance instance;
   Record error = create(instance, instanceParameters());
   ASSERT_EQ(error, nullptr) << describe(error.get());
   // The handle stays open, so the destructor later closes an instance whose process is already
   // dead.
   ASSERT_EQ(::kill(instance.pid(), SIGKILL), 0);
   // Starts at a value that differs from the expected one, so a loop that runs into its deadline
   // makes the last check fail.
   int32_t code = 0;
   auto deadline = std::chrono::steady_clock::now() + patience;
   // The signal takes effect some time after kill returns, so the exit code is polled until the
   // call reports one.
   while (!norda_instance_get_exit_code(instance.handle, &code) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   // Follows the shell convention for death by signal: 128 + 9 = 137.
   EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(InstanceTest, UncapturedOutputIsSaidInStartupFailure) {
   Instance instance;
   // The unknown option makes the server fail at startup, and the second option turns off the
   // capture of its output.
   Record error = create(instance, instanceParameters({{"no_such_option", "1"}, {"capture_output_streams", "false"}}));
   ASSERT_NE(error, nullptr);
   // The outer record says only that the start failed; the detail about the child process is in
   // its cause.
   const nordaapi::Error* cause = static_cast<nordaapi::Error*>(error.get())->cause();
   ASSERT_NE(cause, nullptr);
   const std::string& message = cause->message();
   std::string ending = "Child process' output was not captured.";
   EXPECT_EQ(message.substr(message.size() - ending.size()), ending) << message;
}

TEST(InstanceTest, BadOptionReportsExitDuringStartupWithOutput) {
   Instance instance;
   Record error = create(instance, instanceParameters({{"no_such_option", "1"}}));
   ASSERT_NE(error, nullptr);
   auto* record = static_cast<nordaapi::Error*>(error.get());
   EXPECT_EQ(record->sqlstate(), "58000");
   EXPECT_EQ(record->message(), "Failed to start a new Norda instance.");
   EXPECT_EQ(record->contextId(), 0x86a93465u);
   ASSERT_NE(record->cause(), nullptr);
   EXPECT_EQ(record->cause()->contextId(), 0x13cead20u);
   // The parameter no_such_option with the value 1 appears as an argument, with hyphens in place
   // of the underscores.
   EXPECT_NE(record->cause()->message().find("--no-such-option=1"), std::string::npos) << record->cause()->message();
   // A failed start leaves the handle null, so the destructor has nothing to close.
   EXPECT_EQ(instance.handle, nullptr);
}

TEST(InstanceTest, MissingExecutableAndBadDescriptorFailBeforeSpawning) {
   Instance instance;
   // Null parameters are accepted here; the failure comes from the directory, to which "/nordad"
   // is appended to form the path in the message.
   Record missing(norda_instance_create("/nonexistent-directory", 0, nullptr, &instance.handle));
   ASSERT_NE(missing, nullptr);
   auto* cause = static_cast<nordaapi::Error*>(missing.get())->cause();
   ASSERT_NE(cause, nullptr);
   EXPECT_EQ(cause->sqlstate(), "58P01");
   EXPECT_EQ(cause->message(), "The Norda executable \"/nonexistent-directory/nordad\" does not exist.");
   // The same Instance can be used again because the first failure stored no handle in it.
   Record bad = create(instance, instanceParameters({{"callback_connection", "krv.tcp://nohost"}}));
   ASSERT_NE(bad, nullptr);
   cause = static_cast<nordaapi::Error*>(bad.get())->cause();
   ASSERT_NE(cause, nullptr);
   EXPECT_EQ(cause->sqlstate(), "22023");
   EXPECT_EQ(cause->contextId(), 0xa27dd27eu);
   EXPECT_EQ(instance.handle, nullptr);
}

TEST(InstanceTest, ConnectionParametersNameTheInstance) {
   norda_parameters_t* plain = nullptr;
   // Without an instance the call still succeeds and gives the defaults, but no endpoint.
   ASSERT_EQ(norda_create_connection_parameters(nullptr, &plain), nullptr);
   EXPECT_FALSE(plain->parameters.contains("endpoint"));
   EXPECT_EQ(plain->parameters.get("result_format_code"), "NordaBinary");
   norda_parameters_destroy(plain);
   Instance instance;
   Record error = create(instance, instanceParameters());
   ASSERT_EQ(error, nullptr) << describe(error.get());
   norda_parameters_t* named = nullptr;
   ASSERT_EQ(norda_create_connection_parameters(instance.handle, &named), nullptr);
   EXPECT_EQ(named->parameters.get("endpoint"), norda_instance_get_endpoint_descriptor(instance.handle));
   norda_parameters_destroy(named);
}

// Run in a child process by the next test: starts an instance, reports the server's process id on
// the descriptor named by the variable and ends without closing anything.
TEST(InstanceHolder, StartAndExitWithoutClosing) {
   const char* target = std::getenv("NORDA_TEST_REPORT_FD");
   // An ordinary run of the whole test program has no such variable and skips this test.
   if (!target) GTEST_SKIP() << "runs only as the child of InstanceTest.ServerEndsWithItsProcess";
   Instance instance;
   Record error = create(instance, instanceParameters());
   // 0 reports a failed start; the parent rejects it with its check for an id above zero.
   pid_t pid = error ? 0 : instance.pid();
   ssize_t written = ::write(std::atoi(target), &pid, sizeof(pid));
   // _Exit runs no destructors and no exit handlers, so the Instance is not closed and the server
   // has to notice by itself that its starter is gone.
   std::_Exit(written == sizeof(pid) ? 0 : 1);
}

TEST(InstanceTest, ServerEndsWithItsProcess) {
   int ends[2];
   ASSERT_EQ(::pipe(ends), 0);
   // All strings are built before the fork, so the child need not allocate memory between fork and
   // exec. putenv keeps a pointer to this buffer instead of copying it.
   std::string variable = "NORDA_TEST_REPORT_FD=" + std::to_string(ends[1]);
   // The child runs this same test program again, with the filter choosing the one holder test.
   std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
   std::string filter = "--gtest_filter=InstanceHolder.StartAndExitWithoutClosing";
   pid_t child = ::fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      ::close(ends[0]);
      ::putenv(variable.data());
      ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
   }
   ::close(ends[1]);
   // The parent has closed its own write end above, so it does not itself keep the read from
   // seeing end of file if the child dies without reporting.
   pid_t server = 0;
   ssize_t got = ::read(ends[0], &server, sizeof(server));
   ::close(ends[0]);
   int status = 0;
   // Waiting comes before the checks on the report, so the child is reaped even when they fail.
   ASSERT_EQ(::waitpid(child, &status, 0), child);
   ASSERT_EQ(got, static_cast<ssize_t>(sizeof(server)));
   ASSERT_GT(server, 0);
   EXPECT_TRUE(processEndsWithin(server, patience));
}

}
