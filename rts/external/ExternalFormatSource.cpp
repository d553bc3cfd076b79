// The file and stdin sources of external input and the file readers behind them.
#include "rts/external/ExternalFormatSource.hpp"

#include "infra/osdep/File.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

#include <boost/filesystem/path.hpp>

#include <new>
#include <system_error>

namespace norda {

Setting<std::string> loadPath(SettingOptions(0), "load_path",
   "Path to load external files from. Must end with \\ (windows) or / (mac,linux)", "");

namespace {

constexpr const char* modulePath = "rts/external/ExternalFormatSource";

[[noreturn]] void throwUnableToRead(const boost::filesystem::path& path, const std::system_error& error) {
   RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
      LocalizedString(modulePath, "Norda was unable to read from {0}.", path.string()), error);
}

// Reads one file; every system error names the file.
class FileReader : public ExternalSourceReader {
   public:
   explicit FileReader(boost::filesystem::path path) : path(std::move(path)) {}

   uint64_t read(void* destination, uint64_t length) override {
      try {
         return getFile().read(destination, length);
      } catch (const std::system_error& error) {
         throwUnableToRead(path, error);
      }
   }
   // A seek forward; the bytes beyond the end count as skipped too, the next read then finds none.
   uint64_t skip(uint64_t length) override {
      try {
         getFile().skip(static_cast<int64_t>(length));
         return length;
      } catch (const std::system_error& error) {
         throwUnableToRead(path, error);
      }
   }
   bool canRewind() const override { return true; }
   void rewind() override {
      try {
         getFile().seek(0);
      } catch (const std::system_error& error) {
         throwUnableToRead(path, error);
      }
   }
   uint64_t getSize() const override {
      try {
         return getFile().getSize();
      } catch (const std::system_error& error) {
         throwUnableToRead(path, error);
      }
   }

   virtual const File& getFile() const = 0;
   virtual File& getFile() = 0;

   private:
   boost::filesystem::path path;
};

class OwningFileReader final : public FileReader {
   public:
   OwningFileReader(boost::filesystem::path path, File file) : FileReader(std::move(path)), file(std::move(file)) {}

   const File& getFile() const override { return file; }
   File& getFile() override { return file; }

   private:
   File file;
};

}

ExternalFormatSource::~ExternalFormatSource() = default;

std::unique_ptr<ExternalSourceReader> ExternalFormatSource::createReader(QueryResources&) {
   return createReaderImpl();
}

void ExternalFormatFileSource::create(ExternalFormatFileSource& source, const char* path, bool shareWrite, uint64_t offset) {
   new (&source) ExternalFormatFileSource(path, shareWrite, offset);
}

void ExternalFormatFileSource::destroy(ExternalFormatFileSource& source) noexcept {
   source.~ExternalFormatFileSource();
}

std::unique_ptr<ExternalSourceReader> ExternalFormatFileSource::createReaderImpl() {
   // The prefix is put in front as it is: the setting's value says where the separator goes.
   std::string name = loadPath.isExplicitlySet() ? loadPath.get() + path : std::string(path);
   boost::filesystem::path fullPath(name);
   File file;
   try {
      file.open(fullPath, false, ShareMode::Read | (shareWrite ? ShareMode::Write : ShareMode::None));
      if (offset != 0) file.skip(static_cast<int64_t>(offset));
   } catch (const std::system_error& error) {
      throwUnableToRead(fullPath, error);
   }
   return std::make_unique<OwningFileReader>(std::move(fullPath), std::move(file));
}

void ExternalFormatStdinSource::create(ExternalFormatStdinSource& source, uint16_t columnCount, ExecutionInputInfo& info) {
   new (&source) ExternalFormatStdinSource(info.createStdinReader(columnCount));
}

void ExternalFormatStdinSource::destroy(ExternalFormatStdinSource& source) noexcept {
   source.~ExternalFormatStdinSource();
}

std::unique_ptr<ExternalSourceReader> ExternalFormatStdinSource::createReaderImpl() {
   return std::move(reader);
}

}
