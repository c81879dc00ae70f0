// Writes a generated Whisper model (tests/voice/generated_whisper_model.hpp) for the desktop tests
// to serve as a download:  qb_write_whisper_model PATH
#include <cstdio>

#include "generated_whisper_model.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb_write_whisper_model PATH\n");
    return 2;
  }
  return qb::testing_support::write_whisper_model(argv[1]) ? 0 : 1;
}
