// Message catalogues: lookup of a catalogue by locale name, the current-language provider and translation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda::i18n {

// One catalogue: a hash table over (module path, template) into a string pool.
// Table words: W[0] low 8 bits the shift s, 2^(64 - s) buckets; W[b + 1] the
// word index of the first entry of bucket b (0 for none); an entry is three
// words: pool offsets of module path and template, word index of the next
// entry (0 ends the chain). The translated text follows the template's NUL.
struct Translation {
   const uint32_t* table;
   const char* pool;
   const char* name;
};

// The built-in catalogues in their fixed order, then a null pointer.
extern const Translation* const translations[];

// Answers the catalogue of the session the calling thread works for.
using TranslationProvider = std::function<const Translation*()>;

// Null until the global infrastructure installs its provider, and again after it removes it.
extern std::atomic<TranslationProvider*> translationProvider;

// Installs the process-wide provider; aborts when one is installed already.
void installTranslationProvider(std::unique_ptr<TranslationProvider> provider);
// Removes and destroys the provider; aborts when none is installed. No message
// may be translated concurrently.
void uninstallTranslationProvider();

// The translation of the template in the current catalogue, or the template
// itself; the result has static lifetime.
const char* translate(const char* modulePath, const char* messageTemplate);

// The first catalogue whose name begins with the given name; null for an empty name or no match.
const Translation* findTranslation(const std::string& name);
// The catalogue of a locale name such as "de_AT.UTF-8"; null when none fits.
const Translation* lookupTranslation(std::string name);
// The catalogue chosen by LANG, LC_MESSAGES, LC_ALL and LANGUAGE; "en_US" by default.
const Translation* detectTranslation();
// Every catalogue name in catalogue order, in single quotes.
std::vector<std::string> listTranslationNames();

}
