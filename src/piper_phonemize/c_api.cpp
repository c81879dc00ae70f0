/*
 * Wraps the espeak-ng phonemizer in C functions that hand out an opaque result.
 * `PiperPhonemizeInitialize` has to succeed before a non-empty text can be phonemized; the ready
 * flag carries that fact between threads. A result owns its sentences, and the accessors read from
 * it without copying.
 */
#include "piper_phonemize/c_api.h"

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "piper_phonemize/espeak_phonemes.hpp"

using qb::piper_phonemize::Sentence;

struct PiperPhonemizeResult {
  std::vector<Sentence> sentences;
};

namespace {

std::once_flag g_init_flag;
// Set once espeak-ng has loaded its data; until then no voice can be set.
std::atomic<bool> g_espeak_ready{false};

// Negative indexes are refused before the cast, which would turn them into huge unsigned values.
bool valid_sentence(const PiperPhonemizeResult* result, int32_t sentence) {
  return result != nullptr && sentence >= 0 && static_cast<std::size_t>(sentence) < result->sentences.size();
}

}  // namespace

extern "C" {

int32_t PiperPhonemizeInitialize(const char* data_path) {
  int32_t answer = 0;
  // A failed attempt also returns normally, so `call_once` counts it as done and does not repeat
  // it. Later calls skip the lambda and leave `answer` at 0.
  std::call_once(g_init_flag, [&] {
    answer = -1;
    auto espeak = qb::load_libespeak_ng();
    if (!espeak || data_path == nullptr) return;
    // Synchronous output, the default buffer, and no process exit when the data cannot be loaded.
    const int sample_rate = (*espeak)->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, data_path, espeakINITIALIZE_DONT_EXIT);
    if (sample_rate <= 0) return;
    // The release store pairs with the acquire load in `PiperPhonemizeText`, so a thread that sees
    // the flag set also sees the loaded data.
    g_espeak_ready.store(true, std::memory_order_release);
    answer = sample_rate;
  });
  return answer;
}

PiperPhonemizeResult* PiperPhonemizeText(const char* text, const char* voice) {
  if (text == nullptr) return nullptr;
  // espeak-ng keeps its voice and translation state global to the process, so one text is
  // phonemized at a time.
  static std::mutex espeak_mutex;
  try {
    // The unique_ptr frees a partly filled result if a later step throws; `release` hands a
    // finished one to the caller.
    auto result = std::make_unique<PiperPhonemizeResult>();
    // An empty text yields a result with no sentences, not null, and does not need espeak-ng to be
    // initialised.
    if (*text == '\0') return result.release();
    qb::piper_phonemize::PhonemeConfig config;
    if (voice != nullptr && *voice != '\0') config.voice = voice;
    const std::lock_guard lock(espeak_mutex);
    auto espeak = qb::load_libespeak_ng();
    // Thrown only to reach the handler below, which turns it into a null result.
    if (!espeak || !g_espeak_ready.load(std::memory_order_acquire)) throw std::runtime_error("Failed to set eSpeak-ng voice");
    qb::piper_phonemize::phonemize_espeak(**espeak, std::string(text), config, result->sentences);
    return result.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

int32_t PiperPhonemizeResultGetNumSentences(const PiperPhonemizeResult* result) {
  return result == nullptr ? 0 : static_cast<int32_t>(result->sentences.size());
}

int32_t PiperPhonemizeResultGetNumPhonemes(const PiperPhonemizeResult* result, int32_t sentence) {
  if (!valid_sentence(result, sentence)) return -1;
  return static_cast<int32_t>(result->sentences[static_cast<std::size_t>(sentence)].size());
}

const uint32_t* PiperPhonemizeResultGetPhonemes(const PiperPhonemizeResult* result, int32_t sentence) {
  if (!valid_sentence(result, sentence)) return nullptr;
  const Sentence& phonemes = result->sentences[static_cast<std::size_t>(sentence)];
  // `data()` of an empty container need not be null, so this case is answered explicitly.
  if (phonemes.empty()) return nullptr;
  static_assert(sizeof(char32_t) == sizeof(uint32_t));
  return reinterpret_cast<const uint32_t*>(phonemes.data());
}

void PiperPhonemizeDestroyResult(PiperPhonemizeResult* result) {
  // Made by PiperPhonemizeText and owned by the caller until this call.
  const std::unique_ptr<PiperPhonemizeResult> owned(result);
}
}
