/*
 * Reads the directory tree of a container file into memory and finds nodes in it by path. Open
 * checks the header and then parses nodes recursively from the root extent, copying fields through
 * a bounded cursor. File nodes keep only the range of their data, which is checked but not read.
 * Lookup works on the finished tree alone and accepts names that differ only in their Unicode
 * composition.
 */
#include "rts/rvx/file/Package.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/FileDataStream.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Unicode.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/file/PackagePaths.hpp"

#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/rvx/file/Package";

using rvx::RVX_RangeError;
using rvx::RVX_RuntimeError;

// One instance serves a whole Open and is passed by reference, so the budget counts down over all
// branches of the tree together.
struct Source {
   FileDataStream stream;
   uint64_t size;
   // Node parses left before the open gives up.
   uint64_t budget;
};

// A read position inside one node's extent; fields are copied out of the mapped file through the
// stream, so that a fault of the mapping becomes an error.
class Cursor {
   public:
   Cursor(Source& source, const Package::Extent& extent) : source(source), current(extent.begin), end(extent.end) {
      // The ordered bounds let the later checks subtract current from end without wrapping.
      // Whether the extent lies within the file is checked by the callers.
      if (extent.end < extent.begin) throw RVX_RangeError(40227, "invalid range");
      if (extent.end - extent.begin > 0xFFFFFFFFull) throw RVX_RangeError(40228, "invalid range");
   }

   // The width may be at most 8, the size of the local buffer.
   uint64_t read(uint32_t width) {
      uint8_t bytes[8];
      take(width, bytes);
      return rvx::loadLittleEndian(bytes, width);
   }

   std::u16string readName() {
      // The count is in UTF-16 units and has 32 bits, so doubling it cannot overflow 64 bits; a
      // count of 3 claims the next 6 bytes.
      uint64_t count = read(4);
      // Checked before anything is allocated: the count cannot ask for more than the node holds.
      if (end - current < 2 * count) throw RVX_RangeError(40229, "out of range");
      std::vector<uint8_t> bytes(2 * count);
      take(bytes.size(), bytes.data());
      std::u16string name;
      for (uint64_t i = 0; i < count; ++i) {
         char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
         // A zero unit ends the name early, but the cursor has already passed all the counted
         // units, so the next field is still read from its proper place.
         if (unit == 0) break;
         name += unit;
      }
      return name;
   }

   bool atEnd() const { return current == end; }

   private:
   void take(uint64_t length, void* destination) {
      // Every field read comes through here, and the position advances only after the stream has
      // delivered the bytes.
      if (end - current < length) throw RVX_RangeError(40229, "out of range");
      source.stream.ReadAt(current, length, destination);
      current += length;
   }

   Source& source;
   uint64_t current;
   uint64_t end;
};

std::shared_ptr<const Package::Node> parseNode(Source& source, const Package::Extent& extent, uint32_t depth) {
   if (extent.begin > extent.end || extent.end > source.size) throw RVX_RangeError(40280, "invalid range");
   // The depth limit stops a directory that contains itself. The budget bounds the total work when
   // many entries refer to the same extent, which depth alone would let multiply at every level.
   if (depth > Package::maximumDepth || source.budget == 0) throw RVX_RangeError(40280, "invalid range");
   --source.budget;
   Cursor cursor(source, extent);
   uint32_t type = static_cast<uint32_t>(cursor.read(4));
   if (type == Package::directoryType) {
      uint64_t count = cursor.read(4);
      struct Entry {
         std::u16string name;
         Package::Extent child;
      };
      std::vector<Entry> entries;
      // The count is not used to reserve memory. One that is too large runs into the end of the
      // node and throws there. Each entry takes 4 bytes of count, the name, and two 8-byte bounds,
      // so a name of 3 units makes 26 bytes.
      for (uint64_t i = 0; i < count; ++i) {
         Entry entry;
         entry.name = cursor.readName();
         entry.child.begin = cursor.read(8);
         entry.child.end = cursor.read(8);
         entries.push_back(std::move(entry));
      }
      // Bytes left over reject the directory before any child is parsed.
      if (!cursor.atEnd()) throw RVX_RangeError(40277, "node not consumed");
      std::map<std::u16string, std::shared_ptr<const Package::Node>> children;
      // If a name occurs twice, the later entry replaces the earlier one, though both are parsed
      // and both use up budget.
      for (const Entry& entry : entries) children[entry.name] = parseNode(source, entry.child, depth + 1);
      return std::make_shared<Package::Directory>(extent, std::move(children));
   }
   if (type == Package::fileType) {
      Package::Extent data;
      data.begin = cursor.read(8);
      data.end = cursor.read(8);
      std::u16string name = cursor.readName();
      if (!cursor.atEnd()) throw RVX_RangeError(40278, "node not consumed");
      // Equal bounds are valid and describe an empty file.
      if (data.begin > data.end || data.end > source.size) throw RVX_RangeError(40279, "invalid range");
      return std::make_shared<Package::File>(extent, data, std::move(name));
   }
   throw RVX_RangeError(40281, "bad node type");
}

// The decomposed form of text when it differs from text (or ICU cannot tell); nothing otherwise.
bool normaliseWide(const UNormalizer2* normaliser, const std::u16string& text, std::u16string& output) {
   UErrorCode status = U_ZERO_ERROR;
   const UChar* units = reinterpret_cast<const UChar*>(text.data());
   // The limit keeps four times the length within int32_t: 4 times 268435455 is 1073741820.
   if (text.size() > 0x0FFFFFFF) throw RVX_RuntimeError("NormaliseWide: Normalise error", 40276);
   int32_t length = static_cast<int32_t>(text.size());
   UNormalizationCheckResult check = rvx::unicode::quickCheck(normaliser, units, length, &status);
   if (U_FAILURE(status)) throw RVX_RuntimeError("NormaliseWide: Quick Check error", 40275);
   // Only a definite yes skips the work. An undecided check goes on to normalise, so the output
   // may turn out equal to the text.
   if (check == UNORM_YES) return false;
   std::u16string buffer(4 * text.size() + 1, u'\0');
   int32_t written = rvx::unicode::normalize(normaliser, units, length, reinterpret_cast<UChar*>(buffer.data()),
      4 * length, &status);
   // A result longer than the capacity given also arrives here as a failure status, never as a
   // shortened name.
   if (U_FAILURE(status)) throw RVX_RuntimeError("NormaliseWide: Normalise error", 40276);
   buffer.resize(static_cast<size_t>(written));
   output = std::move(buffer);
   return true;
}

// Tries the exact name, then its decomposed form, then the decomposed form of each entry. A leaf
// with U+00E9 finds an entry stored as e and U+0301 in the second step; the reverse case needs the
// scan.
std::shared_ptr<const Package::Node> findEntry(const Package::Directory& directory, const std::u16string& leaf) {
   if (auto exact = directory.entries.find(leaf); exact != directory.entries.end()) return exact->second;
   UErrorCode status = U_ZERO_ERROR;
   // The NFC data in decompose mode yields canonical decomposition, the form both sides are
   // compared in.
   const UNormalizer2* normaliser = rvx::unicode::getNormalizer(nullptr, "nfc", UNORM2_DECOMPOSE, &status);
   if (U_FAILURE(status)) return nullptr;
   std::u16string target = leaf;
   try {
      std::u16string decomposed;
      if (normaliseWide(normaliser, leaf, decomposed)) {
         if (auto found = directory.entries.find(decomposed); found != directory.entries.end()) return found->second;
         target = std::move(decomposed);
      }
   } catch (const RVX_RuntimeError&) {
      return nullptr;
   }
   for (const auto& [name, child] : directory.entries) {
      try {
         std::u16string decomposed;
         // Names that are already decomposed return false and are passed over, since the map
         // lookups above would have found them. A name that cannot be normalised is skipped
         // without ending the scan.
         if (normaliseWide(normaliser, name, decomposed) && decomposed == target) return child;
      } catch (const RVX_RuntimeError&) {
      }
   }
   return nullptr;
}

}

Package::Node::~Node() = default;

std::shared_ptr<const Package::Node> Package::Open(const std::shared_ptr<rvx::DataFile>& file) {
   uint64_t size = file->getSize();
   // The smallest node, an empty directory, takes 8 bytes for its type and count. A file of 8000
   // bytes therefore has room for at most 1000 separate nodes, and that is the budget.
   Source source{FileDataStream(file, 0, size), size, size / 8};
   std::string path = rvx::toUtf8(file->getPath());
   // The size is checked first because the header cursor takes its extent as lying inside the
   // file.
   if (size < headerSize) {
      throw RVX_RuntimeError(
         LocalizedString(modulePath, "File is not a RVX database: '{0}'", path).localized(), 40282);
   }
   Cursor header(source, Extent{0, headerSize});
   uint64_t magic = header.read(8);
   uint32_t version = static_cast<uint32_t>(header.read(4));
   Extent root;
   root.begin = header.read(8);
   root.end = header.read(8);
   // The signature is judged before the version, so that a foreign file is not reported as having
   // a wrong version.
   if (magic != signature) {
      throw RuntimeException(makeSqlstate("42809"),
         LocalizedString(modulePath, "The file '{0}' is either not a RVX database, or the file has been corrupted.", path));
   }
   // The subtraction is unsigned: version 0 wraps to 4294967295, so one comparison rejects both 0
   // and everything from 3 up.
   if (version - 1 >= 2) {
      throw RuntimeException(makeSqlstate("0AS01"),
         LocalizedString(modulePath,
            "The RVX database '{0}' has an invalid version {1}. The minimum supported version is {2}, the maximum is {3}.",
            path, static_cast<uint64_t>(version), uint64_t(1), uint64_t(2)));
   }
   return parseNode(source, root, 0);
}

std::shared_ptr<const Package::Node> Package::Lookup(const std::shared_ptr<const Node>& start, std::u16string_view path) {
   // The components from the last to the first, split off one at a time without recursion: a path
   // comes from the package's own property files and may hold any number of separators.
   std::vector<std::u16string_view> leaves;
   // An empty path or "." yields no components, and the start node itself is returned.
   while (!path.empty() && path != u".") {
      auto [parent, leaf] = rvx::SplitPath(path);
      // Two leading separators split into themselves.
      if (parent == path) return nullptr;
      leaves.push_back(leaf);
      path = parent;
   }
   std::shared_ptr<const Node> node = start;
   // Components a, b, c were collected as c, b, a, so the reverse walk descends from a.
   for (auto leaf = leaves.rbegin(); leaf != leaves.rend(); ++leaf) {
      // The cast gives null for a file node as well as for an entry that was not found, so a path
      // continuing below either one ends in nullptr.
      auto directory = std::dynamic_pointer_cast<const Directory>(node);
      if (!directory) return nullptr;
      node = findEntry(*directory, std::u16string(*leaf));
   }
   return node;
}

}
