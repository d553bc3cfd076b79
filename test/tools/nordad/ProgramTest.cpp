// Tests of the nordad program as a child process: informational options, start-up checks, offline commands, exit codes.
#include "ProgramRunner.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Starts nordad with real arguments, environment and input, and judges it from outside: by exit
// code, by what it prints, by its log records and by the files it leaves. Runs that should end by
// themselves go through runNordad, mostly by way of Program::run, while tests that send signals or
// watch a waiting process hold a ServerProcess. What connects the runs of one test is its scratch
// directory, which is working directory, log directory and place of the databases at once. Log
// checks therefore see the records of earlier runs in the same test too, and a file made by one
// run is input for the next.
const std::string versionText = "Norda version main.0.1.0.0.r00000000\nMaximum supported database version 1\n";
// What a successful configure leaves on standard output when there is no warning or prompt. Tests
// can compare the whole output with it because runNordad drops the "LogFile: " lines.
const std::string versionLine = "nordad server version 0.1.0 build version main.0.1.0.0.r00000000\n";

// GoogleTest builds a new fixture for each test, so no test sees the files of another. The child
// runs inside the scratch directory, which is why a relative argument such as main.db and
// file("main.db") mean the same file.
class Program : public testing::Test {
   protected:
   // Runs with the log in the scratch directory, so that nothing is written elsewhere.
   ProgramResult run(std::vector<std::string> arguments, const std::string& input = "",
      const EnvironmentChanges& changes = {}) {
      // The list is a copy, so the caller's vector stays as it was. For example,
      // run({"configure"}) starts nordad with --log-dir=<directory> and then configure.
      arguments.insert(arguments.begin(), "--log-dir=" + directory.path.string());
      return runNordad(directory, arguments, input, changes);
   }
   boost::filesystem::path file(const char* name) const { return directory.path / name; }

   ScratchDirectory directory;
};

TEST_F(Program, WithoutArgumentsTheCommandIsMissing) {
   // Calls runNordad directly, since run would add --log-dir and the argument list would no longer
   // be empty.
   auto result = runNordad(directory, {});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_EQ(result.err, std::string("Too few arguments. Try ") + NORDAD_PROGRAM + " --help\n");
   EXPECT_EQ(result.out, "");
}

TEST_F(Program, VersionStopsTheParse) {
   // The second list puts an unknown option behind --version. It has to give the same output and
   // no error, which shows that nothing after --version is looked at.
   for (auto arguments : std::vector<std::vector<std::string>>{{"--version"}, {"--version", "--bogus"}}) {
      auto result = runNordad(directory, arguments);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.out, versionText);
      EXPECT_EQ(result.err, "");
   }
   EXPECT_TRUE(logText(directory.path).empty());
}

TEST_F(Program, LicenseBeginsWithTheVersion) {
   auto result = runNordad(directory, {"--license"});
   EXPECT_EQ(result.exitCode, 0);
   // versionText already ends its last line, so the added newline demands an empty line between
   // the version and the license texts.
   EXPECT_TRUE(result.out.starts_with(versionText + "\n")) << result.out;
   EXPECT_NE(result.out.find("Boost library:\n"), std::string::npos);
}

// Every library the program links has its heading: Boost, OpenSSL (libssl, libcrypto), libzstd, liblz4, libz, the
// header-only concurrent queue, the C++ runtime and the C library.
TEST_F(Program, LicenseListsEveryLinkedLibrary) {
   auto result = runNordad(directory, {"--license"});
   EXPECT_EQ(result.exitCode, 0);
   // The newlines on both sides make a heading count only when it fills a whole line. The name of
   // a library inside some license text does not satisfy the check.
   for (const char* heading : {"\nBoost library:\n", "\nOpenSSL library:\n", "\nZstandard library:\n", "\nLZ4 library:\n",
           "\nzlib library:\n", "\nconcurrentqueue library:\n", "\nGNU C++ runtime libraries (libstdc++, libgcc_s):\n",
           "\nGNU C library:\n"})
      EXPECT_NE(result.out.find(heading), std::string::npos) << heading;
}

TEST_F(Program, CapabilitiesPrintTheTable) {
   auto result = runNordad(directory, {"--capabilities"});
   EXPECT_EQ(result.exitCode, 0);
   // The table is compared as a whole, so a new capability, another column width or a different
   // line wrap has to be entered here as well. Rows with two empty columns continue the
   // description above them.
   EXPECT_EQ(result.out,
      "NAME                                      | VERSION | DESCRIPTION\n"
      "compressed_block_with_deleted_tuples      | 1       | Whether compressed blocks can hold deleted tuples.\n"
      "non_zero_checksum_seed                    | 1       | Whether to use the new CRC seed to avoid a zero checksum for an\n"
      "                                          |         | all-zero input.\n"
      "sort_datablock_dictionary_using_collation | 1       | Whether to sort string dictionaries in DataBlocks using their\n"
      "                                          |         | collation instead of binary format.\n");
}

TEST_F(Program, SettingsListThePublicOnesWithTheirDefaults) {
   // The thread count comes before --settings on purpose of order: even then the table has to show
   // the default of 100% and not the 3 given here.
   auto result = runNordad(directory, {"--network-threads=3", "--settings"});
   EXPECT_EQ(result.exitCode, 0);
   EXPECT_TRUE(result.out.starts_with("NAME "));
   // The leading newline ties a shown name to the start of a row. The hidden names below are
   // searched without it, so that even a mention inside a description would fail.
   for (const char* shown : {"\nnetwork_threads ", "\ncrash_dump_path ", "\nopen_files_ulimit "})
      EXPECT_NE(result.out.find(shown), std::string::npos) << shown;
   for (const char* hidden : {"norda_debug_defaults", "dump_core_files", "telemetry_enable"})
      EXPECT_EQ(result.out.find(hidden), std::string::npos) << hidden;
   // Settings are applied only after the parse.
   EXPECT_NE(result.out.find("| 100%"), std::string::npos);
}

TEST_F(Program, HelpListsTheVisibleOptionsInOrder) {
   auto result = runNordad(directory, {"--help", "--bogus"});
   EXPECT_EQ(result.exitCode, 0);
   EXPECT_NE(result.out.find(std::string("Usage: ") + NORDAD_PROGRAM +
                " [options] [configure|run|scram-sha256-hash|validate]\n"),
      std::string::npos)
      << result.out;
   std::vector<std::string> rows = {"--<setting>=<value>", "--callback-connection <value>", "--capabilities",
      "--config", "-d <value>, --database <value>", "--encryption-key <value>", "-h, --help",
      "--init [fail|ignore|open|overwrite]", "--init-user <value>", "--license", "--listen-connection <value>",
      "--log-dir <value>", "--read-only", "--settings", "--ssl-certificate <value>", "--ssl-key <value>",
      "--strict-settings-mode", "--version", "--whitelist <value>"};
   // Each search starts behind the row found before it, so the list above fixes the order of the
   // options as well as their presence. Two spaces in front of the text keep it to places where a
   // column begins.
   size_t position = 0;
   for (auto& row : rows) {
      size_t found = result.out.find("  " + row, position);
      // This has to stop the test. Going on with npos would wrap the next position around: npos
      // plus the 9 characters of "--version" is 8, and the search would start near the top again.
      ASSERT_NE(found, std::string::npos) << row;
      position = found + row.size();
   }
   // These options stay out of the help text although the program takes them: the tests below use
   // --port and --no-password.
   for (const char* hidden : {"--port", "--no-password", "--callback-port", "--telemetry-opt-in"})
      EXPECT_EQ(result.out.find(hidden), std::string::npos) << hidden;
   EXPECT_NE(result.out.find("(default: krv.tcp://localhost:7483)"), std::string::npos);
}

TEST_F(Program, FailedOptionCheckEndsWithItsMessage) {
   auto result = run({"--no-password", "run", "--port", "1", "--listen-connection", "krv.tcp://localhost:1"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_EQ(result.err,
      "--listen-connection and --port cannot both be specified. Use --listen-connection for all connections.\n");
   // The warning for --no-password is printed before the options are checked against each other.
   // The exact comparison also shows that the start-up got no further than that, as no version
   // line follows.
   EXPECT_EQ(result.out, "--no-password option is specified: this is a security risk\n");
}

TEST_F(Program, PortBeyond16BitsIsRefused) {
   // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, a usable port. The message has to
   // quote the number as it was given.
   auto result = run({"--no-password", "run", "--port", "70000"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_EQ(result.err, "--port must be a port number from 0 to 65535, not 70000\n");
   EXPECT_EQ(logText(directory.path).find("\"server-ready\""), std::string::npos);
}

// PEM files of a fresh P-256 key and of a self-signed certificate for CN=localhost over another fresh key.
void writeCertificateWithForeignKey(const boost::filesystem::path& keyFile, const boost::filesystem::path& certificateFile) {
   // The owner key goes into the certificate and signs it, while the foreign key is the one
   // written to the key file. Both are valid on their own and only fail to match. The deleters
   // release the OpenSSL objects also when an assertion leaves the function early.
   std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owner(EVP_EC_gen("P-256"), EVP_PKEY_free), foreign(EVP_EC_gen("P-256"),
      EVP_PKEY_free);
   std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
   ASSERT_TRUE(owner && foreign && certificate);
   // X.509 counts versions from zero, so 2 stands for version 3.
   X509_set_version(certificate.get(), 2);
   ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
   // The certificate is valid from 60 seconds ago until 3600 seconds from now, so its dates give
   // no reason to refuse it.
   X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
   X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
   X509_set_pubkey(certificate.get(), owner.get());
   X509_NAME* name = X509_get_subject_name(certificate.get());
   X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
   // The same name as subject and issuer, together with the signature by the owner's own key,
   // makes the certificate self-signed.
   X509_set_issuer_name(certificate.get(), name);
   // Signing comes last because the signature covers the fields set above. X509_sign returns the
   // length of the signature, hence the comparison with 0, while the PEM writers below return 1 on
   // success.
   ASSERT_NE(X509_sign(certificate.get(), owner.get(), EVP_sha256()), 0);
   // An assertion in here only leaves the lambda, but it is recorded as a fatal failure that the
   // caller of the whole function can see. The BIO is freed when the lambda returns, so the file
   // is complete and closed before nordad reads it.
   auto write = [](const boost::filesystem::path& path, auto&& writer) {
      std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "w"), BIO_free);
      ASSERT_TRUE(file);
      ASSERT_EQ(writer(file.get()), 1);
   };
   write(keyFile, [&](BIO* file) { return PEM_write_bio_PrivateKey(file, foreign.get(), nullptr, nullptr, 0, nullptr, nullptr); });
   write(certificateFile, [&](BIO* file) { return PEM_write_bio_X509(file, certificate.get()); });
}

// A key that does not belong to the certificate would fail every handshake later: the start-up refuses it.
TEST_F(Program, AKeyOfAnotherCertificateIsRefusedAtStartUp) {
   // A fatal failure in a helper returns from the helper alone. The wrapper passes it on and ends
   // this test, which would otherwise start nordad with missing files.
   ASSERT_NO_FATAL_FAILURE(writeCertificateWithForeignKey(file("server.key"), file("server.crt")));
   auto result = run({"--no-password", "--ssl-key", file("server.key").string(), "--ssl-certificate",
      file("server.crt").string(), "--listen-connection", "krv.tcp://127.0.0.1:auto", "run"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_NE(result.err.find("The SSL key `" + file("server.key").string() + "` does not belong to the certificate `" +
                file("server.crt").string() + "`."),
      std::string::npos)
      << result.err;
   EXPECT_EQ(logText(directory.path).find("\"server-ready\""), std::string::npos);
}

TEST_F(Program, NoInitPasswordWarnsOfTheRisk) {
   auto result = run({"--no-init-password", "configure"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   // The whole output is compared, which fixes the order: the warning comes before the version
   // line. The same risk also has to leave a record in the log.
   EXPECT_EQ(result.out, "--no-init-password option is specified: this is a security risk\n" + versionLine);
   EXPECT_NE(logText(directory.path).find("\"security-risk\""), std::string::npos);
}

// Debug defaults drop the password and overwrite the main database: only whoever starts the
// program may ask for them, never a configuration file or the environment.
TEST_F(Program, DebugDefaultsOnlyFromTheCommandLine) {
   const std::string refusal = "Setting 'norda_debug_defaults' can only be given on the command line.";
   writeFile(file("server.yaml"), "norda_debug_defaults: " + directory.path.string() + "\n");
   // Outside strict mode the refusal is only a message on standard error. The program goes on
   // without the setting and still exits with 0.
   auto fromFile = run({"--config=" + file("server.yaml").string(), "configure"});
   EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
   EXPECT_NE(fromFile.err.find(refusal), std::string::npos) << fromFile.err;
   EXPECT_EQ(fromFile.out, versionLine);
   auto fromEnvironment = run({"--read-settings-from-env", "configure"}, "",
      {{"NORDA_DEBUG_DEFAULTS", directory.path.string()}});
   EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
   EXPECT_NE(fromEnvironment.err.find(refusal), std::string::npos) << fromEnvironment.err;
   EXPECT_EQ(fromEnvironment.out, versionLine);
   // Same configuration file as in the first run; strict mode alone turns the refusal into exit
   // code 1.
   auto strict = run({"--strict-settings-mode", "--config=" + file("server.yaml").string(), "configure"});
   EXPECT_EQ(strict.exitCode, 1);
   EXPECT_NE(strict.err.find(refusal), std::string::npos) << strict.err;
   // None of the three refused runs may have acted on the setting, and a debug main database would
   // be the trace of it.
   EXPECT_FALSE(boost::filesystem::exists(file("debug_main_db.norda")));

   // The counterpart to the refusals: given on the command line, the setting takes effect. The
   // exit code is left open here, only the announcement and the absence of the refusal count.
   auto fromCommandLine = run({"--norda-debug-defaults=:cwd", "--init", "open", "--database=x.db", "configure"});
   EXPECT_TRUE(fromCommandLine.out.starts_with("norda_debug_defaults is specified: ")) << fromCommandLine.out;
   EXPECT_EQ(fromCommandLine.err.find(refusal), std::string::npos) << fromCommandLine.err;
}

// A node whose PostgreSQL cluster state cannot be reached does not serve: it keeps trying to
// connect (logging each failure) and a stop signal ends the start-up.
TEST_F(Program, AnUnreachablePostgresClusterStateKeepsTheNodeFromServing) {
   // The test relies on port 1 of the loopback address having no listener, so that the attempts to
   // reach the cluster state fail. ServerProcess is used because this nordad does not end by
   // itself.
   ServerProcess server(directory,
      {"--log-dir=" + directory.path.string(), R"(--cluster-config={"cluster_state_directory": {"type": "postgres",
      "external_address": "127.0.0.1", "resource_pool": "pool", "postgres_host": "127.0.0.1", "postgres_port": 1,
      "postgres_user": "u", "postgres_password": "pw", "postgres_database": "d", "postgres_timeout": "1s"},
      "connection_router": {"type": "single_instance"}, "load_publish_interval": "10s"})",
         "run", "--listen-connection", "krv.tcp://127.0.0.1:auto", "--no-password"});
   ASSERT_TRUE(server.started());
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while (logText(directory.path).find("\"cluster-connect-warning\"") == std::string::npos &&
          std::chrono::steady_clock::now() < deadline && server.running())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   // The loop above also ends at its deadline, so the record is looked for once more. Without it
   // the signal would test nothing, hence the fatal check.
   ASSERT_NE(logText(directory.path).find("\"cluster-connect-warning\""), std::string::npos) << readFile(file("stderr.txt"));
   server.signal(SIGTERM);
   // An exit code of 1 means that nordad ended by itself. Had SIGTERM killed it, poll would report
   // 128 + 15 = 143, and a time-out would leave an empty optional, which is unequal to 1.
   EXPECT_EQ(server.waitForExit(std::chrono::seconds(120)), 1);
   std::string log = logText(directory.path);
   EXPECT_EQ(log.find("\"server-ready\""), std::string::npos);
   // The password is part of the --cluster-config text. It is searched with its quotes because two
   // bare letters could turn up in any word of the log.
   EXPECT_EQ(log.find("\"pw\""), std::string::npos) << log;
}

// One bad value, given as arguments, as a configuration file or as both. The name becomes the
// suffix of the generated test, so it may hold only letters, digits and underscores and has to be
// unique in the list.
struct BadValueCase {
   const char* name;
   std::vector<std::string> arguments;
   // Written to config.json when not empty.
   const char* configuration;
   const char* message;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of the
// struct. Without it a failure would print the bytes of the object instead of a readable name.
void PrintTo(const BadValueCase& value, std::ostream* out) { *out << value.name; }

class BadSettingText : public Program, public testing::WithParamInterface<BadValueCase> {};

// Texts no interpreter can take in are setting errors, never a crash or a value cut short.
TEST_P(BadSettingText, IsASettingError) {
   std::vector<std::string> arguments = GetParam().arguments;
   // Looks at the first character, so the pointer must not be null; a case without a file gives an
   // empty string.
   if (*GetParam().configuration) {
      writeFile(file("config.json"), GetParam().configuration);
      arguments.push_back("--config=" + file("config.json").string());
   }
   arguments.push_back("configure");
   auto result = run(arguments);
   // A crash would show up as 128 plus the signal number, for example 139 for SIGSEGV, and so
   // cannot be taken for a refusal.
   EXPECT_EQ(result.exitCode, 1) << result.err;
   EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Program, BadSettingText,
   testing::Values(BadValueCase{"PathNotUtf8", {"--crash-dump-path=\xff"}, "", "value is not valid UTF-8"},
      BadValueCase{"LogPathNotUtf8", {"--log-file-path=\xff"}, "", "value is not valid UTF-8"},
      BadValueCase{"ConfiguredPathNotUtf8", {}, "{\"crash_dump_path\": \"\xff\"}", "value is not valid UTF-8"},
      BadValueCase{"DurationBeyondTimers", {"--log-resource-usage-interval=9223372036854775807ms"}, "",
         "duration is longer than the longest supported"},
      BadValueCase{"ConfiguredOptionWithNul", {}, "{\"log-dir\": \"\\u0000\"}",
         "option 'log-dir': value must not contain a NUL character"},
      BadValueCase{"EmbeddedNul", {}, "{\"log_service_name\": \"svc\\u0000hidden\"}",
         "value must not contain a NUL character"}),
   [](const auto& info) { return info.param.name; });

// A device or a FIFO given as configuration would grow without end or block the start-up forever.
TEST_F(Program, ConfigurationMustBeARegularFile) {
   // Nobody opens the writing end of this pipe, so a plain open for reading would wait until
   // runNordad kills the child after 120 seconds.
   ASSERT_EQ(mkfifo(file("pipe.yaml").c_str(), 0600), 0);
   for (std::string path : {std::string("/dev/zero"), file("pipe.yaml").string()}) {
      auto result = run({"--config=" + path, "configure"});
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err,
         "Error in configuration file " + path + ": \"" + path + "\" is not a regular file: Invalid argument\n");
   }
}

TEST_F(Program, PlaceholderErrorsNameTheSourceNotTheSecret) {
   // The content is deliberately no JSON. A parser message that quotes the text it stumbled over
   // would carry the secret to standard error.
   writeFile(file("secret.txt"), "s3cret-not-json");
   writeFile(file("server.json"),
      "{\"log_service_name\": {\"_placeholder\": {\"source\": \"file\", \"value\": \"" + file("secret.txt").string() +
         "\"}}}");
   auto result = run({"--config=" + file("server.json").string(), "configure"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_NE(result.err.find("the value of the placeholder from the file '" + file("secret.txt").string() +
                "' cannot be parsed as JSON"),
      std::string::npos)
      << result.err;
   // Only the first six characters are searched, so that a shortened quotation is caught too.
   EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
}

TEST_F(Program, ConfigureWithoutDatabaseSucceeds) {
   auto result = run({"configure"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   EXPECT_EQ(result.out, versionLine);
   std::string log = logText(directory.path);
   for (const char* key : {"\"startup-info\"", "\"startup-options\"", "\"startup-settings\"", "\"cli-configure-finish\""})
      EXPECT_NE(log.find(key), std::string::npos) << key;
   // No --database was given, so configure has no main database to create and may not begin with
   // one.
   EXPECT_EQ(log.find("\"init-maindb-begin\""), std::string::npos);
}

// The machine description names the features generated code is compiled for, after the processor
// and before the operating system.
TEST_F(Program, StartupLogsTheCompilationCpuFeatures) {
   // One feature is switched off and the other does not exist. The unknown name costs a log record
   // of its own but does not stop the start-up.
   auto result = run({"configure", "--llvm_compilation_cpu_features=-sse4.2,no_such_feature"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   std::string log = logText(directory.path);
   // Positions in the log text stand for the order of the records. If the processor record were
   // missing, cpu would be npos, the largest value, and the first comparison would fail.
   size_t cpu = log.find("\"cpu-info\"");
   size_t features = log.find("\"compilation-cpu-features\"");
   size_t system = log.find("\"operating-system-info\"");
   ASSERT_NE(features, std::string::npos) << log;
   EXPECT_LT(cpu, features);
   EXPECT_LT(features, system);
   // Cuts out the one record up to the end of its line, so that the two feature names are not
   // found in some other record, such as one that repeats the arguments.
   std::string record = log.substr(features, log.find('\n', features) - features);
   EXPECT_NE(record.find("\"-sse4.2\""), std::string::npos) << record;
   EXPECT_NE(record.find("\"no_such_feature\""), std::string::npos) << record;
   EXPECT_NE(log.find("\"compilation-cpu-feature-unknown\""), std::string::npos);
}

TEST_F(Program, StartupRecordsMaskSecrets) {
   // With a file already in place, configure creates no database and therefore asks for no
   // password. Its content does not matter here.
   writeFile(file("main.db"), "existing");
   auto result = run({"configure", "--database", "main.db", "--encryption-key", "k3y-value",
      "--default-database-encryption-key=s3cret-value-0123456789abcdefghijklmnop"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   std::string log = logText(directory.path);
   EXPECT_NE(log.find("\"startup-info\""), std::string::npos);
   // The two keys arrive in different forms, one as a separate argument and one behind an equals
   // sign, and neither value may reach the log.
   EXPECT_EQ(log.find("k3y-value"), std::string::npos);
   EXPECT_EQ(log.find("s3cret-value"), std::string::npos);
   // Masking replaces the value but keeps the option's name, so the record still tells which
   // options were given.
   EXPECT_NE(log.find("--encryption-key ****"), std::string::npos);
   EXPECT_NE(log.find("\"encryption-key\":{\"specified\":true}"), std::string::npos) << log;
}

// Setting names match in any case, and so does their masking.
TEST_F(Program, StartupRecordsMaskSecretsNamedInAnyCase) {
   // The headers setting carries its secret inside a JSON value. The whole value is masked, not
   // just the token in it.
   auto result = run({"configure", "--Default-Database-Encryption-Key=s3cret-value-0123456789abcdefghijklmnop",
      "--METRIC-ADDITIONAL-HEADERS={\"Authorization\":\"Bearer t0ken-value\"}"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   std::string log = logText(directory.path);
   EXPECT_NE(log.find("--Default-Database-Encryption-Key=****"), std::string::npos) << log;
   EXPECT_NE(log.find("--METRIC-ADDITIONAL-HEADERS=****"), std::string::npos) << log;
   for (const char* secret : {"s3cret-value", "t0ken-value"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A secret setting's bad value is named, never quoted, on standard error and in the log.
TEST_F(Program, InvalidSecretSettingIsNotQuoted) {
   // The JSON breaks off after its first entry, so the setting cannot be parsed. The error repeats
   // the name as it was typed, with its capitals and underscore.
   auto result = run({"--Authorized_Users={\"bob\":\"md5hashvalue0123456789\" x", "configure"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_NE(result.err.find("Setting 'Authorized_Users' cannot be set to the given value, which is not shown."),
      std::string::npos) << result.err;
   std::string log = logText(directory.path);
   EXPECT_NE(log.find("\"startup-settings-invalid\""), std::string::npos) << log;
   // Searches for a middle piece of the hash, which also finds a quotation that is cut at the
   // front or the end.
   for (const std::string& text : {result.err, log}) EXPECT_EQ(text.find("hashvalue"), std::string::npos) << text;
}

// A pipe name too long for a socket path ends the start-up with its error, not with a crash.
TEST_F(Program, PipeNameTooLongForASocketEndsTheStartUp) {
   // The directory for the socket exists, so that the length of the name is the only reason to
   // fail. A Unix socket path holds 108 bytes on Linux, and the 120 characters exceed that without
   // any directory in front.
   boost::filesystem::create_directory(file("runtime"));
   auto result = run({"run", "--no-password", "--listen-connection", "krv.pipe://./pipe/" + std::string(120, 'x')}, "",
      {{"XDG_RUNTIME_DIR", file("runtime").string()}});
   EXPECT_EQ(result.exitCode, 1) << result.err;
   EXPECT_TRUE(result.err.starts_with("unable to listen on named pipe \"" + std::string(120, 'x') + "\": ")) << result.err;
   EXPECT_NE(result.err.find("File name too long"), std::string::npos) << result.err;
   EXPECT_EQ(logText(directory.path).find("\"seh-exception\""), std::string::npos);
}

TEST_F(Program, StrictModeTurnsABadSettingIntoAnError) {
   auto result = run({"--strict-settings-mode", "--no-such-setting=1", "configure"});
   EXPECT_EQ(result.exitCode, 1);
   // Only the frame of the message is fixed: its heading at the start and the shutdown notice at
   // the end. The text about the setting itself may change without breaking this test.
   EXPECT_TRUE(result.err.starts_with("Error(s) while applying config file or command line parameters.\nError. "))
      << result.err;
   EXPECT_TRUE(result.err.ends_with("Critical setting errors encountered, shutting down.\n")) << result.err;
   EXPECT_NE(logText(directory.path).find("\"startup-settings-shutdown\""), std::string::npos);
}

TEST_F(Program, BadLogConfigStopsBeforeLogging) {
   // Calls runNordad without a log directory, since this start-up has to fail before a log is
   // opened. Standard error is then the only place for the message, which ends without a newline.
   auto result = runNordad(directory, {"--log-config=nonsense", "configure"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_TRUE(result.err.ends_with("Log could not be initialized since 'log_config' or 'log_file_path' contain invalid "
                                    "values, shutting down."))
      << result.err;
   EXPECT_TRUE(logText(directory.path).empty());
}

TEST_F(Program, InvalidWhitelistFailsBeforeThePrompt) {
   // The input holds two valid answers, so a prompt would have been served. That the prompt is
   // missing shows that the option is checked first.
   auto result = run({"scram-sha256-hash", "--whitelist", "not-an-address"}, "pw\npw\n");
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_TRUE(result.err.starts_with("Error: The specified --whitelist option is invalid.\n")) << result.err;
   EXPECT_EQ(result.out.find("Enter new password"), std::string::npos);
}

TEST_F(Program, ScramHashPrintsAFreshVerifier) {
   std::vector<std::string> hashes;
   // Two runs with the same password have to give different verifiers, because each one gets a new
   // random salt.
   for (int i = 0; i < 2; ++i) {
      auto result = run({"scram-sha256-hash"}, "pa55\npa55\n");
      ASSERT_EQ(result.exitCode, 0) << result.err;
      size_t at = result.out.find("Hash: ");
      ASSERT_NE(at, std::string::npos) << result.out;
      // "Hash: " has 6 characters. Everything behind it counts as the hash, so further output
      // after the verifier would break the length check below.
      std::string hash = result.out.substr(at + 6);
      ASSERT_TRUE(hash.ends_with("\n"));
      hash.pop_back();
      // The prefix "SCRAM-SHA-256$4096:" has 19 characters, the base64 of a 16-byte salt 24 and
      // that of each of the two 32-byte keys 44. With the separators "$" and ":" this makes 19 +
      // 24 + 1 + 44 + 1 + 44 = 133.
      EXPECT_EQ(hash.size(), 133u);
      EXPECT_TRUE(hash.starts_with("SCRAM-SHA-256$4096:"));
      hashes.push_back(hash);
   }
   EXPECT_NE(hashes[0], hashes[1]);
   EXPECT_EQ(logText(directory.path).find("pa55"), std::string::npos);
}

TEST_F(Program, ScramHashAtTheEndOfInputFails) {
   // Standard input is an empty file, so the first read meets the end of input. That is reported
   // as an error and not taken as an empty password to be hashed.
   auto result = run({"scram-sha256-hash"}, "");
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_EQ(result.err, "No password was entered: the input ended.\n");
   EXPECT_EQ(result.out.find("Hash: "), std::string::npos);
}

TEST_F(Program, ValidateRefusesAFileItCannotRead) {
   // A missing file and a file with other content get the same message and exit code, so callers
   // cannot tell them apart by these.
   auto missing = run({"validate", "--database", "missing.db"});
   EXPECT_EQ(missing.exitCode, 1);
   EXPECT_EQ(missing.err, "missing.db is not a valid database\n");
   writeFile(file("plain.db"), "not a database");
   auto plain = run({"validate", "-d", "plain.db"});
   EXPECT_EQ(plain.exitCode, 1);
   EXPECT_EQ(plain.err, "plain.db is not a valid database\n");
   std::string log = logText(directory.path);
   EXPECT_NE(log.find("\"cli-validation-finish\""), std::string::npos);
   EXPECT_NE(log.find("\"database\":{\"name\":\"plain.db\",\"ownership\":\"norda.file\"}"), std::string::npos);
   // Neither file could be opened as a database, so there is no UUID to record. For a valid one
   // the finish record does carry it, see ConfigureCreatesAMainDatabaseThatValidates.
   EXPECT_EQ(log.find("\"uuid\""), std::string::npos);
}

TEST_F(Program, InitFailOnAnExistingDatabase) {
   // Any existing file counts for fail mode; it does not have to be a database.
   writeFile(file("main.db"), "existing");
   auto result = run({"configure", "--database", "main.db", "--init", "fail"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_EQ(result.err,
      "Another database with the specified main database identifier already exists. Failing initialization as "
      "requested, delete the database and try again.\n");
   std::string log = logText(directory.path);
   // At level info, and without "error-code" since no exception caused it.
   EXPECT_NE(log.find("\"sev\":\"info\",\"req\":\"-\",\"sess\":\"-\",\"k\":\"startup-error\",\"v\":{\"msg\":"
                      "\"Another database with the specified main database identifier already exists. Failing "
                      "initialization as requested, delete the database and try again.\"}}"),
      std::string::npos)
      << log;
   // The failed start-up ends before the record that marks a finished configure.
   EXPECT_EQ(log.find("\"cli-configure-finish\""), std::string::npos);
}

TEST_F(Program, OpenModeLeavesAnExistingFileUntouched) {
   writeFile(file("main.db"), "existing");
   // No --init is given, so this is the behaviour by default. configure neither checks the content
   // nor rewrites it, and succeeds even though the file is no database.
   auto result = run({"configure", "--database", "main.db"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   EXPECT_EQ(readFile(file("main.db")), "existing");
   EXPECT_EQ(logText(directory.path).find("\"init-maindb-begin\""), std::string::npos);
}

TEST_F(Program, OverwriteOfAFileThatIsNoDatabaseIsLoggedAndReplaced) {
   writeFile(file("plain.db"), "not a database");
   // The counterpart to open mode: the same kind of file is now given up for a new database.
   // --no-password settles the question that creating one would otherwise ask.
   auto result = run({"configure", "--database", "plain.db", "--init", "overwrite", "--no-password"});
   EXPECT_EQ(result.exitCode, 0) << result.err;
   std::string log = logText(directory.path);
   EXPECT_NE(log.find("\"overwrite-non-database-file\""), std::string::npos);
   EXPECT_NE(log.find("\"init-maindb-begin\""), std::string::npos);
   // Validation is the proof that the old bytes were replaced by a real database and not just
   // logged as such.
   EXPECT_EQ(run({"validate", "--database", "plain.db"}).exitCode, 0);
}

// The provider accepts only regular files as database paths.
TEST_F(Program, ADirectoryIsNoMainDatabasePath) {
   boost::filesystem::create_directory(file("dir.db"));
   // Overwrite is the mode that replaces existing files, and even it has to refuse a directory
   // before the initialization begins.
   auto result = run({"configure", "--database", "dir.db", "--init", "overwrite", "--no-password"});
   EXPECT_EQ(result.exitCode, 1);
   EXPECT_TRUE(result.err.starts_with("invalid path to main database file: ")) << result.err;
   EXPECT_EQ(logText(directory.path).find("\"init-maindb-begin\""), std::string::npos);
}

// One way to supply or waive the first password. The arguments are added to those that
// IsRequiredUnlessExplicitlyWaived has in common for its cases, and the input holds the typed
// answers, one per line.
struct PasswordCase {
   const char* name;
   std::vector<std::string> arguments;
   const char* input;
   EnvironmentChanges environment;
   // The text standard error starts with; null when the main database is created.
   const char* error;
};

void PrintTo(const PasswordCase& value, std::ostream* out) { *out << value.name; }

class InitialPassword : public Program, public testing::WithParamInterface<PasswordCase> {};

// An empty password ends the start-up before anything is written; every other case creates the
// main database, asking for the password only when neither the environment nor an option
// settles it.
TEST_P(InitialPassword, IsRequiredUnlessExplicitlyWaived) {
   std::vector<std::string> arguments = {"configure", "--database", "new.db", "--init-user", "owner"};
   arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
   auto result = run(arguments, GetParam().input, GetParam().environment);
   bool prompted = result.out.find("Enter new password: ") != std::string::npos;
   // A variable that is set but empty counts as an answer: EmptyEnvironmentValue fails without a
   // prompt. EndOfInput has neither variable nor option, so it has to prompt first and fail
   // afterwards.
   EXPECT_EQ(prompted, !GetParam().environment.count("NORDA_INITIAL_USER_PASSWORD") &&
                          GetParam().arguments.empty());
   std::string log = logText(directory.path);
   EXPECT_EQ(log.find("pw-secret"), std::string::npos);
   // A refused password must not leave a half-made database behind, or a second try would meet an
   // existing file and skip the password altogether.
   if (GetParam().error) {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_TRUE(result.err.starts_with(GetParam().error)) << result.err;
      EXPECT_FALSE(boost::filesystem::exists(file("new.db")));
      return;
   }
   EXPECT_EQ(result.exitCode, 0) << result.err;
   EXPECT_TRUE(boost::filesystem::exists(file("new.db")));
   // The password may not be stored in clear text either, which is checked on the raw bytes of the
   // file.
   EXPECT_EQ(readFile(file("new.db")).find("pw-secret"), std::string::npos);
   EXPECT_NE(log.find("\"k\":\"init-maindb-begin\",\"v\":{\"path\":\"new.db\"}"), std::string::npos) << log;
   size_t end = log.find("\"k\":\"init-maindb-end\"");
   ASSERT_NE(end, std::string::npos) << log;
   std::string record = log.substr(end, log.find('\n', end) - end);
   // The fields have to appear in this order inside the one record. The last one includes its
   // closing quote, so it matches the total alone and not a name such as "elapsed-save".
   size_t position = 0;
   for (const char* field : {"\"elapsed-create-globals\"", "\"db-user\":\"owner\"", "\"elapsed-setup-user\"",
           "\"elapsed-create-db\"", "\"elapsed-save\"", "\"elapsed\""}) {
      size_t found = record.find(field, position);
      EXPECT_NE(found, std::string::npos) << field << " in " << record;
      // On a miss the position stays where it was, so that one missing field gives one failure and
      // the later fields are still checked.
      if (found != std::string::npos) position = found;
   }
   EXPECT_NE(log.find("\"cli-configure-finish\""), std::string::npos);
}

// The three empty cases differ only in the reason in parentheses. FromEnvironment has an empty
// input and yet succeeds, which shows that the variable replaces the prompt; Typed gives its
// answer twice because the prompt asks for a repetition.
INSTANTIATE_TEST_SUITE_P(Program, InitialPassword,
   testing::Values(
      PasswordCase{"EmptyEnvironmentValue", {}, "", {{"NORDA_INITIAL_USER_PASSWORD", ""}},
         "The initial user's password must not be empty (NORDA_INITIAL_USER_PASSWORD is empty)."},
      PasswordCase{"EndOfInput", {}, "", {}, "The initial user's password must not be empty (the input ended)."},
      PasswordCase{"EmptyAnswers", {}, "\n\n", {}, "The initial user's password must not be empty (the answer was empty)."},
      PasswordCase{"FromEnvironment", {}, "", {{"NORDA_INITIAL_USER_PASSWORD", "pw-secret"}}, nullptr},
      PasswordCase{"Typed", {}, "pw-secret\npw-secret\n", {}, nullptr},
      PasswordCase{"NoPassword", {"--no-password"}, "", {}, nullptr},
      PasswordCase{"NoInitPassword", {"--no-init-password"}, "", {}, nullptr}),
   [](const auto& info) { return info.param.name; });

// With the default encryption settings the catalog, role names and verifiers included, is stored
// encrypted; a key that cannot be used leaves no file behind.
TEST_F(Program, ConfigureEncryptsTheMainDatabaseAsTheSettingsSay) {
   const std::string method = "--default_database_encryption_method=aes_256_gcm";
   auto refused = run({method, "--default_database_encryption_key=abc", "configure", "--database", "bad.db",
      "--init-user", "owner-of-the-file", "--no-password"});
   EXPECT_EQ(refused.exitCode, 1);
   EXPECT_TRUE(refused.err.starts_with("unable to initialize main database file: ")) << refused.err;
   // The key is found unusable during the initialization, and no file may remain from the attempt.
   EXPECT_FALSE(boost::filesystem::exists(file("bad.db")));
   // Another file name than in the refused run, so that this one starts from nothing whatever the
   // first has done.
   auto created = run({method, "--default_database_encryption_key=plain:0123456789abcdef0123456789abcdef", "configure",
      "--database", "enc.db", "--init-user", "owner-of-the-file", "--no-password"});
   ASSERT_EQ(created.exitCode, 0) << created.err;
   // The role name is long and unusual, so a hit in the raw bytes could only come from a catalog
   // stored in clear.
   EXPECT_EQ(readFile(file("enc.db")).find("owner-of-the-file"), std::string::npos);
   // The validation is given neither the key nor the method and still has to succeed.
   auto valid = run({"validate", "--database", "enc.db"});
   EXPECT_EQ(valid.exitCode, 0) << valid.err;
}

// A new main database is a sound database file; once it exists, open mode keeps it, fail mode
// refuses it, and overwrite mode replaces it by another one.
TEST_F(Program, ConfigureCreatesAMainDatabaseThatValidates) {
   auto created = run({"configure", "--database", "main.db", "--no-password"});
   ASSERT_EQ(created.exitCode, 0) << created.err;
   auto valid = run({"validate", "--database", "main.db"});
   EXPECT_EQ(valid.exitCode, 0) << valid.err;
   EXPECT_NE(valid.out.find("is valid"), std::string::npos) << valid.out;
   EXPECT_NE(logText(directory.path).find(
                "\"k\":\"cli-validation-finish\",\"v\":{\"database\":{\"name\":\"main.db\",\"ownership\":\"norda.file\"},\"uuid\":\""),
      std::string::npos);
   // Despite its name this holds the whole output. It is kept to be compared after the overwrite,
   // when path and result are the same and the UUID makes the difference.
   std::string uuidLine = valid.out;

   // The bytes are compared before and after, so open mode may not even rewrite the file with
   // equal meaning.
   std::string before = readFile(file("main.db"));
   EXPECT_EQ(run({"configure", "--database", "main.db", "--no-password"}).exitCode, 0);
   EXPECT_EQ(readFile(file("main.db")), before);
   EXPECT_EQ(run({"configure", "--database", "main.db", "--init", "fail"}).exitCode, 1);

   auto replaced = run({"configure", "--database", "main.db", "--init", "overwrite", "--no-password"});
   EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
   auto revalidated = run({"validate", "--database", "main.db"});
   EXPECT_EQ(revalidated.exitCode, 0) << revalidated.err;
   // A new database has a new UUID.
   EXPECT_NE(revalidated.out, uuidLine);
}

// An empty password and where it came from. The source is the start of the reason in parentheses,
// so the check compares a prefix and ignores what follows it.
struct EmptyPasswordCase {
   const char* name;
   const char* input;
   EnvironmentChanges environment;
   const char* source;
};

void PrintTo(const EmptyPasswordCase& value, std::ostream* out) { *out << value.name; }

class EmptyInitialPasswordWhenServing : public Program, public testing::WithParamInterface<EmptyPasswordCase> {};

// Without a main database the initial user lives in the start-up user table; an empty password is
// refused there as well instead of serving a superuser that needs none.
TEST_P(EmptyInitialPasswordWhenServing, EndsTheStartUp) {
   // ServerProcess takes the path of an existing input file and does not write one, so this has to
   // happen before the start.
   writeFile(file("stdin.txt"), GetParam().input);
   ServerProcess server(directory,
      {"--log-dir=" + directory.path.string(), "run", "--listen-connection", "krv.tcp://127.0.0.1:auto", "--init-user",
         "owner"},
      file("stdin.txt"), GetParam().environment);
   ASSERT_TRUE(server.started());
   // A server that accepted the empty password would go on serving. waitForExit then returns an
   // empty optional after 120 seconds, the check fails, and the destructor kills the process.
   EXPECT_EQ(server.waitForExit(std::chrono::seconds(120)), 1);
   std::string err = readFile(file("stderr.txt"));
   EXPECT_TRUE(err.starts_with(std::string("The initial user's password must not be empty (") + GetParam().source))
      << err;
   EXPECT_EQ(logText(directory.path).find("\"server-ready\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Program, EmptyInitialPasswordWhenServing,
   testing::Values(EmptyPasswordCase{"EmptyEnvironmentValue", "", {{"NORDA_INITIAL_USER_PASSWORD", ""}},
                      "NORDA_INITIAL_USER_PASSWORD is empty"},
      EmptyPasswordCase{"EndOfInput", "", {}, "the input ended"},
      EmptyPasswordCase{"EmptyAnswers", "\n\n", {}, "the answer was empty"}),
   [](const auto& info) { return info.param.name; });


// nordad waiting at the initial password prompt of a new main database, its input a pipe that
// the test holds open; ended by the ServerProcess guard, also on a failure.
class AtThePasswordPrompt : public Program {
   protected:
   // The pipe belongs to the test and not to one start, so start can be called several times on
   // it.
   void SetUp() override { ASSERT_EQ(mkfifo(file("input").c_str(), 0600), 0); }

   // Starts nordad with the arguments and waits until it asks for the password.
   void start(const std::vector<std::string>& arguments) {
      // ServerProcess does not add a log directory as Program::run does, so it is given here.
      std::vector<std::string> all = {"--log-dir=" + directory.path.string()};
      all.insert(all.end(), arguments.begin(), arguments.end());
      // Held open for reading and writing, so that neither this open nor nordad's waits for the other end.
      input = ::open(file("input").c_str(), O_RDWR);
      ASSERT_GE(input, 0);
      server.emplace(directory, all, file("input"));
      ASSERT_TRUE(server->started());
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      // Reads the output file anew every 10 ms. spawnNordad truncates it for each start, so a
      // prompt left by an earlier process is not mistaken for this one.
      while (readFile(file("stdout.txt")).find("Enter new password: ") == std::string::npos) {
         // poll returns a value once nordad has ended, which ends the wait at once and shows its
         // errors instead of running into the deadline.
         ASSERT_FALSE(server->poll()) << readFile(file("stderr.txt"));
         ASSERT_LT(std::chrono::steady_clock::now(), deadline);
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
   }
   // Ends the process before its input is closed. Both members are reset, so a second call does
   // nothing; the signal test calls this after each run and GoogleTest calls it once more at the
   // end.
   void TearDown() override {
      server.reset();
      if (input >= 0) ::close(input);
      input = -1;
   }

   std::optional<ServerProcess> server;
   int input = -1;
};

TEST_F(AtThePasswordPrompt, TheEncryptionKeyIsGoneFromTheCommandLine) {
   // Covers three ways to write a key: as a separate argument, behind an equals sign, and as a
   // setting in mixed case. Once start returns, nordad stands at the prompt, so the keys have to
   // be gone by then.
   ASSERT_NO_FATAL_FAILURE(start({"configure", "--database", "new.db", "--encryption-key", "k3y-value-one",
      "--encryption-key=k3y-value-two", "--Default-Database-Encryption-Key=k3y-value-three-0123456789abcdefghijkl"}));
   // The kernel reads this file from the memory of the running process, so it shows the arguments
   // as nordad has left them and not as they were passed.
   std::string commandLine = readFile("/proc/" + std::to_string(server->processId()) + "/cmdline");
   // Only the values are wiped. The option names remain, which also proves that the file was read
   // and is not just empty.
   EXPECT_NE(commandLine.find("--encryption-key"), std::string::npos);
   EXPECT_NE(commandLine.find("--Default-Database-Encryption-Key="), std::string::npos);
   EXPECT_EQ(commandLine.find("k3y-value"), std::string::npos) << commandLine;
}

// A crash while the keys of the command line are held: neither dump holds them.
TEST_F(AtThePasswordPrompt, KeysFromTheCommandLineAreInNoDump) {
   // Long and distinctive texts, so that a hit in a dump can only be the key itself.
   const std::string optionKey = "option-k3y-4f9c2b7e1a6d3058-never-elsewhere";
   const std::string settingKey = "setting-k3y-8e1d5a2c9b7f4360-never-elsewhere";
   boost::filesystem::create_directory(file("dumps"));
   ASSERT_NO_FATAL_FAILURE(start({"configure", "--crash-dump-path=" + file("dumps").string(), "--database", "new.db",
      "--encryption-key", optionKey, "--DEFAULT-DATABASE-ENCRYPTION-KEY=" + settingKey}));
   server->signal(SIGSEGV);
   // After writing its dumps the process still has to die of the signal: 128 + 11 = 139. An
   // ordinary exit code would hide the crash from whoever started it.
   ASSERT_EQ(server->waitForExit(std::chrono::seconds(120)), 128 + SIGSEGV);
   std::vector<std::string> dumps;
   for (auto& entry : boost::filesystem::directory_iterator(file("dumps")))
      if (entry.path().extension() == ".dmp") dumps.push_back(readFile(entry.path()));
   // Fixes the number before the loop, as the loop would pass without a single check if no dump
   // had been written.
   ASSERT_EQ(dumps.size(), 2u);
   // In the expected text, "ELF" is a literal of its own because a hex escape takes in all hex
   // digits that follow, and E is one.
   for (auto& dump : dumps) {
      // Written by the dump writer beside the server: ELF cores.
      ASSERT_EQ(dump.substr(0, 4), "\x7f" "ELF");
      EXPECT_EQ(dump.find(optionKey), std::string::npos);
      EXPECT_EQ(dump.find(settingKey), std::string::npos);
   }
}

TEST_F(AtThePasswordPrompt, ASignalEndsTheStartUp) {
   // The new main database asks for the owner's password; without one the served start-up user table does.
   std::vector<std::vector<std::string>> commands = {
      {"configure", "--database", "new.db"}, {"run", "--listen-connection", "krv.tcp://127.0.0.1:auto"}};
   // Two signals and two commands make four runs in the same directory, each with a new process on
   // the same pipe.
   for (int signal : {SIGTERM, SIGINT}) {
      for (auto& command : commands) {
         ASSERT_NO_FATAL_FAILURE(start(command));
         server->signal(signal);
         // Exit code 1 shows that nordad handled the signal. Killed by it, the result would be 143
         // for SIGTERM or 130 for SIGINT.
         EXPECT_EQ(server->waitForExit(std::chrono::seconds(120)), 1) << signal << " " << command.front();
         EXPECT_NE(readFile(file("stderr.txt")).find("Received SIGINT or SIGTERM, shutting down..."), std::string::npos);
         // Also a condition for the next round: with the file in place, configure would not ask
         // for a password and start would fail.
         EXPECT_FALSE(boost::filesystem::exists(file("new.db")));
         // Releases the process and the descriptor now, because start opens the pipe again and
         // would overwrite the old descriptor.
         TearDown();
      }
   }
}

}
}
