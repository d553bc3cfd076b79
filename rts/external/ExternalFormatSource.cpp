// The file and stdin sources of external input, the file readers behind them and the reader
// that dumps what it reads.
#include "rts/external/ExternalFormatSource.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LogListener.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>

namespace norda {

Setting<std::string> loadPath(SettingOptions(0), "load_path",
   "Path to load external files from. Must end with \\ (windows) or / (mac,linux)", "");
Setting<bool> dumpStdinData(SettingOptions::Mutable, "dump_stdin_data", "Dump the external input data to a file", false);

namespace {

constexpr const char* modulePath = "rts/external/ExternalFormatSource";

// Reads one file up to an end, its size by default; every system error names the file.
class FileReader final : public ExternalSourceReader {
   public:
   FileReader(boost::filesystem::path path, File file, uint64_t position, uint64_t end)
      : path(std::move(path)), file(std::move(file)), position(position), end(end) {}

   uint64_t read(void* destination, uint64_t length) override {
      try {
         uint64_t n = file.read(destination, std::min(length, end - std::min(end, position)));
         position += n;
         return n;
      } catch (const std::system_error& error) {
         throwUnableToRead(path.string(), error);
      }
   }
   // A seek forward; the bytes beyond the end count as skipped too, the next read then finds none.
   uint64_t skip(uint64_t length) override {
      try {
         file.skip(static_cast<int64_t>(length));
         position += length;
         return length;
      } catch (const std::system_error& error) {
         throwUnableToRead(path.string(), error);
      }
   }
   bool canRewind() const override { return true; }
   void rewind() override {
      try {
         file.seek(0);
         position = 0;
      } catch (const std::system_error& error) {
         throwUnableToRead(path.string(), error);
      }
   }
   uint64_t getSize() const override {
      try {
         return std::min(file.getSize(), end);
      } catch (const std::system_error& error) {
         throwUnableToRead(path.string(), error);
      }
   }

   private:
   boost::filesystem::path path;
   File file;
   uint64_t position;
   uint64_t end;
};

// The end of the last whole line from start on: a file another process appends lines to may end in
// part of one, which its writer has not finished.
uint64_t endOfLastLine(File& file, uint64_t start) {
   char block[4096];
   for (uint64_t end = file.getSize(); end > start;) {
      uint64_t length = std::min<uint64_t>(sizeof(block), end - start);
      uint64_t from = end - length;
      file.pread(block, length, from);
      for (uint64_t i = length; i > 0; --i)
         if (block[i - 1] == '\n') return from + i;
      end = from;
   }
   return start;
}

// Copies every byte it reads or skips into its dump file; rewinding is not offered, since the
// dump could not follow it.
class DumpingExternalSourceReader final : public ExternalSourceReader {
   public:
   DumpingExternalSourceReader(std::unique_ptr<ExternalSourceReader> inner, GrowableFile dumpFile)
      : inner(std::move(inner)), dumpFile(std::move(dumpFile)) {}

   uint64_t read(void* destination, uint64_t length) override {
      uint64_t n = inner->read(destination, length);
      dump(destination, n);
      return n;
   }
   uint64_t getSize() const override { return inner->getSize(); }

   private:
   void dump(const void* bytes, uint64_t length) {
      if (length == 0) return;
      dumpFile.checkSizeLimit(length, "File::write()", GrowableFile::atEnd);
      dumpFile.write(bytes, length);
   }

   // Destroyed after the dump file is closed.
   std::unique_ptr<ExternalSourceReader> inner;
   GrowableFile dumpFile;
};

}

ExternalFormatSource::~ExternalFormatSource() = default;

std::unique_ptr<ExternalSourceReader> ExternalFormatSource::createReader(QueryResources& resources) {
   std::unique_ptr<ExternalSourceReader> reader = createReaderImpl();
   if (!reader || !dumpStdinData.get()) return reader;
   TransactionBase& transaction = *resources.transaction;
   char uuid[36];
   formatUUID(generateUUID(), uuid);
   // Every kind of source dumps under the same prefix.
   boost::filesystem::path path = logging::getLogDirectory() / ("stdin_" + std::string(uuid, sizeof(uuid)) + ".data");
   GrowableFile dumpFile(transaction.getSession().getGlobalInfrastructure().getTempDiskSpaceHook());
   dumpFile.create(path, false, AccessMode::ReadWrite);
   transaction.externalDumpFiles.push_back(path.string());
   return std::make_unique<DumpingExternalSourceReader>(std::move(reader), std::move(dumpFile));
}

void ExternalFormatFileSource::create(ExternalFormatFileSource& source, const char* path, bool shareWrite, uint64_t offset) {
   new (&source) ExternalFormatFileSource(path, shareWrite, offset);
}

void ExternalFormatFileSource::destroy(ExternalFormatFileSource& source) noexcept {
   source.~ExternalFormatFileSource();
}

std::unique_ptr<ExternalSourceReader> ExternalFormatFileSource::createReaderImpl() {
   File file;
   boost::filesystem::path fullPath(loadPath.isExplicitlySet() ? loadPath.get() + path : std::string(path));
   uint64_t end = std::numeric_limits<uint64_t>::max();
   try {
      fullPath = openServerFile(file, path, ShareMode::Read | (shareWrite ? ShareMode::Write : ShareMode::None));
      if (shareWrite) end = endOfLastLine(file, offset);
      if (offset != 0) file.skip(static_cast<int64_t>(offset));
   } catch (const std::system_error& error) {
      throwUnableToRead(fullPath.string(), error);
   }
   return std::make_unique<FileReader>(std::move(fullPath), std::move(file), offset, end);
}

boost::filesystem::path resolveServerFile(const char* path) {
   // The prefix is put in front as it is: the setting's value says where the separator goes.
   if (!loadPath.isExplicitlySet()) return boost::filesystem::path(path);
   boost::filesystem::path fullPath(loadPath.get() + path);
   checkWithinLoadPath(fullPath);
   return fullPath;
}

boost::filesystem::path openServerFile(File& file, const std::string& path, uint32_t shareMode) {
   // The file opened is the file checked: within load_path, with links resolved, and no link put in its place since.
   boost::filesystem::path fullPath = resolveServerFile(path.c_str());
   file.openNoFollow(fullPath, shareMode);
   return fullPath;
}

void checkWithinLoadPath(const boost::filesystem::path& fullPath) {
   // A path that cannot be resolved is taken as written, without its "." and ".." parts.
   auto resolve = [](const boost::filesystem::path& path) {
      boost::system::error_code error;
      boost::filesystem::path resolved = boost::filesystem::weakly_canonical(path, error);
      return error ? boost::filesystem::absolute(path).lexically_normal() : resolved;
   };
   // The setting names a folder when it ends in a separator; otherwise its text is a prefix of
   // names in its parent folder.
   const std::string& setting = loadPath.get();
   boost::filesystem::path folder(setting);
   if (!setting.empty() && setting.back() != '/') folder = folder.parent_path();
   boost::filesystem::path root = resolve(folder.empty() ? boost::filesystem::path(".") : folder);
   boost::filesystem::path resolved = resolve(fullPath);
   // Component by component: every part of the root, then at least one more.
   auto rootPart = root.begin(), part = resolved.begin();
   for (; rootPart != root.end(); ++rootPart) {
      // A root ending in a separator has an empty or "." last part.
      if (std::next(rootPart) == root.end() && (rootPart->empty() || *rootPart == ".")) break;
      if (part == resolved.end() || *part != *rootPart) break;
      ++part;
   }
   bool rootDone = rootPart == root.end() || (std::next(rootPart) == root.end() && (rootPart->empty() || *rootPart == "."));
   bool inside = rootDone && part != resolved.end();
   if (!inside)
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "The file {0} does not lie within the load_path.", fullPath.string()));
}

void ExternalFormatStdinSource::create(ExternalFormatStdinSource& source, uint64_t columnCount, ExecutionInputInfo& info, bool binary) {
   // The plan's source counts its columns in 16 bits.
   new (&source) ExternalFormatStdinSource(info.createStdinReader(static_cast<uint16_t>(columnCount), binary));
}

void ExternalFormatStdinSource::destroy(ExternalFormatStdinSource& source) noexcept {
   source.~ExternalFormatStdinSource();
}

std::unique_ptr<ExternalSourceReader> ExternalFormatStdinSource::createReaderImpl() {
   return std::move(reader);
}

void throwUnableToRead(const std::string& path, const std::system_error& error) {
   RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
      LocalizedString(modulePath, "Norda was unable to read from {0}.", path), error);
}

}
