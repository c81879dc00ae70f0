/*
 * Overlays the addresses, digests and sizes of a JSON file on copies of the built-in voice model
 * rows. The loader parses the file and hands it to build_table, which first rejects unknown model
 * ids, then walks the built-in rows and takes each one's values through read_pin. All texts read
 * from the file are stored in one OwnedTable, and the returned pointer keeps that whole object
 * alive, so the views in the table stay valid as long as a caller holds it. Values of the wrong
 * type surface as JSON exceptions, which the loader turns into a failed result.
 */
#include "voice_models/test_catalog.hpp"

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qb::voice_models {
namespace {

using nlohmann::json;

// The table and the texts its views point into.
struct OwnedTable {
  // A deque, because adding at its end never moves the strings already there. In a vector, growth
  // would move short strings with their inline characters and leave earlier views dangling.
  std::deque<std::string> texts;
  std::vector<WhisperModelDefinition> whisper;
  std::vector<TtsModelDefinition> piper;
  VoiceModelTable table;

  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

struct FilePin {
  std::string_view url;
  std::string_view sha256;
  std::uint64_t size = 0;
};

// The address, digest and size of `entry` (members named as given); none of them when absent.
FilePin read_pin(OwnedTable& owned, const json& entry, std::uint64_t default_size, const char* size_key = "size") {
  // The null that member() gives for a missing key ends here: empty address and digest, built-in
  // size kept.
  if (!entry.is_object()) return FilePin{{}, {}, default_size};
  return FilePin{
      owned.keep(entry.value("url", std::string())),
      owned.keep(entry.value("sha256", std::string())),
      entry.value(size_key, default_size),
  };
}

// build_table looks up built-in ids only, so without this check a misspelled id would be ignored
// without a word. A missing section is null and passes.
Result<void> check_ids(const json& section, const char* name, auto known) {
  if (section.is_null()) return {};
  if (!section.is_object()) return fail(fmt::format("The test voice catalog's \"{}\" must be an object.", name));
  for (const auto& [id, entry] : section.items()) {
    if (!known(id)) return fail(fmt::format("The test voice catalog names an unknown model: {}", id));
    if (!entry.is_object()) return fail(fmt::format("The test voice catalog's entry {} must be an object.", id));
  }
  return {};
}

// Returns a shared null instead of failing, so lookups can be chained through absent levels. The
// reference points into `object`, which must outlive it.
const json& member(const json& object, const std::string& key) {
  static const json none;
  return object.is_object() && object.contains(key) ? object.at(key) : none;
}

Result<std::shared_ptr<const VoiceModelTable>> build_table(const json& document) {
  const VoiceModelTable& builtin = builtin_voice_models();
  const json& whisper = member(document, "whisper");
  const json& piper = member(document, "piper");
  QB_TRY(check_ids(whisper, "whisper", [&](const std::string& id) { return builtin.whisper_definition(id) != nullptr; }));
  QB_TRY(check_ids(piper, "piper", [&](const std::string& id) { return builtin.tts_definition(id) != nullptr; }));

  auto owned = std::make_shared<OwnedTable>();
  for (WhisperModelDefinition definition : builtin.whisper) {
    const FilePin pin = read_pin(*owned, member(whisper, std::string(definition.id)), definition.size);
    definition.url = pin.url;
    definition.sha256 = pin.sha256;
    definition.size = pin.size;
    owned->whisper.push_back(definition);
  }
  for (TtsModelDefinition definition : builtin.piper) {
    const json& entry = member(piper, std::string(definition.id));
    const FilePin pin = read_pin(*owned, entry, definition.archive_size, "archiveSize");
    definition.sha256 = pin.sha256;
    definition.archive_size = pin.size;
    // Only a voice that has a lexicon in the built-in table gets one here.
    if (definition.lexicon) {
      const FilePin lexicon = read_pin(*owned, member(entry, "lexicon"), definition.lexicon->size);
      definition.lexicon = LexiconFile{lexicon.url, lexicon.sha256, lexicon.size};
    }
    owned->piper.push_back(definition);
  }
  KokoroDownload kokoro = builtin.kokoro_download;
  const FilePin kokoro_pin = read_pin(*owned, member(document, "kokoro"), kokoro.size);
  kokoro.url = kokoro_pin.url;
  kokoro.sha256 = kokoro_pin.sha256;
  kokoro.size = kokoro_pin.size;
  SpeechDetectorDefinition detector = builtin.speech_detector;
  const FilePin detector_pin = read_pin(*owned, member(document, "speechDetector"), detector.size);
  detector.url = detector_pin.url;
  detector.sha256 = detector_pin.sha256;
  detector.size = detector_pin.size;

  const std::string_view tts_release_base = owned->keep(document.value("ttsReleaseBase", std::string()));
  owned->table = VoiceModelTable{owned->whisper, owned->piper, builtin.kokoro, kokoro, detector, tts_release_base};
  // The aliasing constructor: the pointer leads to the table but shares ownership of the whole
  // OwnedTable, texts included.
  return std::shared_ptr<const VoiceModelTable>(owned, &owned->table);
}

}  // namespace

Result<std::shared_ptr<const VoiceModelTable>> load_voice_model_table(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(fmt::format("The test voice catalog {} cannot be read.", file.string()));
  // With exceptions off, malformed text gives a discarded value, which the object check below also
  // rejects.
  const json document = json::parse(in, nullptr, false);
  if (!document.is_object()) return fail(fmt::format("The test voice catalog {} is not a JSON object.", file.string()));
  try {
    return build_table(document);
  } catch (const json::exception& error) {
    return fail(fmt::format("The test voice catalog {} has a value of the wrong type: {}", file.string(), error.what()));
  }
}

}  // namespace qb::voice_models
