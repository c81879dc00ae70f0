/*
 * Loads one sherpa-onnx voice on a worker thread and turns text into samples there. Starting
 * blocks until the load reports success or failure; after that, each request travels through the
 * command queue with its own reply channel, on which the caller waits. Text reaches the engine by
 * one of three routes: as Kokoro phonemes, as Piper phonemes, or unchanged when a Piper voice has
 * a lexicon. The engine lives inside the worker's thread body, so synthesis needs no lock.
 */
#include "voice_output/tts_worker.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "piper_phonemize/piper_phonemize.hpp"
#include "platform/audio/libsherpa_onnx.hpp"
#include "service_manager/service_files.hpp"
#include "voice_kokoro/kokoro_phonemizer.hpp"

namespace qb::voice_output {
namespace {

using voice_models::KokoroEngine;
using voice_models::VoiceModelPaths;

constexpr const char* kLoadFailed = "Unable to load the selected local Sherpa-ONNX speech synthesis model.";
constexpr const char* kGenerationFailed = "Local speech synthesis failed. Check the selected voice's model files.";

std::int32_t engine_thread_count() {
  // An unknown processor count is reported as 0 and must be caught first, since 0 - 1 would wrap
  // and clamp to 8. Otherwise one processor is left free within 2 to 8 threads: 1 gives 2, 6 gives
  // 5, 16 gives 8.
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 2;
  return static_cast<std::int32_t>(std::clamp(processors - 1, 2U, 8U));
}

std::string utf8_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// The strings the engine configuration points into, kept while the engine is created.
struct EnginePaths {
  std::string model;
  std::string tokens;
  std::optional<std::string> lexicon;
  std::string voices;
};

Result<OfflineTts> create_engine(const LibsherpaOnnx& sherpa, const VoiceModelPaths& paths, const EnginePaths& files) {
  SherpaOnnxOfflineTtsConfig config;
  config.model.num_threads = engine_thread_count();
  config.model.debug = 0;
  if (std::holds_alternative<KokoroEngine>(paths.engine)) {
    config.model.kokoro.model = files.model.c_str();
    config.model.kokoro.voices = files.voices.c_str();
    config.model.kokoro.tokens = files.tokens.c_str();
    config.model.kokoro.length_scale = 1.0F;
  } else {
    config.model.vits.model = files.model.c_str();
    config.model.vits.tokens = files.tokens.c_str();
    // Without a lexicon the pointer stays null, and `Engine::synthesize` sends phonemes in place
    // of text.
    config.model.vits.lexicon = files.lexicon ? files.lexicon->c_str() : nullptr;
    config.model.vits.noise_scale = 0.667F;
    config.model.vits.noise_scale_w = 0.8F;
    config.model.vits.length_scale = 1.0F;
  }
  // The deleter keeps the address of `sherpa`, so the library object has to outlive the engine.
  OfflineTts engine(sherpa.create_offline_tts(&config), OfflineTtsDestroy{&sherpa});
  if (!engine) return fail(kLoadFailed);
  return engine;
}

// Copies the language before the library's string is released. A null answer becomes an empty
// string, which makes `espeak_voice_name` fall back to the catalog's language.
std::string reported_language(const LibsherpaOnnx& sherpa, const OfflineTts& engine) {
  const OfflineTtsLang lang(sherpa.offline_tts_lang(engine.get()), OfflineTtsLangDestroy{&sherpa});
  return lang ? std::string(lang.get()) : std::string();
}

// The result points into the argument's storage. The casts matter because `std::isspace` is
// undefined for negative values, which bytes of UTF-8 text can be where `char` is signed.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// One loaded voice and what its requests need.
class Engine {
 public:
  Engine(const LibsherpaOnnx& sherpa, OfflineTts tts, const VoiceModelPaths& paths,
         std::optional<voice_kokoro::KokoroPhonemizer> kokoro, std::int32_t speaker_id, std::string espeak_voice)
      : sherpa_(sherpa),
        tts_(std::move(tts)),
        has_lexicon_(paths.lexicon.has_value()),
        kokoro_(std::move(kokoro)),
        speaker_id_(speaker_id),
        espeak_voice_(std::move(espeak_voice)) {}

  Result<SynthesizedAudio> synthesize(const std::string& text, float speed) const {
    std::vector<std::vector<std::int32_t>> sentences;
    if (kokoro_) {
      auto phonemes = kokoro_->phonemize(text);
      if (!phonemes) return std::move(phonemes).take_error();
      sentences = std::move(phonemes).value();
    } else if (!has_lexicon_) {
      auto phonemes = piper_phonemes(text);
      if (!phonemes) return std::move(phonemes).take_error();
      sentences = std::move(phonemes).value();
    }
    // The engine gets either text or phonemes, not both. Kokoro takes precedence here as above, so
    // its text is blanked even if the paths name a lexicon.
    return generate(kokoro_ || !has_lexicon_ ? std::string() : text, sentences, speed);
  }

 private:
  Result<std::vector<std::vector<std::int32_t>>> piper_phonemes(const std::string& text) const {
    // Built up front because two exits share it: the phonemizer failing, and every sentence coming
    // back empty.
    const Error refused = fail(fmt::format("Unable to phonemize local speech for language {}.", espeak_voice_));
    const auto result = piper_phonemize::phonemize(text, espeak_voice_);
    if (!result) return refused;
    std::vector<std::vector<std::int32_t>> sentences;
    for (std::int32_t index = 0; index < result->num_sentences(); ++index) {
      const auto phonemes = result->get_phonemes(index);
      // An empty sentence carries nothing for the engine.
      if (!phonemes || phonemes->empty()) continue;
      sentences.emplace_back(phonemes->begin(), phonemes->end());
    }
    // An empty list has to fail here; `generate` would otherwise leave the phoneme fields unset
    // and pass an empty text as well.
    if (sentences.empty()) return refused;
    return sentences;
  }

  Result<SynthesizedAudio> generate(const std::string& text, const std::vector<std::vector<std::int32_t>>& sentences,
                                    float speed) const {
    // The sentences are flattened into one array plus a length for each: sentences of 3 and 2 code
    // points become five values and the lengths {3, 2}.
    std::vector<std::int32_t> code_points;
    std::vector<std::int32_t> lengths;
    for (const auto& sentence : sentences) {
      code_points.insert(code_points.end(), sentence.begin(), sentence.end());
      lengths.push_back(static_cast<std::int32_t>(sentence.size()));
    }
    SherpaOnnxGenerationConfig request;
    request.silence_scale = 0.2F;
    request.speed = speed;
    request.sid = kokoro_ ? speaker_id_ : 0;
    request.num_steps = 5;
    request.reference_sample_rate = 0;
    request.extra = "{}";
    // The pointers are taken once both vectors have stopped growing, since growth can move their
    // storage, and the vectors stay alive past the call below. With a lexicon there are no lengths
    // and the engine works from the text.
    if (!lengths.empty()) {
      request.phoneme_codepoints = code_points.data();
      request.phoneme_codepoints_lens = lengths.data();
      request.phoneme_codepoints_num_sentences = static_cast<std::int32_t>(lengths.size());
    }
    const GeneratedAudio audio(sherpa_.offline_tts_generate_with_config(tts_.get(), text.c_str(), &request, nullptr, nullptr),
                               GeneratedAudioDestroy{&sherpa_});
    if (!audio) return fail(kGenerationFailed);
    SynthesizedAudio out;
    // The samples are copied because `audio` frees the library's buffer on return. A result
    // without samples is still a success, with an empty vector.
    if (audio->samples != nullptr && audio->n > 0) out.samples.assign(audio->samples, audio->samples + audio->n);
    // A negative rate becomes 0; cast directly, -1 would turn into 4294967295.
    out.sample_rate = static_cast<std::uint32_t>(std::max(audio->sample_rate, 0));
    return out;
  }

  const LibsherpaOnnx& sherpa_;
  OfflineTts tts_;
  bool has_lexicon_;
  std::optional<voice_kokoro::KokoroPhonemizer> kokoro_;
  std::int32_t speaker_id_;
  std::string espeak_voice_;
};

Result<Engine> load_engine(const VoiceModelPaths& paths) {
  // The Kokoro lookup and phonemizer come before the library and the model, so an unsupported
  // voice fails without loading either.
  std::optional<voice_kokoro::KokoroPhonemizer> kokoro;
  std::int32_t speaker_id = 0;
  EnginePaths files{utf8_path(paths.tts_model), utf8_path(paths.tokens),
                    paths.lexicon ? std::optional<std::string>(utf8_path(*paths.lexicon)) : std::nullopt, {}};
  if (const auto* engine = std::get_if<KokoroEngine>(&paths.engine)) {
    const auto* voice = voice_models::builtin_voice_models().voice_by_id(engine->voice_id);
    if (voice == nullptr) return fail("Choose a supported local speech synthesis model.");
    auto phonemizer = voice_kokoro::KokoroPhonemizer::create(*voice, paths.tts_data);
    if (!phonemizer) return std::move(phonemizer).take_error();
    kokoro.emplace(std::move(phonemizer).value());
    speaker_id = static_cast<std::int32_t>(voice->speaker_id);
    files.voices = utf8_path(engine->voices);
  }
  auto sherpa = load_libsherpa_onnx();
  if (!sherpa) return fail(kLoadFailed);
  auto tts = create_engine(**sherpa, paths, files);
  if (!tts) return std::move(tts).take_error();
  // Worked out for Kokoro voices too, although `piper_phonemes` is its one reader.
  std::string espeak_voice = espeak_voice_name(reported_language(**sherpa, *tts), paths.tts_language);
  return Engine(**sherpa, std::move(tts).value(), paths, std::move(kokoro), speaker_id, std::move(espeak_voice));
}

}  // namespace

bool same_voice_key(std::string_view worker_key, std::string_view selected_key) {
  // Comparing as paths ignores repeated separators but resolves nothing: "a//b" equals "a/b",
  // while "a/./b" does not. The disk is not consulted.
  return std::filesystem::path(worker_key) == std::filesystem::path(selected_key);
}

std::string espeak_voice_name(std::string_view engine_language, std::string_view catalog_language) {
  std::string_view chosen = trimmed(engine_language);
  if (chosen.empty()) chosen = trimmed(catalog_language);
  std::string name(chosen);
  // Separators and case are normalized before the special names are compared, so "fr_FR" becomes
  // "fr-fr" and then "fr". Lowering is limited to ASCII letters and independent of the locale.
  std::replace(name.begin(), name.end(), '_', '-');
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (name == "en") return "en-us";
  if (name == "fr-fr") return "fr";
  return name;
}

void run_tts_worker(VoiceModelPaths paths, Receiver<TtsWorkerCommand> commands, Sender<Result<void>> ready) {
  auto engine = load_engine(paths);
  if (!engine) {
    ready.send(std::move(engine).take_error());
    return;
  }
  // If the outcome cannot be delivered, the thread ends here without serving commands.
  if (!ready.send(Result<void>{})) return;
  while (auto command = commands.receive()) {
    if (auto* stop = std::get_if<StopCommand>(&*command)) {
      // Stop waits its turn in the queue, so requests sent before it are answered first and those
      // behind it are not synthesized.
      stop->acknowledge.send(Acknowledged{});
      return;
    }
    auto& request = std::get<SynthesizeCommand>(*command);
    // A failed synthesis is an ordinary reply and the loop goes on. The result of the send is
    // ignored, so a caller that has gone away does not end the worker.
    request.reply.send(engine->synthesize(request.text, request.speed));
  }
}

Result<TtsWorker> TtsWorker::start(const VoiceModelPaths& paths) {
  auto [command_sender, command_receiver] = make_channel<TtsWorkerCommand>(kUnbounded);
  auto [ready_sender, ready_receiver] = make_channel<Result<void>>(1);
  auto thread = spawn_named_thread(
      "quorbital-local-tts",
      [paths, commands = std::make_shared<Receiver<TtsWorkerCommand>>(std::move(command_receiver)),
       ready = std::make_shared<Sender<Result<void>>>(std::move(ready_sender))]() mutable {
        run_tts_worker(std::move(paths), std::move(*commands), std::move(*ready));
      });
  if (!thread) return fail("Unable to start the local speech synthesis worker.");
  auto ready = ready_receiver.receive();
  // An empty receive means the worker ended without reporting; a received error is the load
  // failure itself. Both paths join the thread before returning.
  if (!ready || !*ready) {
    thread->join();
    if (!ready) return fail("The local speech synthesis worker stopped while loading its model.");
    return std::move(*ready).take_error();
  }
  return TtsWorker(std::move(command_sender), std::move(thread).value(), paths.voice_key());
}

Result<SynthesizedAudio> TtsWorker::synthesize(std::string text, float speed) {
  // A fresh channel for each call ties the answer to its request, so concurrent callers cannot
  // receive each other's audio.
  auto [reply_sender, reply_receiver] = make_channel<Result<SynthesizedAudio>>(1);
  if (!commands_.send(SynthesizeCommand{std::move(text), speed, std::move(reply_sender)})) {
    return fail(kWorkerStoppedUnexpectedly);
  }
  auto reply = reply_receiver.receive();
  if (!reply) return fail(kWorkerStoppedUnexpectedly);
  return std::move(*reply);
}

Result<void> TtsWorker::shutdown(TtsWorker worker) {
  auto [acknowledge_sender, acknowledge_receiver] = make_channel<Acknowledged>(1);
  const bool sent = worker.commands_.send(StopCommand{std::move(acknowledge_sender)});
  // The wait is skipped when the command could not be sent, as no acknowledgement would come. The
  // join below runs either way, so the thread has ended even when an error is returned.
  const bool acknowledged = sent && acknowledge_receiver.receive().has_value();
  worker.thread_.join();
  if (!acknowledged) return fail(kWorkerStoppedUnexpectedly);
  return {};
}

}  // namespace qb::voice_output
