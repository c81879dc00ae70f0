// Writes a generated Whisper model (tests/voice/generated_whisper_model.hpp) for the desktop tests
// to serve as a download:  qb_write_whisper_model [--phrase "WORDS"] PATH
// With --phrase, the model decodes WORDS for any audio that reaches it.
#include <cstdio>
#include <string_view>

#include "generated_whisper_model.hpp"

int main(int argc, char** argv) {
  if (argc == 2) return qb::testing_support::write_whisper_model(argv[1]) ? 0 : 1;
  if (argc == 4 && std::string_view(argv[1]) == "--phrase") {
    if (qb::testing_support::write_phrase_whisper_model(argv[3], argv[2])) return 0;
    std::fprintf(stderr, "qb_write_whisper_model: the phrase needs 1 to 59 words, and PATH must be writable\n");
    return 1;
  }
  std::fprintf(stderr, "usage: qb_write_whisper_model [--phrase \"WORDS\"] PATH\n");
  return 2;
}
