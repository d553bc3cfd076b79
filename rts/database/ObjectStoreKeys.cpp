// The object store's encryption keys: key texts, the key record that keeps the data key wrapped under a key derived from the key text, creating, unlocking and re-wrapping it.
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ObjectStoreSupport.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/EncryptionKeyProvider.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <system_error>

namespace norda {

using objectstore::modulePath;

namespace {

// The record: method, derivation, padding, W (u32), 0 (u16), padding, creation time (u64),
// the derivation parameters, the wrapped-key block.
constexpr uint64_t headerSize = 24;
// parseKeyRecord does not read this u32; it takes the block's length from what is left of the
// record after the header and the parameters.
constexpr uint64_t wrappedLengthOffset = 4;
// The eight bytes of the time end at 24, exactly where the derivation parameters begin, so moving
// this field or growing it means changing headerSize as well.
constexpr uint64_t creationTimeOffset = 16;

// What a stored key record says, its parameters and block pointing into the record.
struct KeyRecord {
   EncryptionMethod method;
   KeyDerivation::Method derivation;
   uint64_t creationTime;
   // Both pointers borrow from the bytes given to parseKeyRecord, so those bytes must outlive
   // every use of the record: unlock keeps them in the store, changeEncryptionKey in its local
   // buffer.
   const uint8_t* parameters;
   uint64_t parameterSize;
   const uint8_t* block;
   uint64_t blockSize;
};

[[noreturn]] void throwDamagedRecord(const StorageIdentifier& identifier) {
   throw RuntimeException(makeSqlstate("XX001"),
      LocalizedString(modulePath, "the encryption key record of database \"{0}\" is damaged", identifier.toString()));
}

// Splits a record by its total size. With a salt length of 16, a record of 100 bytes has its
// parameters at offset 24 and a block of 100 - 24 - 16 = 60 bytes at offset 40.
KeyRecord parseKeyRecord(const void* data, uint64_t size, const StorageIdentifier& identifier) {
   const auto* bytes = static_cast<const uint8_t*>(data);
   // This has to come first: the method bytes and the creation time are read without a further
   // bounds check.
   if (size < headerSize) throwDamagedRecord(identifier);
   KeyRecord record{};
   // Both bytes are checked before they are cast, so the cipher and derivation lookups that follow
   // get a method this code knows. A record with another method byte counts as damaged, not as
   // unsupported.
   if (bytes[0] != static_cast<uint8_t>(EncryptionMethod::Aes256Gcm) ||
       bytes[1] > static_cast<uint8_t>(KeyDerivation::Method::Pbkdf2))
      throwDamagedRecord(identifier);
   record.method = static_cast<EncryptionMethod>(bytes[0]);
   record.derivation = static_cast<KeyDerivation::Method>(bytes[1]);
   // Copied rather than read through a pointer cast, because nothing here guarantees that the
   // record is aligned for a u64.
   std::memcpy(&record.creationTime, bytes + creationTimeOffset, sizeof(record.creationTime));
   record.parameterSize = getKeyDerivation(record.derivation).getSaltLength();
   // Compared this way round, a short record can never make the block's size wrap.
   if (size - headerSize < record.parameterSize) throwDamagedRecord(identifier);
   record.parameters = bytes + headerSize;
   record.block = record.parameters + record.parameterSize;
   // A record that ends right after its parameters passes with a block size of 0; judging the
   // block itself is left to the cipher when it unwraps the key.
   record.blockSize = size - headerSize - record.parameterSize;
   return record;
}

void writeMethodEntries(logging::Log& log, uint64_t creationTime, EncryptionMethod method,
   KeyDerivation::Method derivation) {
   writeEntry(log, "key-creation-time", DateTimeRuntime::timestampToString(creationTime));
   writeEntry(log, "encryption", encryptionMethodName(method));
   writeEntry(log, "key-derivation", keyDerivationMethodName(derivation));
}

// A mismatch is logged and the operation goes on: the derivation is asked for the cipher's key
// length whatever the length of the key bytes, so a shorter or longer key still gives a usable
// key-encryption key.
void warnOnLengthMismatch(const char* key, const char* message, uint64_t expected, uint64_t actual) {
   if (expected == actual) return;
   logging::Log log(logging::Level::warning, key);
   if (!log.active) return;
   writeEntry(log, "msg", message);
   writeEntry(log, "cipher-expected", formatBitLength(expected));
   writeEntry(log, "actual", formatBitLength(actual));
}

// Writes "success": false when the operation leaves with an error.
struct SuccessEntry {
   // The entry refers to the log, so it must be declared after it: locals are destroyed in reverse
   // order, and the destructor below still writes to the log.
   logging::Log& log;
   bool succeeded = false;

   // Runs on normal exit and during unwinding alike. Callers set succeeded before they write their
   // own "success": true, so that a log does not get both entries.
   ~SuccessEntry() {
      if (log.active && !succeeded) writeEntry(log, "success", false);
   }
};

}

// Splits at the first colon, so the data may contain more of them: "p:a:b" names the provider "p"
// and passes it "a:b". The provider turns the data into the key bytes, which need not be the data
// itself.
SecureCharVector parseEncryptionKey(const SecureCharVector& keyText) {
   if (keyText.empty())
      throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "encryption key not provided"));
   auto colon = std::find(keyText.begin(), keyText.end(), ':');
   if (colon == keyText.end())
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "error parsing encryption key: it must be in the format 'method:data'"));
   std::string_view name(keyText.data(), static_cast<size_t>(colon - keyText.begin()));
   std::optional<EncryptionKeyProvider::Kind> kind = EncryptionKeyProvider::kindFromName(name);
   // The message quotes just the part before the colon, and the error for a text without a colon
   // quotes nothing, so the key data stays out of errors and logs.
   if (!kind)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "unknown encryption key provider: {0}", std::string(name)));
   SecureCharVector data(colon + 1, keyText.end());
   SecureCharVector key = EncryptionKeyProvider::create(*kind)->getKey(data.view());
   // An empty key would give a key-encryption key anybody can derive.
   if (key.empty())
      throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "encryption key not provided"));
   return key;
}

// Method and key are replaced together, because getEncryptionMethod and the decryption code take
// encryptionMethod to be the method of the key that is present. No lock is taken: this relies on
// the owner calling the key operations while no object operation runs.
void ObjectStore::installDataKey(EncryptionMethod method, SecureCharVector&& key) {
   dataKey.reset();
   encryptionMethod = method;
   dataKey.emplace(std::move(key));
}

// The data key is generated by the cipher; the key text gives only the key that wraps it. That is
// why changeEncryptionKey can later replace the text without touching the encrypted objects. The
// new record is not committed here.
uint8_t ObjectStore::createKey(const EncryptionParameter& parameter) {
   if (parameter.method == EncryptionMethod::None) {
      // No encryption and no key text is the normal unencrypted case and leaves without a log
      // entry. A key text without a method is refused, so that nobody takes the database for
      // encrypted.
      if (parameter.key.empty()) return 0;
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "encryption key specified, but encryption is set to \"none\""));
   }
   logging::Log log(logging::Level::info, "objstore-createkey");
   SuccessEntry success{log};
   // Taken once, because the same value goes into the header and into the wrapping as additional
   // data; unlock passes the header's value back to the cipher, and two different readings of the
   // clock would make the unwrapping fail.
   uint64_t creationTime = DateTimeRuntime::currentTimestamp();
   if (log.active) writeMethodEntries(log, creationTime, parameter.method, parameter.keyDerivation);

   ObjectStoreId id = keyRecordId(ObjectStoreId::databaseEncryptionSchemeId);
   bool exists;
   {
      std::shared_lock<SharedSpinlock> guard(lock);
      exists = findMainEntry(id).has_value();
   }
   // Checked before anything is written, since insertBounded erases an object of the same id:
   // going on would drop the record of the existing data key, and with it access to the objects
   // encrypted with that key.
   if (exists)
      throw RuntimeException(makeSqlstate("42710"),
         LocalizedString(modulePath, "cannot create encryption key, as it already exists"));

   SecureCharVector keyBytes = parseEncryptionKey(parameter.key);
   std::vector<unsigned char> parameters;
   SecureCharVector newDataKey;
   std::vector<unsigned char> block;
   try {
      const KeyDerivation& derivation = getKeyDerivation(parameter.keyDerivation);
      const Encryption& cipher = getEncryption(parameter.method);
      // parseKeyRecord finds the block by getSaltLength, so the parameters generated here must
      // have exactly that length.
      parameters = derivation.generateSalt(keyBytes);
      warnOnLengthMismatch("objstore-createkey-warning", "key length mismatch", cipher.keyLength(), keyBytes.size());
      SecureCharVector keyEncryptionKey = derivation.deriveKey(keyBytes, cipher.keyLength(), parameters);
      newDataKey = cipher.generateKey();
      // The creation time is authenticated with the wrapped key but not stored in the block.
      // Changing it in the header later makes the unwrapping fail just as a wrong key does.
      block = cipher.encryptToBuffer(std::span<const char>(newDataKey.data(), newDataKey.size()), keyEncryptionKey,
         &creationTime, sizeof(creationTime));
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "cannot create encryption key: {0}", std::string(e.what())), e);
   }

   // The key is installed only once its record is written: objects encrypted with a key that
   // no record keeps could never be read again.
   {
      // Stored without encryption because unlock reads the record before a data key is loaded;
      // encrypted, it would need the very key it keeps. Uncompressed, its stored bytes are the
      // record itself, as changeEncryptionKey expects when it parses them directly. The size must
      // match the three writes below exactly.
      ObjectStoreWriter writer = insertBounded(id, headerSize + parameters.size() + block.size(),
         Compressor::Compression::Uncompressed, ObjectStoreId::noEncryptionSchemeId);
      // Zero-initialized so that the padding and the u16 after the wrapped length are stored as
      // zeros and not as stack contents.
      uint8_t header[headerSize] = {};
      header[0] = static_cast<uint8_t>(parameter.method);
      header[1] = static_cast<uint8_t>(parameter.keyDerivation);
      auto wrappedLength = static_cast<uint32_t>(block.size());
      std::memcpy(header + wrappedLengthOffset, &wrappedLength, sizeof(wrappedLength));
      std::memcpy(header + creationTimeOffset, &creationTime, sizeof(creationTime));
      writer.write(header, headerSize);
      writer.write(parameters.data(), parameters.size());
      writer.write(block.data(), block.size());
   }
   installDataKey(parameter.method, std::move(newDataKey));
   success.succeeded = true;
   if (log.active) writeEntry(log, "success", true);
   return 1;
}

// Derives the key-encryption key from the text and the record's parameters, unwraps the data key
// and installs it. Until then objects with an encryption scheme cannot be decrypted, while
// unencrypted ones can be read.
void ObjectStore::unlock(uint8_t keyId, const SecureCharVector& keyText) {
   uint64_t size = 0;
   uint64_t length = 0;
   // The ordinary read path works here without a data key, because the record is stored with no
   // encryption scheme.
   const void* data = accessUncheckedImpl(keyRecordId(keyId), size, length);
   if (!data) {
      // No record means the database is not encrypted. A key text given anyway earns a warning,
      // not an error, and no key is installed.
      if (keyText.empty()) return;
      logging::Log log(logging::Level::warning, "objstore-unlock");
      if (log.active) {
         writeEntry(log, "success", false);
         writeEntry(log, "msg", "encryption key specified, but database is not encrypted");
      }
      return;
   }
   KeyRecord record = parseKeyRecord(data, size, getStorageIdentifier());
   logging::Log log(logging::Level::info, "objstore-unlock");
   if (log.active) writeMethodEntries(log, record.creationTime, record.method, record.derivation);
   // Declared outside the try so that it outlives it; the key bytes and the key-encryption key are
   // destroyed when the block ends.
   SecureCharVector key;
   try {
      SecureCharVector keyBytes = parseEncryptionKey(keyText);
      const Encryption& cipher = getEncryption(record.method);
      SecureCharVector keyEncryptionKey = getKeyDerivation(record.derivation)
         .deriveKey(keyBytes, cipher.keyLength(), {record.parameters, record.parameterSize});
      // The cipher is authenticated: a key-encryption key from a wrong text, or a changed block or
      // creation time, ends in an error here instead of yielding wrong key bytes that would
      // surface later as unreadable objects.
      key = cipher.decryptFromBuffer(record.block, record.blockSize, keyEncryptionKey, &record.creationTime,
         sizeof(record.creationTime));
   } catch (const std::system_error& e) {
      if (log.active) {
         writeEntry(log, "success", false);
         writeEntry(log, "msg", e.what());
      }
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58030")),
         LocalizedString(modulePath, "cannot unlock object store: wrong encryption key"), e);
   } catch (const RuntimeException& e) {
      if (log.active) {
         writeEntry(log, "success", false);
         writeEntry(log, "msg", e.message.original());
      }
      // Rethrown unchanged, so a malformed key text reaches the caller with the 22023 of
      // parseEncryptionKey and not as a wrong key.
      throw;
   }
   // Reached only after a successful unwrapping, so a failed unlock leaves a key that was loaded
   // before in place.
   installDataKey(record.method, std::move(key));
   if (log.active) {
      writeEntry(log, "success", true);
      writeEntry(log, "key-id", keyId);
   }
}

// Unwraps the data key with the current text and wraps the same key with the new one, so no object
// has to be encrypted again. The loaded data key is neither needed nor changed, and the method and
// derivation stay those of the old record.
std::unique_ptr<WriteHandle> ObjectStore::changeEncryptionKey(uint8_t keyId, const SecureCharVector& currentKeyText,
   const SecureCharVector& newKeyText) {
   logging::Log log(logging::Level::info, "objstore-change-key");
   SuccessEntry success{log};
   if (log.active) writeEntry(log, "key-id", keyId);

   ObjectStoreId id = keyRecordId(keyId);
   std::optional<ObjectStoreIdMapEntry> entry;
   ReadHandle readHandle;
   {
      // The lock covers the lookup and the read handle; the read itself runs after it is released.
      std::shared_lock<SharedSpinlock> guard(lock);
      entry = findMainEntry(id);
      if (!entry)
         throw RuntimeException(makeSqlstate("42704"),
            LocalizedString(modulePath, "cannot change encryption key, none exists"));
      readHandle = mainResource->getReadHandle(*entry);
   }
   // Read from the main resource, not through the shadow object store. The parsed record points
   // into this buffer, so the buffer has to live until the unwrapping is done.
   std::unique_ptr<StorageBuffer> stored = mainResource->read(readHandle, tracker);
   KeyRecord record = parseKeyRecord(stored->data(), entry->objectSize, getStorageIdentifier());
   if (log.active) writeMethodEntries(log, record.creationTime, record.method, record.derivation);
   const Encryption& cipher = getEncryption(record.method);
   const KeyDerivation& derivation = getKeyDerivation(record.derivation);

   SecureCharVector unwrapped;
   {
      SecureCharVector currentBytes = parseEncryptionKey(currentKeyText);
      warnOnLengthMismatch("objstore-change-key-warning", "existing key length mismatch", cipher.keyLength(),
         currentBytes.size());
      try {
         SecureCharVector keyEncryptionKey =
            derivation.deriveKey(currentBytes, cipher.keyLength(), {record.parameters, record.parameterSize});
         // Success proves that the caller holds the current key. Up to the erase below the stored
         // record is untouched, so a wrong current text or a bad new one leaves the database with
         // its old key.
         unwrapped = cipher.decryptFromBuffer(record.block, record.blockSize, keyEncryptionKey, &record.creationTime,
            sizeof(record.creationTime));
      } catch (const std::system_error& e) {
         if (log.active) writeEntry(log, "msg", e.what());
         RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("28P01")),
            LocalizedString(modulePath, "cannot decrypt data encryption key: wrong key encryption key"), e);
      }
   }

   SecureCharVector newBytes = parseEncryptionKey(newKeyText);
   warnOnLengthMismatch("objstore-change-key-warning", "new key length mismatch", cipher.keyLength(), newBytes.size());
   std::vector<unsigned char> parameters;
   std::vector<unsigned char> block;
   try {
      parameters = derivation.generateSalt(newBytes);
      SecureCharVector keyEncryptionKey = derivation.deriveKey(newBytes, cipher.keyLength(), parameters);
      // The data key keeps its original creation time. The header below stores the same value, as
      // the additional data must match when the record is unwrapped.
      block = cipher.encryptToBuffer(std::span<const char>(unwrapped.data(), unwrapped.size()), keyEncryptionKey,
         &record.creationTime, sizeof(record.creationTime));
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "cannot change encryption key: {0}", std::string(e.what())), e);
   }
   uint8_t header[headerSize] = {};
   header[0] = static_cast<uint8_t>(record.method);
   header[1] = static_cast<uint8_t>(record.derivation);
   auto wrappedLength = static_cast<uint32_t>(block.size());
   std::memcpy(header + wrappedLengthOffset, &wrappedLength, sizeof(wrappedLength));
   std::memcpy(header + creationTimeOffset, &record.creationTime, sizeof(record.creationTime));

   // Taken before the erase, from the copied entry, because the id map no longer leads to the old
   // range afterwards.
   std::unique_ptr<WriteHandle> old = mainResource->getWriteHandle(*entry);
   // A record written since the last commit is freed at once by the erase and its range may be
   // handed out again, even to the new record: it is zeroed now, and nothing is left to wipe later.
   if (!eraseObject(id).value_or(true)) {
      wipe(*old);
      // A handle of length zero: the caller's later wipe then clears nothing, where the old length
      // could zero the new record if it was given the same range.
      old = std::make_unique<WriteHandle>(old->offset, 0, old->memory);
   }
   {
      ObjectStoreWriter writer = insertBounded(id, headerSize + parameters.size() + block.size(),
         Compressor::Compression::Uncompressed, ObjectStoreId::noEncryptionSchemeId);
      writer.write(header, headerSize);
      writer.write(parameters.data(), parameters.size());
      writer.write(block.data(), block.size());
   }
   success.succeeded = true;
   if (log.active) writeEntry(log, "success", true);
   // The caller must commit before wiping this range. Until the commit the last committed state
   // still refers to the old record, and zeroing it earlier would leave that state without its
   // data key if the process stopped in between.
   return old;
}

// The database scheme also reports None until createKey or unlock has installed a key, so a caller
// asking too early is told that there is no encryption.
EncryptionMethod ObjectStore::getEncryptionMethod(uint8_t encryptionSchemeId) const {
   if (encryptionSchemeId == ObjectStoreId::databaseEncryptionSchemeId && dataKey) return encryptionMethod;
   return EncryptionMethod::None;
}

namespace {

// Returns a reference into the member, not a copy; it is valid until the key is replaced or
// dropped, which the owner does while no operation runs.
const SecureCharVector& requireDataKey(const std::optional<SecureCharVector>& dataKey) {
   if (!dataKey)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/database/ObjectStore", "the database has no data key to seal with"));
   return *dataKey;
}

}

std::vector<std::byte> ObjectStore::encryptWithDataKey(const void* data, uint64_t size, const void* additionalData,
   uint64_t additionalDataSize) const {
   const SecureCharVector& key = requireDataKey(dataKey);
   const Encryption& cipher = getEncryption(encryptionMethod);
   std::vector<std::byte> sealed(cipher.maxEncryptedSize(size));
   // The buffer starts at the cipher's upper bound and is then cut to the length really written:
   // with a bound of 128 and a result of 124 the vector ends with 124 bytes.
   sealed.resize(cipher.encrypt(sealed.data(), sealed.size(), data, size, key, additionalData, additionalDataSize));
   return sealed;
}

std::vector<std::byte> ObjectStore::decryptWithDataKey(const void* sealed, uint64_t size, const void* additionalData,
   uint64_t additionalDataSize) const {
   const SecureCharVector& key = requireDataKey(dataKey);
   const Encryption& cipher = getEncryption(encryptionMethod);
   std::vector<std::byte> plain(cipher.maxDecryptedSize(sealed, size));
   // The additional data must be byte for byte what was given to encryptWithDataKey. On a mismatch
   // the cipher throws before the resize, so the caller gets no partly decrypted bytes.
   plain.resize(cipher.decrypt(plain.data(), plain.size(), sealed, size, key, additionalData, additionalDataSize));
   return plain;
}

}
