/*
 * Declares by hand the C records and functions that the program shares with sherpa-onnx. The
 * functions serve as signatures: libsherpa_onnx.hpp takes their types with decltype and the
 * addresses come from the library at run time, so a direct call would need linking. The caller
 * fills the config records and passes pointers to them; created objects and results come back as
 * pointers that the matching Destroy or Free function takes. The size checks at the end guard the
 * layout.
 */
#pragma once
// The part of sherpa-onnx's C interface (release 2.0.3) the program calls: offline speech
// synthesis, the voice-activity detector and the linear resampler. The library ships no headers with its binary package, so the records are declared
// here, complete and in the library's member order; every member starts zero (null, 0), which is
// what the library reads as "not set".

#include <cstdint>

extern "C" {

// Four pointers and three floats take 44 bytes, 4 bytes of padding follow, and dict_dir ends the
// record at 56.
struct SherpaOnnxOfflineTtsVitsModelConfig {
  const char* model = nullptr;
  const char* lexicon = nullptr;
  const char* tokens = nullptr;
  const char* data_dir = nullptr;
  float noise_scale = 0;
  float noise_scale_w = 0;
  float length_scale = 0;
  const char* dict_dir = nullptr;
};

// Two floats fill the 8 bytes after five pointers, so dict_dir follows at 48 without padding; 56
// bytes in all.
struct SherpaOnnxOfflineTtsMatchaModelConfig {
  const char* acoustic_model = nullptr;
  const char* vocoder = nullptr;
  const char* lexicon = nullptr;
  const char* tokens = nullptr;
  const char* data_dir = nullptr;
  float noise_scale = 0;
  float length_scale = 0;
  const char* dict_dir = nullptr;
};

// The single float is followed by 4 bytes of padding, which brings the record to 64 bytes.
struct SherpaOnnxOfflineTtsKokoroModelConfig {
  const char* model = nullptr;
  const char* voices = nullptr;
  const char* tokens = nullptr;
  const char* data_dir = nullptr;
  float length_scale = 0;
  const char* dict_dir = nullptr;
  const char* lexicon = nullptr;
  const char* lang = nullptr;
};

// Unlike the Kokoro record, one pointer follows the padded float, not three: 48 bytes.
struct SherpaOnnxOfflineTtsKittenModelConfig {
  const char* model = nullptr;
  const char* voices = nullptr;
  const char* tokens = nullptr;
  const char* data_dir = nullptr;
  float length_scale = 0;
  const char* lexicon = nullptr;
};

// Six pointers and four floats make 64 bytes with no padding.
struct SherpaOnnxOfflineTtsZipvoiceModelConfig {
  const char* tokens = nullptr;
  const char* encoder = nullptr;
  const char* decoder = nullptr;
  const char* vocoder = nullptr;
  const char* data_dir = nullptr;
  const char* lexicon = nullptr;
  float feat_scale = 0;
  float t_shift = 0;
  float target_rms = 0;
  float guidance_scale = 0;
};

struct SherpaOnnxOfflineTtsPocketModelConfig {
  const char* lm_flow = nullptr;
  const char* lm_main = nullptr;
  const char* encoder = nullptr;
  const char* decoder = nullptr;
  const char* text_conditioner = nullptr;
  const char* vocab_json = nullptr;
  const char* token_scores_json = nullptr;
  // Padded to 8 bytes at the end, so the record takes 64 and the next one starts aligned.
  std::int32_t voice_embedding_cache_capacity = 0;
};

struct SherpaOnnxOfflineTtsSupertonicModelConfig {
  const char* duration_predictor = nullptr;
  const char* text_encoder = nullptr;
  const char* vector_estimator = nullptr;
  const char* vocoder = nullptr;
  const char* tts_json = nullptr;
  const char* unicode_indexer = nullptr;
  const char* voice_style = nullptr;
};

// The model families lie side by side, not in a union: fill the one in use and leave the others
// null. num_threads, debug and provider stand between vits and matcha, and moving them would shift
// the records after them.
struct SherpaOnnxOfflineTtsModelConfig {
  SherpaOnnxOfflineTtsVitsModelConfig vits;
  std::int32_t num_threads = 0;
  std::int32_t debug = 0;
  const char* provider = nullptr;
  SherpaOnnxOfflineTtsMatchaModelConfig matcha;
  SherpaOnnxOfflineTtsKokoroModelConfig kokoro;
  SherpaOnnxOfflineTtsKittenModelConfig kitten;
  SherpaOnnxOfflineTtsZipvoiceModelConfig zipvoice;
  SherpaOnnxOfflineTtsPocketModelConfig pocket;
  SherpaOnnxOfflineTtsSupertonicModelConfig supertonic;
};

struct SherpaOnnxOfflineTtsConfig {
  SherpaOnnxOfflineTtsModelConfig model;
  const char* rule_fsts = nullptr;
  std::int32_t max_num_sentences = 0;
  const char* rule_fars = nullptr;
  float silence_scale = 0;
};


// Per request. Phonemes are handed in flattened: sentence i is the next
// phoneme_codepoints_lens[i] code points.
struct SherpaOnnxGenerationConfig {
  float silence_scale = 0;
  float speed = 0;
  std::int32_t sid = 0;
  const float* reference_audio = nullptr;
  std::int32_t reference_audio_len = 0;
  std::int32_t reference_sample_rate = 0;
  const char* reference_text = nullptr;
  std::int32_t num_steps = 0;
  const char* extra = nullptr;
  const std::int32_t* phoneme_codepoints = nullptr;
  // With lengths {3, 2} and two sentences, the first takes code points 0 to 2 and the second 3 and
  // 4, so phoneme_codepoints must hold as many entries as the lengths add up to.
  const std::int32_t* phoneme_codepoints_lens = nullptr;
  std::int32_t phoneme_codepoints_num_sentences = 0;
  const char* const* tokens = nullptr;
  const std::int32_t* tokens_lens = nullptr;
  std::int32_t tokens_num_sentences = 0;
};

// Made by the library and read by the program, so the members have no defaults. samples holds n
// floats and is valid until SherpaOnnxDestroyOfflineTtsGeneratedAudio.
struct SherpaOnnxGeneratedAudio {
  const float* samples;
  std::int32_t n;
  std::int32_t sample_rate;
};

// Left incomplete on purpose of use: the program passes pointers to it and cannot create, copy or
// delete one itself.
struct SherpaOnnxOfflineTts;

using SherpaOnnxGeneratedAudioProgressCallbackWithArg = std::int32_t (*)(const float* samples, std::int32_t n,
                                                                         float progress, void* arg);

const SherpaOnnxOfflineTts* SherpaOnnxCreateOfflineTts(const SherpaOnnxOfflineTtsConfig* config);
void SherpaOnnxDestroyOfflineTts(const SherpaOnnxOfflineTts* tts);
std::int32_t SherpaOnnxOfflineTtsSampleRate(const SherpaOnnxOfflineTts* tts);
// The returned string is released with SherpaOnnxDestroyOfflineTtsLang, not with free or delete.
const char* SherpaOnnxOfflineTtsLang(const SherpaOnnxOfflineTts* tts);
void SherpaOnnxDestroyOfflineTtsLang(const char* lang);
// arg is handed on to the callback, which is how a plain function pointer reaches the caller's
// state.
const SherpaOnnxGeneratedAudio* SherpaOnnxOfflineTtsGenerateWithConfig(
    const SherpaOnnxOfflineTts* tts, const char* text, const SherpaOnnxGenerationConfig* config,
    SherpaOnnxGeneratedAudioProgressCallbackWithArg callback, void* arg);
void SherpaOnnxDestroyOfflineTtsGeneratedAudio(const SherpaOnnxGeneratedAudio* audio);

struct SherpaOnnxSileroVadModelConfig {
  const char* model = nullptr;
  float threshold = 0;
  float min_silence_duration = 0;
  float min_speech_duration = 0;
  std::int32_t window_size = 0;
  float max_speech_duration = 0;
};

// Same member types and order as the Silero record, 32 bytes each: 28 of data and 4 of padding.
struct SherpaOnnxTenVadModelConfig {
  const char* model = nullptr;
  float threshold = 0;
  float min_silence_duration = 0;
  float min_speech_duration = 0;
  std::int32_t window_size = 0;
  float max_speech_duration = 0;
};

// 32 bytes for silero_vad, 8 for the two int32 members, 8 for provider, 8 for debug with its
// padding and 32 for ten_vad make 88.
struct SherpaOnnxVadModelConfig {
  SherpaOnnxSileroVadModelConfig silero_vad;
  std::int32_t sample_rate = 0;
  std::int32_t num_threads = 0;
  const char* provider = nullptr;
  std::int32_t debug = 0;
  SherpaOnnxTenVadModelConfig ten_vad;
};

struct SherpaOnnxVoiceActivityDetector;

const SherpaOnnxVoiceActivityDetector* SherpaOnnxCreateVoiceActivityDetector(const SherpaOnnxVadModelConfig* config,
                                                                             float buffer_size_in_seconds);
void SherpaOnnxDestroyVoiceActivityDetector(const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorAcceptWaveform(const SherpaOnnxVoiceActivityDetector* detector,
                                                   const float* samples, std::int32_t n);
// The int32 result is a truth value: non-zero when no finished speech segment waits in the
// detector's queue.
std::int32_t SherpaOnnxVoiceActivityDetectorEmpty(const SherpaOnnxVoiceActivityDetector* detector);
std::int32_t SherpaOnnxVoiceActivityDetectorDetected(const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorPop(const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorReset(const SherpaOnnxVoiceActivityDetector* detector);

struct SherpaOnnxLinearResampler;
// Owned by the caller until SherpaOnnxLinearResamplerResampleFree, after which samples is invalid
// too.
struct SherpaOnnxResampleOut {
  const float* samples;
  std::int32_t n;
};

const SherpaOnnxLinearResampler* SherpaOnnxCreateLinearResampler(std::int32_t input_rate, std::int32_t output_rate,
                                                                 float filter_cutoff_hz, std::int32_t num_zeros);
void SherpaOnnxDestroyLinearResampler(const SherpaOnnxLinearResampler* resampler);
void SherpaOnnxLinearResamplerReset(const SherpaOnnxLinearResampler* resampler);
// A non-zero flush also brings out the samples held back for later input; LinearResampler passes 0
// for blocks and 1 for a whole recording.
const SherpaOnnxResampleOut* SherpaOnnxLinearResamplerResample(const SherpaOnnxLinearResampler* resampler,
                                                               const float* input, std::int32_t input_dim,
                                                               std::int32_t flush);
void SherpaOnnxLinearResamplerResampleFree(const SherpaOnnxResampleOut* output);

// The library reads these records by layout: a member missing here would make it read past them.
static_assert(sizeof(SherpaOnnxVadModelConfig) == 88);
// 56 for vits, 16 for num_threads, debug and provider, then 56, 64, 48, 64, 64 and 56 make 424.
// The sums hold for 8-byte pointers.
static_assert(sizeof(SherpaOnnxOfflineTtsModelConfig) == 424);
// 424, two pointers of 8, and an int32 and a float that are each padded to 8.
static_assert(sizeof(SherpaOnnxOfflineTtsConfig) == 456);
// Swapping two members of equal size leaves the size unchanged, so the order must be compared with
// the library's by hand.
static_assert(sizeof(SherpaOnnxGenerationConfig) == 104);
}
