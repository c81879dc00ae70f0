#pragma once
// Text to espeak-ng phonemes, sentence by sentence, over the C interface. The first call unpacks
// the stored espeak-ng data and initialises espeak-ng, once per process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "piper_phonemize/c_api.h"

namespace qb::piper_phonemize {

// Owns exactly one result of PiperPhonemizeText; never copied.
class PiperPhonemizeResult {
 public:
  explicit PiperPhonemizeResult(::PiperPhonemizeResult* handle) : handle_(handle) {}

  std::int32_t num_sentences() const;
  // The sentence's code points; empty for an empty sentence; nothing for a bad index.
  std::optional<std::vector<std::uint32_t>> get_phonemes(std::int32_t index) const;
  // The same code points as UTF-8; values that are not Unicode scalar values are skipped.
  std::optional<std::string> get_phonemes_as_string(std::int32_t index) const;

 private:
  struct Destroy {
    void operator()(::PiperPhonemizeResult* result) const { PiperPhonemizeDestroyResult(result); }
  };
  std::unique_ptr<::PiperPhonemizeResult, Destroy> handle_;
};

// Unpacks the data and initialises espeak-ng on the first call of the process; a failure is one
// line on standard error, and later phonemizations then give nothing.
void ensure_initialized();

// Nothing when the text or voice holds a NUL or phonemization failed (an unknown voice, say).
std::optional<PiperPhonemizeResult> phonemize(std::string_view text, std::string_view voice);
// The phonemes of every sentence as one string each, in order.
std::optional<std::vector<std::string>> phonemize_to_string(std::string_view text, std::string_view voice);

}  // namespace qb::piper_phonemize
