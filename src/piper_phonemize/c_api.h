#pragma once
// The phonemizer's C interface: text to IPA phonemes with espeak-ng, one list of code points per
// sentence. Strings are NUL-terminated UTF-8. No exception crosses it.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PiperPhonemizeResult PiperPhonemizeResult;

// Initialises espeak-ng with the data directory on the first call of the process and answers the
// sample rate espeak-ng reports (-1 when it failed); every later call does nothing and answers 0.
int32_t PiperPhonemizeInitialize(const char* data_path);

// The phonemes of `text` for the espeak-ng voice (null or empty: "en-us"); null for a null text or
// a failed phonemization. Release it with PiperPhonemizeDestroyResult.
PiperPhonemizeResult* PiperPhonemizeText(const char* text, const char* voice);

// 0 for a null result.
int32_t PiperPhonemizeResultGetNumSentences(const PiperPhonemizeResult* result);
// -1 for a null result or an index outside the sentences.
int32_t PiperPhonemizeResultGetNumPhonemes(const PiperPhonemizeResult* result, int32_t sentence);
// The sentence's first code point, valid until the result is destroyed; null for a null result,
// an index outside the sentences or an empty sentence.
const uint32_t* PiperPhonemizeResultGetPhonemes(const PiperPhonemizeResult* result, int32_t sentence);
// A null result is ignored.
void PiperPhonemizeDestroyResult(PiperPhonemizeResult* result);

#ifdef __cplusplus
}
#endif
