/*
 * Keeps track of the voice models under one root folder: which are downloaded, which pair is
 * selected and which paths an engine has to open. Nothing is held in memory between calls; each
 * answer comes from the catalog table passed in and the files on disk. A choice goes through
 * select_model, which reads the saved pair, swaps one half, checks that half's files and then
 * writes the pair back. Listing models relies on cheap presence and size checks, while a
 * recognition model about to be used must also match its pinned digest, with a marker file beside
 * it sparing later calls the hashing.
 */
#include "voice_models/model_store.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/unique_fd.hpp"

namespace qb::voice_models {

namespace {

// Files are hashed in pieces of this size, so memory use does not grow with the model.
constexpr std::size_t kDigestBlock = 64 * 1024;
// All five must exist before any Kokoro voice counts as downloaded, since the voices share one
// folder.
constexpr std::string_view kKokoroFiles[] = {"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt",
                                             "lexicon-gb-en.txt"};

constexpr const char* kUnsupportedRecognitionModel = "Choose a supported local speech recognition model.";
constexpr const char* kUnsupportedSynthesisModel = "Choose a supported local speech synthesis model.";
constexpr const char* kDamagedWhisperModel =
    "The selected local Whisper model is damaged or incomplete. Open Audio settings and download the model again.";

// The error_code overload keeps a missing or unreachable path from throwing; it simply yields
// false.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// An exact size match is a cheap way to reject a truncated file without reading it.
bool is_file_of_size(const fs::path& path, std::uint64_t size) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  const auto length = fs::file_size(path, error);
  return !error && length == size;
}

// Only presence is checked here; the size the catalog reports for a Piper voice is that of its
// packed archive, not of these files.
bool piper_is_downloaded(const fs::path& root, const TtsModelDefinition& voice) {
  const fs::path folder = root / voice.id;
  // The config is named after the model with ".json" appended, not substituted: "a.onnx" needs
  // "a.onnx.json".
  if (!is_file(folder / voice.model_file) || !is_file(folder / (std::string(voice.model_file) + ".json")) ||
      !is_file(folder / "tokens.txt")) {
    return false;
  }
  // A voice without a lexicon in its definition is complete at this point; otherwise the lexicon
  // file must exist too.
  return !voice.lexicon || is_file(folder / kPiperLexiconFile);
}

// Digest and size joined by a colon. Because both come from the catalog, pinning a new artifact
// makes an old marker mismatch and forces a fresh hash.
std::string marker_text(const WhisperModelDefinition& definition) {
  return fmt::format("{}:{}", definition.sha256, definition.size);
}

// An empty file gives an empty string, which callers can tell apart from nullopt for a file that
// could not be opened.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// Slow path of the integrity check: exact size, then the full digest; a match records the marker.
Result<void> verify_whisper_file(const fs::path& model, const WhisperModelDefinition& definition) {
  std::error_code error;
  const auto length = fs::file_size(model, error);
  if (error) return fail("Unable to inspect the local voice model file.");
  // Compared before hashing, so a file of the wrong length fails without being read through.
  if (length != definition.size) return fail("The local voice model has an unexpected file size.");
  auto digest = sha256_file(model);
  if (!digest) return std::move(digest).take_error();
  if (*digest != definition.sha256) return fail("The local voice model checksum did not match the pinned catalog artifact.");
  // Reached only after size and digest both matched, because later calls accept the marker in
  // place of hashing.
  return mark_whisper_model_verified(model, definition);
}

// Writes `text` to `path` and flushes it to the disk before returning.
bool write_durably(const fs::path& path, std::string_view text) {
  // O_TRUNC discards whatever an earlier interrupted save left under this name.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return false;
  // write may take fewer bytes than offered: if 60 of 100 are accepted, the view shrinks to the
  // remaining 40 and the loop goes on. Empty text skips the loop and leaves an empty file.
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are offered
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // The caller renames this file into place next; without the flush, a crash could leave the final
  // name pointing at incomplete data.
  return ::fsync(file.get()) == 0;
}

// Lets unique_ptr release the OpenSSL context on every early return of sha256_file.
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string_view to_string(VoiceModelKind kind) {
  switch (kind) {
    case VoiceModelKind::speech_to_text:
      return "speech-to-text";
    case VoiceModelKind::text_to_speech:
      return "text-to-speech";
    case VoiceModelKind::speech_detector:
      return "speech-detector";
  }
  // Reached only for a value that matches no case; without it such a value would run off the end
  // of the function.
  return "speech-detector";
}

namespace {
// An absent value becomes an explicit null, so every row carries the same keys.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
}  // namespace

// The ordered JSON type keeps the keys in the order they are assigned here.
nlohmann::ordered_json to_json(const std::vector<VoiceModelStatus>& rows) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json item;
    item["modelId"] = row.model_id;
    item["kind"] = to_string(row.kind);
    item["language"] = optional_text(row.language);
    item["name"] = row.name;
    item["description"] = row.description;
    item["downloaded"] = row.downloaded;
    item["selected"] = row.selected;
    item["downloadBytes"] = row.download_bytes;
    item["downloadGroup"] = optional_text(row.download_group);
    list.push_back(std::move(item));
  }
  return list;
}

VoiceModelSelection default_selection() { return {"whisper-small-multilingual", "sherpa-piper-ryan-us-medium-int8"}; }

// The two keys must stay the same as those read_selection looks up, or a saved file could not be
// read back.
nlohmann::ordered_json to_json(const VoiceModelSelection& selection) {
  nlohmann::ordered_json json;
  json["speechToText"] = selection.speech_to_text;
  json["textToSpeech"] = selection.text_to_speech;
  return json;
}

// Kokoro voices share one model file, so its path cannot tell them apart and the voice id is used.
// For Piper the model path itself is the key.
std::string VoiceModelPaths::voice_key() const {
  if (const auto* kokoro = std::get_if<KokoroEngine>(&engine)) return kokoro->voice_id;
  return tts_model.string();
}

// The selection is read first because each row needs it for its selected flag; if it cannot be
// read, no list is returned at all.
Result<std::vector<VoiceModelStatus>> catalog(const VoiceModelTable& table, const fs::path& root) {
  auto selection = read_selection(table, root);
  if (!selection) return std::move(selection).take_error();
  std::vector<VoiceModelStatus> rows;
  for (const auto& model : table.whisper) {
    rows.push_back({std::string(model.id), VoiceModelKind::speech_to_text, std::string(model.language),
                    std::string(model.name), std::string(model.description),
                    is_file_of_size(root / model.id / model.file_name, model.size),
                    model.id == selection->speech_to_text, model.size, std::nullopt});
  }
  for (const auto& voice : table.piper) {
    // The download size adds the separately sized lexicon when there is one: an archive of 60
    // bytes and a lexicon of 4 give 64.
    rows.push_back({std::string(voice.id), VoiceModelKind::text_to_speech, std::string(voice.language),
                    std::string(voice.name), std::string(voice.description), piper_is_downloaded(root, voice),
                    voice.id == selection->text_to_speech,
                    voice.archive_size + (voice.lexicon ? voice.lexicon->size : 0), std::nullopt});
  }
  // Checked once before the loop, as the answer is the same for every Kokoro voice.
  const bool kokoro_downloaded = kokoro_is_downloaded(root);
  for (const auto& voice : table.kokoro) {
    // Each row reports the size of the whole shared download, so adding up the rows would count it
    // repeatedly; the group name marks rows that belong to one download.
    rows.push_back({std::string(voice.id), VoiceModelKind::text_to_speech, std::string(voice.language),
                    std::string(voice.name), std::string(kKokoroDescription), kokoro_downloaded,
                    voice.id == selection->text_to_speech, table.kokoro_download.size, std::string(kKokoroFolder)});
  }
  // The detector is not part of the selection pair, so its selected flag is always false.
  rows.push_back({std::string(kSpeechDetectorId), VoiceModelKind::speech_detector, std::nullopt,
                  std::string(kSpeechDetectorName), std::string(kSpeechDetectorDescription),
                  speech_detector_model(table, root).has_value(), false, table.speech_detector.size, std::nullopt});
  return rows;
}

Result<VoiceModelSelection> read_selection(const VoiceModelTable& table, const fs::path& root) {
  const fs::path file = root / kSelectionFile;
  std::error_code error;
  (void)fs::status(file, error);
  // Any failure to look up the file, its absence included, means the default pair. A file that
  // exists but is malformed is reported as an error instead.
  if (error) return default_selection();
  auto text = read_whole_file(file);
  if (!text) return fail("Unable to read saved local voice model selection.");
  // With exceptions turned off, bad JSON gives a discarded value. That is not an object, so both
  // lookups below return null and the text is rejected as invalid.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  // Returns a pointer into json, valid only while json lives; a value that is not a string counts
  // as missing.
  const auto text_member = [&](const char* key) -> const nlohmann::json* {
    if (!json.is_object()) return nullptr;
    auto found = json.find(key);
    return found != json.end() && found->is_string() ? &*found : nullptr;
  };
  const auto* speech_to_text = text_member("speechToText");
  const auto* text_to_speech = text_member("textToSpeech");
  if (speech_to_text == nullptr || text_to_speech == nullptr) {
    return fail("The saved local voice model selection is invalid.");
  }
  VoiceModelSelection selection{speech_to_text->get<std::string>(), text_to_speech->get<std::string>()};
  // An id in the file that the table does not know makes the read fail, and catalog and
  // select_model pass that failure on.
  QB_TRY(validate_selection(table, selection));
  return selection;
}

// Checks ids against the table only, not files on disk. The synthesis half may name either a Piper
// model or a Kokoro voice.
Result<void> validate_selection(const VoiceModelTable& table, const VoiceModelSelection& selection) {
  if (!table.whisper_definition(selection.speech_to_text)) return fail(kUnsupportedRecognitionModel);
  if (!table.tts_definition(selection.text_to_speech) && !table.voice_by_id(selection.text_to_speech)) {
    return fail(kUnsupportedSynthesisModel);
  }
  return {};
}

Result<void> write_selection(const VoiceModelTable& table, const fs::path& root, const VoiceModelSelection& selection) {
  QB_TRY(validate_selection(table, selection));
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return fail("Unable to create local voice model storage.");
  std::string text;
  // dump throws when a string is not valid UTF-8; the catch turns that into an ordinary failure.
  try {
    text = to_json(selection).dump();
  } catch (const nlohmann::json::exception&) {
    return fail("Unable to serialize local voice model selection.");
  }
  // The temporary file sits in the same folder as the final one, so the rename replaces it in one
  // step within a single file system.
  const fs::path temporary = root / kSelectionTemporaryFile;
  if (!write_durably(temporary, text)) return fail("Unable to save local voice model selection.");
  // One rename replaces the old file, so there is never a moment without a selection.
  fs::rename(temporary, root / kSelectionFile, error);
  if (error) return fail("Unable to activate the selected local voice models.");
  return {};
}

// Builds paths from the table without looking at the disk, so a success does not mean the files
// exist.
Result<VoiceModelPaths> model_paths(const VoiceModelTable& table, const fs::path& root,
                                    const VoiceModelSelection& selection) {
  QB_TRY(validate_selection(table, selection));
  // Not checked for null, because the validation above already found this id.
  const auto* whisper = table.whisper_definition(selection.speech_to_text);
  const fs::path speech_to_text = root / whisper->id / whisper->file_name;
  if (const auto* voice = table.voice_by_id(selection.text_to_speech)) {
    const fs::path folder = root / kKokoroFolder;
    // The third value is the folder itself, where a Piper voice has the path of its ".json" file.
    return VoiceModelPaths{speech_to_text,
                           folder / "model.onnx",
                           folder,
                           folder / "tokens.txt",
                           std::string(voice->language),
                           std::nullopt,
                           KokoroEngine{std::string(voice->id), folder / "voices.bin", voice->speaker_id}};
  }
  if (const auto* voice = table.tts_definition(selection.text_to_speech)) {
    const fs::path folder = root / voice->id;
    std::optional<fs::path> lexicon;
    if (voice->lexicon) lexicon = folder / kPiperLexiconFile;
    return VoiceModelPaths{speech_to_text,
                           folder / voice->model_file,
                           folder / (std::string(voice->model_file) + ".json"),
                           folder / "tokens.txt",
                           std::string(voice->language),
                           std::move(lexicon),
                           PiperEngine{}};
  }
  return fail(kUnsupportedSynthesisModel);
}

// Cheapest checks come first: the file must exist, then size and marker are compared, and only if
// those do not settle it is the whole file hashed.
Result<fs::path> require_speech_to_text_model(const VoiceModelTable& table, const fs::path& root,
                                              const VoiceModelSelection& selection) {
  auto paths = model_paths(table, root, selection);
  if (!paths) return std::move(paths).take_error();
  const fs::path& model = paths->speech_to_text_model;
  if (!is_file(model)) {
    return fail(fmt::format(
        "The selected local speech recognition model is unavailable at {}. Open Audio settings and download the "
        "selected model.",
        model.string()));
  }
  const auto& definition = *table.whisper_definition(selection.speech_to_text);
  // The size is compared again even when a marker exists, so a file cut short after it was
  // verified is caught. A missing marker reads as nullopt, which never equals the expected text.
  if (is_file_of_size(model, definition.size) &&
      read_whole_file(model.parent_path() / kVerifiedMarker) == marker_text(definition)) {
    return model;
  }
  // The precise reason is replaced by one sentence telling the user to download again.
  if (!verify_whisper_file(model, definition)) return fail(kDamagedWhisperModel);
  return model;
}

// Unlike the recognition model, the synthesis files are checked for presence only, with no size or
// digest.
Result<VoiceModelPaths> require_text_to_speech_model(const VoiceModelTable& table, const fs::path& root,
                                                     const VoiceModelSelection& selection) {
  auto paths = model_paths(table, root, selection);
  if (!paths) return paths;
  std::vector<fs::path> required;
  // tts_data is left out of the Kokoro list because it is a folder there, and is_file would reject
  // it.
  if (const auto* kokoro = std::get_if<KokoroEngine>(&paths->engine)) {
    required = {paths->tts_model, paths->tokens, kokoro->voices};
  } else {
    required = {paths->tts_model, paths->tts_data, paths->tokens};
    if (paths->lexicon) required.push_back(*paths->lexicon);
  }
  for (const auto& file : required) {
    if (!is_file(file)) {
      return fail(fmt::format(
          "The selected local speech synthesis model is unavailable at {}. Open Audio settings and download the "
          "selected model.",
          file.string()));
    }
  }
  return paths;
}

// Returns the path only when the file has exactly the catalog's size; no digest is computed.
std::optional<fs::path> speech_detector_model(const VoiceModelTable& table, const fs::path& root) {
  fs::path model = root / kSpeechDetectorId / table.speech_detector.file_name;
  if (!is_file_of_size(model, table.speech_detector.size)) return std::nullopt;
  return model;
}

// Gives "en" for an English-only definition. An unknown id and a model of any other language both
// give nullopt.
std::optional<std::string> speech_to_text_language(const VoiceModelTable& table, std::string_view id) {
  const auto* definition = table.whisper_definition(id);
  if (definition && definition->language == "en") return std::string("en");
  return std::nullopt;
}

bool kokoro_is_downloaded(const fs::path& root) {
  const fs::path folder = root / kKokoroFolder;
  for (auto file : kKokoroFiles) {
    if (!is_file(folder / file)) return false;
  }
  return true;
}

// Returns the digest as lowercase hex, which verify_whisper_file compares as text with the
// catalog's value, so that value has to be lowercase too.
Result<std::string> sha256_file(const fs::path& path) {
  constexpr const char* kUnverifiable = "Unable to verify the downloaded local voice model.";
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail(kUnverifiable);
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return fail(kUnverifiable);
  std::vector<unsigned char> block(kDigestBlock);
  for (;;) {
    const ssize_t count = ::read(file.get(), block.data(), block.size());
    // Zero means the end of the file; an empty file goes straight to the digest of no bytes.
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(kUnverifiable);
    }
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return fail(kUnverifiable);
  std::string hex;
  // Padding to two digits keeps leading zeros: byte 10 becomes "0a". The 32 bytes of SHA-256 thus
  // give 64 characters.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Computes nothing itself: the caller must already have matched the file against this definition.
// Any earlier marker is overwritten.
Result<void> mark_whisper_model_verified(const fs::path& model_file, const WhisperModelDefinition& definition) {
  const fs::path folder = model_file.parent_path();
  // A bare file name has no parent path, and the marker would otherwise land in the working
  // directory.
  if (folder.empty()) return fail("Unable to inspect the local voice model directory.");
  std::ofstream out(folder / kVerifiedMarker, std::ios::binary | std::ios::trunc);
  out << marker_text(definition);
  // Closed before the stream is tested, so that an error while flushing buffered bytes is also
  // noticed.
  out.close();
  if (!out) return fail("Unable to record local voice model verification.");
  return {};
}

Result<VoiceModelSelection> select_model(const VoiceModelTable& table, const fs::path& root,
                                         std::string_view model_id) {
  auto current = read_selection(table, root);
  if (!current) return current;
  // Starts from a copy of the saved pair, so the half not being chosen is carried over unchanged.
  VoiceModelSelection next = *current;
  if (table.whisper_definition(model_id)) {
    next.speech_to_text = std::string(model_id);
    // Only the newly chosen half has its files checked. Picking a recognition model therefore
    // works even if the selected voice is not downloaded, and the first pick may take a while
    // because it can hash the file.
    auto model = require_speech_to_text_model(table, root, next);
    if (!model) return std::move(model).take_error();
  } else if (table.tts_definition(model_id) || table.voice_by_id(model_id)) {
    next.text_to_speech = std::string(model_id);
    auto voice = require_text_to_speech_model(table, root, next);
    if (!voice) return std::move(voice).take_error();
  } else {
    return fail("Choose a model from the supported local voice catalog.");
  }
  // Written only after the checks passed, so a refused choice leaves the saved selection as it
  // was.
  QB_TRY(write_selection(table, root, next));
  return next;
}

}  // namespace qb::voice_models
