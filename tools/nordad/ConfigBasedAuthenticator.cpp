// The configuration-based authenticator and the JSON form of its user table.
#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/StructuredSetting.hpp"

namespace norda::json {

using server::Authenticator;
using server::ConfigBasedAuthenticator;

namespace {
// Converts the table of users to and from JSON and answers log-in lookups from it. The nested
// authentication details have a converter of their own, which the table's converter uses for each
// user. The parsed table lives in the authorized_users setting, and an authenticator copies it
// when constructed. Its lookups all go through findUser, which asks the user source if one is set
// and the table otherwise.
constexpr const char* methodNames[] = {"trusted", "reject", "md5", "scram_sha256", "peer_credentials"};
}

// The method name decides which alternative is built and which further members are read. Trusted
// and reject need none beyond the name.
void ValueIO<Authenticator::AuthenticationInfo>::input(IO& io, Authenticator::AuthenticationInfo& value) {
      io.expectObject();
      io.enterObject();
      io.noteKey("method");
      // A missing method is the node's own "entry {0} missing".
      const std::string& method = io.current().findChild("method").readString();
      if (method == "trusted") {
         value = Authenticator::Trusted{};
      } else if (method == "reject") {
         value = Authenticator::Reject{};
      } else if (method == "md5") {
         // Filled as a local first, so that a failure while reading the credentials leaves the
         // caller's value unchanged; the branches below do the same.
         Authenticator::MD5 md5;
         server::mapMd5Credentials(io, md5);
         value = std::move(md5);
      } else if (method == "scram_sha256") {
         Authenticator::ScramSHA256 scram;
         server::mapScramCredentials(io, scram);
         value = std::move(scram);
      } else if (method == "peer_credentials") {
         Authenticator::PeerCredentials peer;
         server::mapPeerCredentials(io, peer);
         value = std::move(peer);
      } else {
         throwInvalidDiscriminator(method);
      }
      io.leaveObject();
}

void ValueIO<Authenticator::AuthenticationInfo>::output(IO& io, const Authenticator::AuthenticationInfo& value) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
      writer.objectEntry("method");
      // The order of methodNames must follow the order of the variant's alternatives: index 2 is
      // written as "md5". The names must also match the literals that input() compares, or written
      // tables could not be read back.
      writer.stringValue(methodNames[value.index()]);
      // The mapping functions serve reading and writing alike and so take a mutable reference. The
      // const_cast relies on them leaving the object unmodified when writing.
      if (auto* md5 = std::get_if<Authenticator::MD5>(&value))
         server::mapMd5Credentials(io, *const_cast<Authenticator::MD5*>(md5));
      else if (auto* scram = std::get_if<Authenticator::ScramSHA256>(&value))
         server::mapScramCredentials(io, *const_cast<Authenticator::ScramSHA256*>(scram));
      else if (auto* peer = std::get_if<Authenticator::PeerCredentials>(&value))
         server::mapPeerCredentials(io, *const_cast<Authenticator::PeerCredentials*>(peer));
      writer.endObject(state);
}

// Collects the users in a local table and hands it over at the end, so an invalid or repeated
// entry leaves the caller's table as it was. An empty array gives an empty table.
void ValueIO<ConfigBasedAuthenticator::UserTable>::input(IO& io, ConfigBasedAuthenticator::UserTable& table) {
      io.expectArray();
      // A reference to the reader's own position: assigning to it changes the node that the io
      // calls work on.
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* array = cursor;
      ConfigBasedAuthenticator::UserTable result;
      for (JSONNode* element = JSONArrayRange(*array).begin(); element; element = element->nextSibling.get()) {
         // Without this step expectObject() would still be looking at the array.
         cursor = element;
         io.expectObject();
         io.enterObject();
         ConfigBasedAuthenticator::UserData user;
         std::string name;
         io.field("superuser", user.superuser);
         io.field("authentication", user.authentication);
         io.field("name", name);
         io.leaveObject();
         // emplace() does not overwrite, so a second entry with the same name is an error rather
         // than a silent replacement. The error refers to the JSON node because name may have been
         // moved from.
         if (!result.emplace(std::move(name), std::move(user)).second) throwDuplicateEntry(*element);
      }
      // Gives the reader back to the caller at the node where it was on entry.
      cursor = array;
      table = std::move(result);
}

// Users appear in the iteration order of an unordered_map, so the output need not keep the order
// in which they were read.
void ValueIO<ConfigBasedAuthenticator::UserTable>::output(IO& io, const ConfigBasedAuthenticator::UserTable& table) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State array = writer.beginArray(JSONWriter::Style::SingleLine);
      for (const auto& [name, user] : table) {
         JSONWriter::State object = writer.beginObject(JSONWriter::Style::SingleLine);
         writer.objectEntry("name");
         writer.stringValue(name);
         writer.objectEntry("superuser");
         writer.boolValue(user.superuser);
         writer.objectEntry("authentication");
         ValueIO<Authenticator::AuthenticationInfo>::output(io, user.authentication);
         writer.endObject(object);
      }
      writer.endArray(array);
}

}

namespace server {

// The default is an empty table, with which each name is rejected until setUsers() or
// setUserSource() provides users.
norda::StructuredSetting<ConfigBasedAuthenticator::UserTable> authorizedUsers(0, "authorized_users",
   "The list of known users which can connect to Norda and their authentication details",
   ConfigBasedAuthenticator::UserTable{});

ConfigBasedAuthenticator::ConfigBasedAuthenticator() : users(authorizedUsers.get()) {}

// Looks at whether the setting was given, not at its content, so an explicitly empty list counts
// as configured.
bool ConfigBasedAuthenticator::hasConfiguredUsers() {
   return authorizedUsers.isExplicitlySet();
}

// A source replaces the table completely: a name it does not know is not looked up in the table
// afterwards. The result is a copy, which callers may modify freely.
std::optional<ConfigBasedAuthenticator::UserData> ConfigBasedAuthenticator::findUser(const std::string& userName) const {
   if (userSource) return userSource(userName);
   auto found = users.find(userName);
   if (found == users.end()) return std::nullopt;
   return found->second;
}

Authenticator::AuthenticationInfo ConfigBasedAuthenticator::getAuthenticationInfo(const std::string& userName) {
   std::optional<UserData> user = findUser(userName);
   if (!user) return Reject{};
   // Moves out of the local copy; the stored user keeps its details.
   return std::move(user->authentication);
}

// Looks the user up anew, so with a user source the answer may reflect a later state than an
// earlier getAuthenticationInfo() call did.
Authenticator::UserInfo ConfigBasedAuthenticator::getUserInfo(const std::string& userName) {
   std::optional<UserData> user = findUser(userName);
   return UserInfo{userName, 0, user && user->superuser};
}

}
