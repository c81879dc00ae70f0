#pragma once
// Writes a real Whisper model file in whisper.cpp's format (header, hyper-parameters, mel
// filters, the full multilingual vocabulary and every tensor), with seeded small random weights,
// so loading, decoding and language detection run for real without a downloaded model. Ordinary
// tokens are ASCII words, so whatever it decodes is valid UTF-8; the words mean nothing.
//
// The phrase form decodes one chosen phrase, with a probability near 1, for any audio: the decoder's
// attention outputs and positional embedding are zero, so the residual stream at each position is
// the embedding of its token alone, and the decoder block's feed-forward layer works as a lookup
// table from each token of a fixed chain to the next one: <|startoftranscript|> -> <|en|> (language
// detection); <|transcribe|> and <|notimestamps|> (the last prompt token without and with
// timestamps) -> the first word -> ... -> the last word -> <|endoftext|>. Chain tokens get their own
// orthogonal embedding directions with a large norm, every other token a zero embedding, so the
// no-speech token stays near probability 0. Each word of the phrase is a token of its own.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ggml.h>

namespace qb::testing_support {

struct WhisperShape {
  std::int32_t audio_state = 64;
  std::int32_t audio_heads = 2;
  std::int32_t audio_layers = 1;
  std::int32_t text_state = 64;
  std::int32_t text_heads = 2;
  std::int32_t text_layers = 1;
};

// The shapes of the real "tiny" model, for timing with its compute.
inline WhisperShape tiny_whisper_shape() { return {384, 6, 4, 384, 6, 4}; }

class WhisperModelWriter {
 public:
  WhisperModelWriter(const std::filesystem::path& path, WhisperShape shape, std::uint32_t seed,
                     std::string_view word_suffix, std::vector<std::string> phrase_words = {})
      : out_(path, std::ios::binary),
        shape_(shape),
        random_(seed),
        word_suffix_(word_suffix),
        phrase_words_(std::move(phrase_words)) {}

  bool write() {
    put(0x67676d6c);  // "ggml"
    for (std::int32_t value : {kVocabulary, kAudioContext, shape_.audio_state, shape_.audio_heads, shape_.audio_layers,
                               kTextContext, shape_.text_state, shape_.text_heads, shape_.text_layers, kMels, 1}) {
      put(value);
    }
    write_mel_filters();
    write_vocabulary();
    write_encoder();
    write_decoder();
    out_.close();
    return static_cast<bool>(out_);
  }

 private:
  static constexpr std::int32_t kVocabulary = 51865;  // multilingual, 99 languages
  static constexpr std::int32_t kTextTokens = 50257;  // ids below end-of-text; the rest are made by the loader
  static constexpr std::int32_t kAudioContext = 1500;
  static constexpr std::int32_t kTextContext = 448;
  static constexpr std::int32_t kMels = 80;
  static constexpr std::int32_t kFftBins = 201;

  // Special tokens of the multilingual vocabulary, as whisper.cpp numbers them for 99 languages.
  static constexpr std::int32_t kEndOfText = 50257;
  static constexpr std::int32_t kStartOfTranscript = 50258;
  static constexpr std::int32_t kEnglish = 50259;
  static constexpr std::int32_t kTranscribe = 50359;
  static constexpr std::int32_t kNoTimestamps = 50363;
  // The phrase's word tokens take these ids, well clear of the single characters.
  static constexpr std::int32_t kFirstPhraseToken = 1000;
  // Chain token norm, feed-forward gate bias and feed-forward output gain: the gate opens only for
  // the normalised chain direction (about 7.9 at width 64), and the next token's direction then
  // outweighs the current one about eightfold, so each step's logit margin is about 70.
  static constexpr float kChainNorm = 10.0F;
  static constexpr float kGateBias = -4.0F;
  static constexpr float kStepGain = 20.0F;

  enum class Type { f32 = 0, f16 = 1 };

  bool phrase() const { return !phrase_words_.empty(); }

  // The chain, in embedding-direction order: the special tokens, then one token per word.
  std::vector<std::int32_t> chain_tokens() const {
    std::vector<std::int32_t> tokens{kStartOfTranscript, kTranscribe, kNoTimestamps, kEnglish, kEndOfText};
    for (std::size_t k = 0; k < phrase_words_.size(); ++k) {
      tokens.push_back(kFirstPhraseToken + static_cast<std::int32_t>(k));
    }
    return tokens;
  }

  // Each step as (direction of the token, direction of the next token).
  std::vector<std::pair<std::int32_t, std::int32_t>> chain_steps() const {
    constexpr std::int32_t first_word = 5;
    const auto last_word = first_word + static_cast<std::int32_t>(phrase_words_.size()) - 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> steps{{0, 3}, {1, first_word}, {2, first_word}};
    for (std::int32_t word = first_word; word < last_word; ++word) steps.emplace_back(word, word + 1);
    steps.emplace_back(last_word, 4);
    return steps;
  }

  void put(std::int32_t value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }
  void put_float(float value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }

  float uniform(float scale) {
    return (static_cast<float>(random_()) / 4294967296.0F * 2.0F - 1.0F) * scale;
  }

  // Triangular filters on a mel scale over the 201 bins of a 400-point transform at 16 kHz.
  void write_mel_filters() {
    put(kMels);
    put(kFftBins);
    const auto to_mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    const auto to_hz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
    const double top = to_mel(8000.0);
    for (int m = 0; m < kMels; ++m) {
      const double low = to_hz(top * m / (kMels + 1));
      const double centre = to_hz(top * (m + 1) / (kMels + 1));
      const double high = to_hz(top * (m + 2) / (kMels + 1));
      for (int bin = 0; bin < kFftBins; ++bin) {
        const double hz = bin * 8000.0 / (kFftBins - 1);
        double weight = 0.0;
        if (hz > low && hz <= centre) weight = (hz - low) / (centre - low);
        if (hz > centre && hz < high) weight = (high - hz) / (high - centre);
        put_float(static_cast<float>(weight * 0.01));
      }
    }
  }

  // Single printable characters first (so any prompt tokenizes), then words of letters.
  void write_vocabulary() {
    put(kTextTokens);
    for (std::int32_t id = 0; id < kTextTokens; ++id) {
      std::string token;
      if (phrase() && id >= kFirstPhraseToken &&
          id < kFirstPhraseToken + static_cast<std::int32_t>(phrase_words_.size())) {
        token = " " + phrase_words_[static_cast<std::size_t>(id - kFirstPhraseToken)];
      } else if (id < 95) {
        token = std::string(1, static_cast<char>(' ' + id));
      } else {
        token = " ";
        for (std::int32_t rest = id; rest > 0; rest /= 26) token += static_cast<char>('a' + rest % 26);
        token += word_suffix_;
      }
      put(static_cast<std::int32_t>(token.size()));
      out_.write(token.data(), static_cast<std::streamsize>(token.size()));
    }
  }

  void tensor(const std::string& name, std::vector<std::int32_t> shape, Type type, float scale, float centre = 0.0F) {
    put(static_cast<std::int32_t>(shape.size()));
    put(static_cast<std::int32_t>(name.size()));
    put(static_cast<std::int32_t>(type));
    std::int64_t count = 1;
    for (auto extent : shape) {
      put(extent);
      count *= extent;
    }
    out_.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (std::int64_t i = 0; i < count; ++i) {
      const float value = centre + uniform(scale);
      if (type == Type::f32) {
        put_float(value);
      } else {
        const ggml_fp16_t half = ggml_fp32_to_fp16(value);
        out_.write(reinterpret_cast<const char*>(&half), sizeof half);
      }
    }
  }

  void tensor(const std::string& name, std::vector<std::int32_t> shape, Type type, const std::vector<float>& values) {
    put(static_cast<std::int32_t>(shape.size()));
    put(static_cast<std::int32_t>(name.size()));
    put(static_cast<std::int32_t>(type));
    for (auto extent : shape) put(extent);
    out_.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (float value : values) {
      if (type == Type::f32) {
        put_float(value);
      } else {
        const ggml_fp16_t half = ggml_fp32_to_fp16(value);
        out_.write(reinterpret_cast<const char*>(&half), sizeof half);
      }
    }
  }

  void zeros(const std::string& name, std::vector<std::int32_t> shape, Type type) {
    std::size_t count = 1;
    for (auto extent : shape) count *= static_cast<std::size_t>(extent);
    tensor(name, std::move(shape), type, std::vector<float>(count, 0.0F));
  }

  void norm(const std::string& prefix, std::int32_t state) {
    tensor(prefix + ".weight", {state}, Type::f32, 0.0F, 1.0F);
    tensor(prefix + ".bias", {state}, Type::f32, 0.0F);
  }

  void block(const std::string& prefix, std::int32_t s, bool cross, bool lookup = false) {
    norm(prefix + ".mlp_ln", s);
    if (lookup) {
      chain_lookup(prefix + ".mlp", s);
    } else {
      tensor(prefix + ".mlp.0.weight", {s, 4 * s}, Type::f16, kWeight);
      tensor(prefix + ".mlp.0.bias", {4 * s}, Type::f32, kWeight);
      tensor(prefix + ".mlp.2.weight", {4 * s, s}, Type::f16, kWeight);
      tensor(prefix + ".mlp.2.bias", {s}, Type::f32, kWeight);
    }
    attention(prefix + ".attn", prefix + ".attn_ln", s, lookup);
    if (cross) attention(prefix + ".cross_attn", prefix + ".cross_attn_ln", s, lookup);
  }

  // One hidden unit per chain step: it opens on the step's token direction and writes the next one.
  void chain_lookup(const std::string& prefix, std::int32_t s) {
    const auto width = static_cast<std::size_t>(s);
    const auto hidden = 4 * width;
    std::vector<float> gate(hidden * width, 0.0F);
    std::vector<float> output(width * hidden, 0.0F);
    const auto steps = chain_steps();
    for (std::size_t unit = 0; unit < steps.size(); ++unit) {
      const auto [from, to] = steps[unit];
      gate[unit * width + static_cast<std::size_t>(from)] = 1.0F;
      output[static_cast<std::size_t>(to) * hidden + unit] = kStepGain;
    }
    tensor(prefix + ".0.weight", {s, 4 * s}, Type::f16, gate);
    tensor(prefix + ".0.bias", {4 * s}, Type::f32, std::vector<float>(hidden, kGateBias));
    tensor(prefix + ".2.weight", {4 * s, s}, Type::f16, output);
    zeros(prefix + ".2.bias", {s}, Type::f32);
  }

  // `silent` zeroes the output projection, so the block adds nothing to the residual stream.
  void attention(const std::string& prefix, const std::string& norm_prefix, std::int32_t s, bool silent = false) {
    norm(norm_prefix, s);
    tensor(prefix + ".query.weight", {s, s}, Type::f16, kWeight);
    tensor(prefix + ".query.bias", {s}, Type::f32, kWeight);
    tensor(prefix + ".key.weight", {s, s}, Type::f16, kWeight);
    tensor(prefix + ".value.weight", {s, s}, Type::f16, kWeight);
    tensor(prefix + ".value.bias", {s}, Type::f32, kWeight);
    if (silent) {
      zeros(prefix + ".out.weight", {s, s}, Type::f16);
      zeros(prefix + ".out.bias", {s}, Type::f32);
    } else {
      tensor(prefix + ".out.weight", {s, s}, Type::f16, kWeight);
      tensor(prefix + ".out.bias", {s}, Type::f32, kWeight);
    }
  }

  void write_encoder() {
    const std::int32_t s = shape_.audio_state;
    tensor("encoder.positional_embedding", {s, kAudioContext}, Type::f32, kWeight);
    tensor("encoder.conv1.weight", {3, kMels, s}, Type::f16, kWeight);
    tensor("encoder.conv1.bias", {1, s}, Type::f32, kWeight);
    tensor("encoder.conv2.weight", {3, s, s}, Type::f16, kWeight);
    tensor("encoder.conv2.bias", {1, s}, Type::f32, kWeight);
    norm("encoder.ln_post", s);
    for (int layer = 0; layer < shape_.audio_layers; ++layer) block("encoder.blocks." + std::to_string(layer), s, false);
  }

  void write_decoder() {
    if (phrase()) {
      write_phrase_decoder();
      return;
    }
    const std::int32_t s = shape_.text_state;
    tensor("decoder.positional_embedding", {s, kTextContext}, Type::f32, kWeight);
    tensor("decoder.token_embedding.weight", {s, kVocabulary}, Type::f16, kWeight);
    norm("decoder.ln", s);
    for (int layer = 0; layer < shape_.text_layers; ++layer) block("decoder.blocks." + std::to_string(layer), s, true);
  }

  void write_phrase_decoder() {
    const std::int32_t s = shape_.text_state;
    zeros("decoder.positional_embedding", {s, kTextContext}, Type::f32);
    const auto width = static_cast<std::size_t>(s);
    std::vector<float> embedding(width * static_cast<std::size_t>(kVocabulary), 0.0F);
    const auto chain = chain_tokens();
    for (std::size_t direction = 0; direction < chain.size(); ++direction) {
      embedding[static_cast<std::size_t>(chain[direction]) * width + direction] = kChainNorm;
    }
    tensor("decoder.token_embedding.weight", {s, kVocabulary}, Type::f16, embedding);
    norm("decoder.ln", s);
    for (int layer = 0; layer < shape_.text_layers; ++layer) {
      block("decoder.blocks." + std::to_string(layer), s, true, true);
    }
  }

  static constexpr float kWeight = 0.05F;

  std::ofstream out_;
  WhisperShape shape_;
  std::mt19937 random_;
  std::string word_suffix_;
  std::vector<std::string> phrase_words_;
};

// `word_suffix` ends every word token; the same weights then decode the same tokens into other text.
inline bool write_whisper_model(const std::filesystem::path& path, WhisperShape shape = {}, std::uint32_t seed = 7,
                                std::string_view word_suffix = {}) {
  return WhisperModelWriter(path, shape, seed, word_suffix).write();
}

// The words of `phrase`, split at spaces.
inline std::vector<std::string> phrase_words(std::string_view phrase) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < phrase.size()) {
    const std::size_t end = std::min(phrase.find(' ', start), phrase.size());
    if (end > start) words.emplace_back(phrase.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A model whose decoding yields `phrase` for any audio (see the phrase form above). The phrase
// needs one to `shape.text_state - 5` words; it writes nothing and fails otherwise.
inline bool write_phrase_whisper_model(const std::filesystem::path& path, std::string_view phrase,
                                       WhisperShape shape = {}, std::uint32_t seed = 7) {
  auto words = phrase_words(phrase);
  if (words.empty() || static_cast<std::int32_t>(words.size()) > shape.text_state - 5) return false;
  return WhisperModelWriter(path, shape, seed, {}, std::move(words)).write();
}

}  // namespace qb::testing_support
