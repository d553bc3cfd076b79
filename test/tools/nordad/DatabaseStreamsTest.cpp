// CREATE DATABASE with the client's streams against a server the test starts: a database file sent to the client
// and sent in again, where it opens with the source's rows; input that is no database file, cut short or empty
// refused with its state, the session going on, nothing left behind in the folder or open in the server.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The server's open files whose names hold the text (deleted temporary files included).
int openFilesNamed(pid_t process, const std::string& text) {
   int count = 0;
   boost::system::error_code error;
   for (const auto& entry : boost::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
      boost::system::error_code unreadable;
      boost::filesystem::path target = boost::filesystem::read_symlink(entry.path(), unreadable);
      if (!unreadable && target.string().find(text) != std::string::npos) ++count;
   }
   return count;
}

TEST(DatabaseStreams, ADatabaseGoesOutAndComesBackWithItsRowsAndBadInputIsRefused) {
   ScratchDirectory directory;
   ServedNordad served(directory.path, {});
   ASSERT_TRUE(served.ready()) << served.failure();
   ProgramResult result = runClient(DEBIAN_PYTHON,
      {CLIENT_SCRIPTS "/psycopg2_database_streams.py", served.connectionInfo(), directory.path.string()},
      {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"}, std::chrono::seconds(300));
   ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
   // 5000 rows: the sum of 1 to 5000, the least and the greatest text by byte order.
   EXPECT_EQ(result.out,
      "source (5000, 12502500, 'row 1', 'row 999')\n"
      "sent True\n"
      "copy (5000, 12502500, 'row 1', 'row 999')\n"
      "no database 42809 ERROR:  The database \"norda.file:<folder>/bad.norda\" could not be created. invalid magic value "
      "in header. This is not a Norda database or the database is corrupt and needs to be re-created.\n"
      "no database then (1,)\n"
      "no database left a file False\n"
      "cut short XX001 ERROR:  The database \"norda.file:<folder>/bad.norda\" could not be created. file is truncated: "
      "expected file size N, actual file size N\n"
      "cut short then (1,)\n"
      "cut short left a file False\n"
      "no input 42809 ERROR:  The database \"norda.file:<folder>/bad.norda\" could not be created. The client's input of 0 "
      "bytes is not a Norda database.\n"
      "no input then (1,)\n"
      "no input left a file False\n")
      << result.err;
   EXPECT_EQ(openFilesNamed(served.processId(), "bufferedStdinDb"), 0);
   EXPECT_TRUE(served.running());
}

// psql sends its standard input to the statement and writes what comes back to its standard output; a protocol
// client does both in one statement: a database read from one stream and sent to the other is a copy of it.
TEST(DatabaseStreams, ADatabaseSentThroughBothStreamsOfOneStatementOpensWithItsRows) {
   ScratchDirectory directory;
   ServedNordad served(directory.path, {});
   ASSERT_TRUE(served.ready()) << served.failure();
   const std::string source = "\"" + (directory.path / "source.norda").string() + "\"";
   const std::string copy = "\"" + (directory.path / "copy.norda").string() + "\"";
   const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PGCONNECT_TIMEOUT=30"};
   auto psql = [&](const std::vector<std::string>& statements) {
      std::vector<std::string> arguments{"-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-d", served.connectionInfo()};
      for (const std::string& statement : statements) arguments.insert(arguments.end(), {"-c", statement});
      return runClient(PSQL_PROGRAM, arguments, environment, std::chrono::seconds(120));
   };
   // The streams through the shell's redirections.
   auto redirected = [&](const std::string& statement, const std::string& redirections) {
      return runClient("/bin/sh", {"-c", std::string(PSQL_PROGRAM) + " -X -q -v ON_ERROR_STOP=1 -d '" + served.connectionInfo() + "' -c '" +
                                            statement + "' " + redirections},
         environment, std::chrono::seconds(120));
   };
   ProgramResult made = psql({"CREATE DATABASE " + source, "ATTACH DATABASE " + source + " AS s",
      "CREATE TABLE s.public.t (a integer, b text)", "INSERT INTO s.public.t VALUES (1, 'x'), (2, NULL)", "DETACH DATABASE s"});
   ASSERT_EQ(made.exitCode, 0) << made.err;
   const boost::filesystem::path sent = directory.path / "sent.norda", back = directory.path / "back.norda";
   ProgramResult out = redirected("CREATE DATABASE STDOUT FROM " + source, "> " + sent.string());
   ASSERT_EQ(out.exitCode, 0) << out.err;

   RawClient client(static_cast<uint16_t>(served.listeningPort()));
   ASSERT_TRUE(client.connected && client.send(startupPacket(196608, std::string("user\0harness\0\0", 14))) &&
      client.readUntilReady(1).has_value());
   std::string input = readFile(sent), data;
   for (size_t at = 0; at < input.size(); at += 10000) data += frontend('d', input.substr(at, 10000));
   ASSERT_TRUE(client.send(frontend('Q', std::string("CREATE DATABASE STDOUT FROM STDIN") + '\0') + data + frontend('c', "")));
   std::optional<std::string> reply = client.readUntilReady(1);
   ASSERT_TRUE(reply.has_value());
   std::string types, output;
   for (const Message& message : splitMessages(*reply)) {
      if (types.empty() || types.back() != message.type) types += message.type;
      if (message.type == 'd') output += message.body;
      if (message.type == 'E') ADD_FAILURE() << errorField(message.body, 'M');
   }
   // CopyInResponse, CopyOutResponse, CopyData, CopyDone, CommandComplete, ReadyForQuery.
   EXPECT_EQ(types, "GHdcCZ");
   writeFile(back, output);
   // The creation's record tells both streams.
   const std::string log = served.output();
   EXPECT_NE(log.find("\"k\":\"dbregistry-create-from\""), std::string::npos);
   EXPECT_NE(log.find("\"source-db\":{\"streamed\":true,"), std::string::npos);
   EXPECT_NE(log.find("\"stream-target\":true,"), std::string::npos);

   ProgramResult in = redirected("CREATE DATABASE " + copy + " FROM STDIN", "< " + back.string());
   ASSERT_EQ(in.exitCode, 0) << in.err;
   ProgramResult rows = psql({"ATTACH DATABASE " + copy + " AS c", "SELECT a, coalesce(b, '-') FROM c.public.t ORDER BY a"});
   ASSERT_EQ(rows.exitCode, 0) << rows.err;
   EXPECT_EQ(rows.out, "1|x\n2|-\n");
   EXPECT_TRUE(served.running());
}

}
}
