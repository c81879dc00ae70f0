/*
 * Wraps the C phonemizer in owning C++ types. A call first makes sure the one-time setup has run,
 * then passes NUL-terminated copies of its arguments to the C function and gives the returned
 * handle to an object that destroys it. Sentences are read from that object by index, as code
 * points or as UTF-8, and the string variant collects them into a list.
 */
#include "piper_phonemize/piper_phonemize.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "piper_phonemize/espeak_data.hpp"
#include "service_manager/service_files.hpp"

namespace qb::piper_phonemize {
namespace {

std::once_flag INIT;

// Expects a Unicode scalar value, which the caller checks first. U+0259 takes the two-byte branch:
// 0x259 >> 6 is 9, giving 0xC9, and the low six bits 0x19 give 0x99.
void append_utf8(std::string& out, std::uint32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// Surrogates are excluded because valid UTF-8 cannot hold them.
bool is_scalar_value(std::uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

Result<std::filesystem::path> unpacked_data() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return fail("Failed to create temp directory");
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // An unset variable is passed as nothing, since a string cannot be built from a null pointer; a
  // set but empty one arrives as an empty string.
  auto parent = private_data_parent(runtime_dir != nullptr ? std::optional<std::string>(runtime_dir) : std::nullopt,
                                    temp, ::getuid());
  if (!parent) return std::move(parent).take_error();
  return prepare_espeak_data(embedded_espeak_data(), *parent);
}

}  // namespace

std::int32_t PiperPhonemizeResult::num_sentences() const { return PiperPhonemizeResultGetNumSentences(handle_.get()); }

std::optional<std::vector<std::uint32_t>> PiperPhonemizeResult::get_phonemes(std::int32_t index) const {
  const std::int32_t count = PiperPhonemizeResultGetNumPhonemes(handle_.get(), index);
  if (count < 0) return std::nullopt;
  // Answered before the pointer is fetched, so a null pointer for an empty sentence is not
  // mistaken for a failure.
  if (count == 0) return std::vector<std::uint32_t>{};
  const std::uint32_t* phonemes = PiperPhonemizeResultGetPhonemes(handle_.get(), index);
  if (phonemes == nullptr) return std::nullopt;
  // Copied, so the code points outlive the handle.
  return std::vector<std::uint32_t>(phonemes, phonemes + count);
}

std::optional<std::string> PiperPhonemizeResult::get_phonemes_as_string(std::int32_t index) const {
  const auto phonemes = get_phonemes(index);
  if (!phonemes) return std::nullopt;
  std::string text;
  for (const std::uint32_t value : *phonemes) {
    if (is_scalar_value(value)) append_utf8(text, value);
  }
  return text;
}

void ensure_initialized() {
  // Returning normally counts as done even after a failed unpacking, so it is not tried again.
  // Threads arriving meanwhile wait for the first to finish.
  std::call_once(INIT, [] {
    auto data = unpacked_data();
    if (!data) {
      std::fputs(fmt::format("Failed to extract espeak-ng-data: {}\n", data.error()).c_str(), stderr);
      return;
    }
    static_cast<void>(PiperPhonemizeInitialize(lossy_utf8(data->native()).c_str()));
  });
}

std::optional<PiperPhonemizeResult> phonemize(std::string_view text, std::string_view voice) {
  ensure_initialized();
  // The C interface stops at the first NUL, so such text would be cut short unnoticed.
  if (text.find('\0') != std::string_view::npos || voice.find('\0') != std::string_view::npos) return std::nullopt;
  // A string_view need not end in a NUL, which the C call relies on.
  const std::string text_copy(text);
  const std::string voice_copy(voice);
  ::PiperPhonemizeResult* result = PiperPhonemizeText(text_copy.c_str(), voice_copy.c_str());
  if (result == nullptr) return std::nullopt;
  return PiperPhonemizeResult(result);
}

std::optional<std::vector<std::string>> phonemize_to_string(std::string_view text, std::string_view voice) {
  const auto result = phonemize(text, voice);
  if (!result) return std::nullopt;
  std::vector<std::string> sentences;
  for (std::int32_t index = 0; index < result->num_sentences(); ++index) {
    // An unreadable sentence is left out, so later strings then sit at a lower position than their
    // index in the result.
    if (auto sentence = result->get_phonemes_as_string(index)) sentences.push_back(std::move(*sentence));
  }
  return sentences;
}

}  // namespace qb::piper_phonemize
