// Parsing and writing the sections of the shared cluster file.
#include "distributed/ClusterFileState.hpp"

#include "distributed/SharedClusterFile.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace norda::distributed {

namespace {

using Category = ClusterLockDirectory::EntityType;
using NodeInfo = ClusterStateDirectory::NodeInfo;

// Converts the shared cluster file between text and a ClusterFileState. parse walks the lines with
// one index through four consecutive loops, one per section, and nodes must be read before
// capabilities because each capability line is attached to a node already in the state. serialize
// emits the sections in the same order, sending every line through appendFields. Field parsers
// throw through throwMalformed with the whole offending line, so a bad field aborts the parse and
// no partial state is returned.
constexpr std::string_view sectionEnd = "---";

[[noreturn]] void throwMalformed(std::string_view line) {
   throw RuntimeException(makeSqlstate("58000"),
      LocalizedString("norda/distributed/SharedFileClusterStateDirectory", "The shared cluster file holds a malformed line: {0}",
         line));
}

// Accepts a field only if the number fills it completely: from_chars takes no leading blank or
// plus sign, and a value outside T is an error. With T = uint8_t, "255" parses while "256", "1x"
// and an empty field throw.
template <typename T>
T parseNumber(std::string_view field, std::string_view line) {
   T value{};
   auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
   if (error != std::errc() || end != field.data() + field.size()) throwMalformed(line);
   return value;
}

double parseLoad(std::string_view field, std::string_view line) {
   // strtod needs a terminated string, which a view into the file text does not provide, hence the
   // copy.
   std::string text(field);
   char* end = nullptr;
   double value = std::strtod(text.c_str(), &end);
   // The empty test is needed on its own: for an empty text strtod stops at the start, which is
   // also the end, so the second test alone would accept it as 0.
   if (text.empty() || end != text.c_str() + text.size()) throwMalformed(line);
   return value;
}

Category parseCategory(std::string_view field, std::string_view line) {
   for (Category category : {Category::UnownedDatabase, Category::Workspace, Category::Session, Category::OwnedDatabase}) {
      std::string_view name = entityTypeName(category);
      // Comparing sizes first keeps strncasecmp inside the field and stops a longer field from
      // matching by its prefix. Case is ignored.
      if (name.size() == field.size() && strncasecmp(name.data(), field.data(), name.size()) == 0) return category;
   }
   throwMalformed(line);
}

std::optional<NordaServiceVersion> parseOptionalVersion(std::string_view field) {
   if (field == "NULL") return std::nullopt;
   return NordaServiceVersion::parse(field);
}

std::string versionText(const std::optional<NordaServiceVersion>& version) { return version ? version->toString() : "NULL"; }

std::string loadText(double load) {
   char buffer[32];
   // %g keeps six significant digits, so a load of 0.123456789 is written as 0.123457 and reads
   // back as that.
   std::snprintf(buffer, sizeof buffer, "%g", load);
   return buffer;
}

// Every text goes through here, so that no value can add or move fields.
template <class Fields>
void appendFields(std::string& out, const Fields& fields) {
   bool first = true;
   for (std::string_view field : fields) {
      checkSharedFileValue(field);
      if (!first) out += '|';
      out += field;
      first = false;
   }
   out += '\n';
}

// A braced list cannot deduce the template parameter of appendFields, so this overload gives it a
// type.
void appendLine(std::string& out, std::initializer_list<std::string_view> fields) { appendFields(out, fields); }
void appendLine(std::string& out, const std::vector<std::string_view>& fields) { appendFields(out, fields); }

}

ClusterFileState ClusterFileState::parse(std::string_view text) {
   ClusterFileState state;
   std::vector<std::string_view> lines = splitSharedFileLines(text);
   size_t i = 0;
   for (; i < lines.size() && lines[i] != sectionEnd; ++i) {
      auto fields = splitSharedFileFields(lines[i], false);
      // Only a lower bound: fields after the ninth are ignored.
      if (fields.size() < 9) throwMalformed(lines[i]);
      NodeInfo node;
      node.nodeId = fields[0];
      node.status = parseNumber<uint8_t>(fields[1], lines[i]);
      node.resourcePool = fields[2];
      node.address = fields[3];
      node.port = parseNumber<uint16_t>(fields[4], lines[i]);
      node.load = parseLoad(fields[5], lines[i]);
      node.version = fields[6];
      node.minServiceVersion = NordaServiceVersion::parse(fields[7]);
      node.maxServiceVersion = NordaServiceVersion::parse(fields[8]);
      // Starts with an empty map, not an absent one, because the capability section below
      // dereferences it without a check.
      node.capabilities.emplace();
      state.nodes.push_back(std::move(node));
   }
   // The increment steps over the "---" that ended the previous loop. If the text ended early, the
   // index is already past the end and the remaining loops do nothing, so an empty text gives an
   // empty state.
   for (++i; i < lines.size() && lines[i] != sectionEnd; ++i) {
      auto fields = splitSharedFileFields(lines[i], false);
      if (fields.size() < 3) throwMalformed(lines[i]);
      Hold hold;
      if (fields[2] == "Shared")
         hold.accessMode = ClusterLockDirectory::AccessMode::Shared;
      else if (fields[2] == "Exclusive")
         hold.accessMode = ClusterLockDirectory::AccessMode::Exclusive;
      else
         throwMalformed(lines[i]);
      // A line with exactly three fields yields a hold without holders.
      hold.holders.assign(fields.begin() + 3, fields.end());
      // If an entry is listed twice, the later line replaces the earlier one.
      state.entries[{parseCategory(fields[1], lines[i]), std::string(fields[0])}] = std::move(hold);
   }
   for (++i; i < lines.size() && lines[i] != sectionEnd; ++i) {
      auto fields = splitSharedFileFields(lines[i], false);
      if (fields.size() < 4) throwMalformed(lines[i]);
      // The text NULL leaves that end of the range without a version.
      NordaServiceVersionRange range{parseOptionalVersion(fields[2]), parseOptionalVersion(fields[3])};
      // The first node with this id gets the capability; a line naming an unknown node is dropped
      // without an error. A repeated capability name keeps its first range, since emplace does not
      // overwrite.
      for (NodeInfo& node : state.nodes) {
         if (node.nodeId != fields[0]) continue;
         node.capabilities->emplace(std::string(fields[1]), range);
         break;
      }
   }
   for (++i; i < lines.size(); ++i) {
      auto fields = splitSharedFileFields(lines[i], true);
      // Five fixed fields, then pairs of database name and uploaded flag: 5 or 7 fields are
      // accepted, 6 or 8 are not.
      if (fields.size() < 5 || (fields.size() - 5) % 2 != 0) throwMalformed(lines[i]);
      ClusterStateDirectory::MigrationInfo migration;
      migration.entity = {std::string(fields[0]), parseCategory(fields[1], lines[i])};
      // An empty field means that no node is assigned, which serialize writes the same way.
      if (!fields[2].empty()) migration.nodeId = std::string(fields[2]);
      migration.ready = parseNumber<int64_t>(fields[3], lines[i]) != 0;
      migration.expirationDate = parseNumber<uint64_t>(fields[4], lines[i]);
      for (size_t d = 5; d < fields.size(); d += 2)
         migration.databases.push_back({DatabaseId(std::string(fields[d]), std::nullopt), parseNumber<int64_t>(fields[d + 1], lines[i]) != 0});
      // Copied beforehand because the record containing it is moved into the map in the same call.
      auto key = migration.entity;
      state.migrations.insert_or_assign(std::move(key), std::move(migration));
   }
   return state;
}

std::string ClusterFileState::serialize() const {
   std::string out;
   // Holds alone do not produce any text: with no nodes and no migrations the entries are left out
   // as well.
   if (nodes.empty() && migrations.empty()) return out;
   for (const NodeInfo& node : nodes)
      appendLine(out, {node.nodeId, std::to_string(node.status), node.resourcePool, node.address, std::to_string(node.port),
                         loadText(node.load), node.version, node.minServiceVersion.toString(), node.maxServiceVersion.toString()});
   out += "---\n";
   for (const auto& [key, hold] : entries) {
      std::vector<std::string_view> fields{key.second, entityTypeName(key.first),
         hold.accessMode == ClusterLockDirectory::AccessMode::Shared ? "Shared" : "Exclusive"};
      fields.insert(fields.end(), hold.holders.begin(), hold.holders.end());
      appendLine(out, fields);
   }
   out += "---\n";
   for (const NodeInfo& node : nodes) {
      // Writes nothing for absent capabilities, so after a round trip they come back as an empty
      // map.
      if (!node.capabilities) continue;
      for (const auto& [name, range] : *node.capabilities)
         appendLine(out, {node.nodeId, name, versionText(range.minVersion), versionText(range.maxVersion)});
   }
   out += "---\n";
   for (const auto& [key, migration] : migrations) {
      // Needs a named string because the vector below stores only views; a temporary would be gone
      // before appendLine reads it.
      std::string expiration = std::to_string(migration.expirationDate);
      std::vector<std::string_view> fields{key.name, entityTypeName(key.type), migration.nodeId ? std::string_view(*migration.nodeId) : std::string_view(),
         migration.ready ? "1" : "0", expiration};
      for (const auto& database : migration.databases) {
         fields.push_back(database.id.getName());
         fields.push_back(database.uploaded ? "1" : "0");
      }
      appendLine(out, fields);
   }
   return out;
}

}
