// The file and stdout targets of COPY TO, the file writer behind the first and the writer that
// dumps what it writes.
#include "rts/external/ExternalFormatTarget.hpp"

#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogListener.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

#include <boost/filesystem/path.hpp>

#include <new>
#include <system_error>

namespace norda {

// Gives an export its byte sink: createWriter asks the concrete target for a writer through
// createWriterImpl and, while this setting is on, wraps it in one that duplicates the bytes into a
// dump file. The file target opens its file only at that moment, whereas the stdout target carries
// a writer since its construction and gives it away. Targets live in memory the caller provides,
// so create and destroy run constructor and destructor in place and free no storage for the target
// itself.
Setting<bool> dumpStdoutData(SettingOptions::Mutable, "dump_stdout_data", "Dump the external output data to a file", false);

namespace {

constexpr const char* modulePath = "rts/external/ExternalFormatTarget";
constexpr const char* writerModulePath = "rts/runtime/ExternalTargetWriter";

// Writes one file; every system error names the file.
class FileWriter final : public ExternalTargetWriter {
   public:
   explicit FileWriter(GrowableFile file) : file(std::move(file)) {}

   void write(const void* data, uint64_t size) override {
      // An empty write ends before the limit check and the system call, so data is not looked at
      // when size is 0.
      if (size == 0) return;
      // Stands outside the try, so an error of the limit check passes on as thrown, without the
      // message below.
      file.checkSizeLimit(size, "File::write()", GrowableFile::atEnd);
      try {
         file.write(data, size);
      } catch (const std::system_error& error) {
         RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
            LocalizedString(writerModulePath, "Norda was unable to write to {0}.", file.getPath().string()), error);
      }
   }
   void finish() override { file.close(); }

   private:
   GrowableFile file;
};

// Copies every byte it writes into its dump file, which stays open until the writer goes.
class DumpingExternalTargetWriter final : public ExternalTargetWriter {
   public:
   DumpingExternalTargetWriter(std::unique_ptr<ExternalTargetWriter> inner, GrowableFile dumpFile)
      : inner(std::move(inner)), dumpFile(std::move(dumpFile)) {}

   void write(const void* data, uint64_t size) override {
      // The real output goes first: if it throws, the dump does not get these bytes. A failing
      // dump write in turn reaches the caller although the real output already took the data.
      inner->write(data, size);
      // Empty writes are still forwarded above; only the dump skips them.
      if (size == 0) return;
      dumpFile.checkSizeLimit(size, "File::write()", GrowableFile::atEnd);
      dumpFile.write(data, size);
   }
   // Row handling is left to the inner writer, so wrapping does not change what the caller sees.
   // The dump receives no row marks, just the bytes one after the other.
   bool keepsRowsApart() const override { return inner->keepsRowsApart(); }
   void endRow() override { inner->endRow(); }
   void finish() override { inner->finish(); }

   private:
   // Destroyed after the dump file is closed.
   std::unique_ptr<ExternalTargetWriter> inner;
   GrowableFile dumpFile;
};

}

ExternalFormatTarget::~ExternalFormatTarget() = default;

std::unique_ptr<ExternalTargetWriter> ExternalFormatTarget::createWriter(QueryResources& resources) {
   std::unique_ptr<ExternalTargetWriter> writer = createWriterImpl(resources);
   // Without a writer, as when the stdout target already gave its own away, no dump file is
   // created.
   if (!writer || !dumpStdoutData.get()) return writer;
   TransactionBase& transaction = *resources.transaction;
   // Exactly the 36 characters of a UUID's text form, 32 hex digits and 4 hyphens. There is no
   // room for a NUL, hence the explicit length when the string is built.
   char uuid[36];
   formatUUID(generateUUID(), uuid);
   // The fresh UUID keeps dumps of different statements apart in the shared directory.
   boost::filesystem::path path = logging::getLogDirectory() / ("stdout_" + std::string(uuid, sizeof(uuid)) + ".data");
   GrowableFile dumpFile(transaction.getSession().getGlobalInfrastructure().getTempDiskSpaceHook());
   dumpFile.create(path, false, AccessMode::ReadWrite);
   // Listed only after create succeeded, so a failed creation leaves no entry behind.
   transaction.externalDumpFiles.push_back(path.string());
   return std::make_unique<DumpingExternalTargetWriter>(std::move(writer), std::move(dumpFile));
}

void ExternalFormatFileTarget::create(ExternalFormatFileTarget& target, const char* path) { new (&target) ExternalFormatFileTarget(path); }

void ExternalFormatFileTarget::destroy(ExternalFormatFileTarget& target) noexcept { target.~ExternalFormatFileTarget(); }

std::unique_ptr<ExternalTargetWriter> ExternalFormatFileTarget::createWriterImpl(QueryResources& resources) {
   boost::filesystem::path fullPath(path);
   GrowableFile file(resources.transaction->getSession().getGlobalInfrastructure().getTempDiskSpaceHook());
   try {
      // Server files that COPY TO writes are the server's own: nobody else reads them.
      file.createPrivate(fullPath);
   } catch (const std::system_error& error) {
      // Creation fails here, before a writer exists, so the export gets the error without having
      // written a byte.
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Norda was unable to create the file {0}.", fullPath.string()), error);
   }
   return std::make_unique<FileWriter>(std::move(file));
}

void ExternalFormatStdoutTarget::create(ExternalFormatStdoutTarget& target, uint64_t columnCount, ExecutionInputInfo& info, bool binary) {
   // The stdout writer is made now, not in createWriterImpl, which is why that function can ignore
   // its resources.
   new (&target) ExternalFormatStdoutTarget(info.createStdoutWriter(columnCount, binary));
}

void ExternalFormatStdoutTarget::destroy(ExternalFormatStdoutTarget& target) noexcept { target.~ExternalFormatStdoutTarget(); }

// Moving from the unique_ptr leaves it null, so a second call returns null, which createWriter
// passes on.
std::unique_ptr<ExternalTargetWriter> ExternalFormatStdoutTarget::createWriterImpl(QueryResources&) { return std::move(writer); }

}
