// Addresses and digests, per publisher:
// - Whisper: the ggml conversions published at huggingface.co/ggerganov/whisper.cpp, pinned to
//   revision 5359861c739e955e79d9a303bcbc70fb988958b1 (the digests are that revision's Git LFS
//   SHA-256 ids).
// - Piper voices, the English lexicon, the Kokoro archive and the speech detector: the
//   "tts-models" and "asr-models" releases of github.com/k2-fsa/sherpa-onnx.

#include "voice_models/model_catalog.hpp"

#include <algorithm>
#include <array>

namespace qb::voice_models {

namespace {

// The address is built by joining adjacent string literals, so `file` must itself be a literal.
// The revision in the path ties the address to fixed content: moving to another revision means
// updating the digests and sizes in the table below along with it.
#define QB_WHISPER_URL(file) \
  "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/" file
// A macro, not a constant, because it is joined to other literals at compile time and also stored
// whole as the table's release base. It ends without a slash, since both the macro below and the
// downloader's "{}/{}" format add one.
#define QB_SHERPA_TTS_BASE "https://github.com/k2-fsa/sherpa-onnx/releases/download/tts-models"
#define QB_SHERPA_TTS(file) QB_SHERPA_TTS_BASE "/" file

// Rows are positional and mostly string views, so two swapped columns would still compile. The id
// is also the name of the installed folder, so renaming one makes the program use a different
// folder. The size is compared with the received bytes exactly, and the digest as lowercase text.
// The array length must follow the rows: an extra row fails to compile, while a missing one leaves
// a blank entry at the end.
constexpr std::array<WhisperModelDefinition, 8> kWhisperModels{{
    {"whisper-tiny-multilingual", "multi", "Whisper Tiny Multilingual",
     "Automatic language detection and offline speech recognition across 99 languages.",
     QB_WHISPER_URL("ggml-tiny.bin"), "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21",
     "ggml-tiny.bin", 77'691'713},
    {"whisper-tiny-en", "en", "Whisper Tiny English",
     "English-only offline speech recognition; compact and optimized for low latency.",
     QB_WHISPER_URL("ggml-tiny.en.bin"), "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f",
     "ggml-tiny.en.bin", 77'704'715},
    {"whisper-base-multilingual", "multi", "Whisper Base Multilingual",
     "Multilingual offline speech recognition with a larger, more accurate model than Tiny.",
     QB_WHISPER_URL("ggml-base.bin"), "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe",
     "ggml-base.bin", 147'951'465},
    {"whisper-base-en", "en", "Whisper Base English",
     "English-only offline speech recognition with a larger, more accurate model than Tiny.",
     QB_WHISPER_URL("ggml-base.en.bin"), "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002",
     "ggml-base.en.bin", 147'964'211},
    {"whisper-small-multilingual", "multi", "Whisper Small Multilingual",
     "Multilingual offline speech recognition with stronger accuracy at a larger download size.",
     QB_WHISPER_URL("ggml-small.bin"), "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b",
     "ggml-small.bin", 487'601'967},
    {"whisper-small-en", "en", "Whisper Small English",
     "English-only offline speech recognition with stronger accuracy at a larger download size.",
     QB_WHISPER_URL("ggml-small.en.bin"), "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d",
     "ggml-small.en.bin", 487'614'201},
    {"whisper-medium-multilingual", "multi", "Whisper Medium Multilingual",
     "High-accuracy multilingual offline speech recognition; requires substantially more storage and compute.",
     QB_WHISPER_URL("ggml-medium.bin"), "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208",
     "ggml-medium.bin", 1'533'763'059},
    {"whisper-medium-en", "en", "Whisper Medium English",
     "High-accuracy English-only offline speech recognition; requires substantially more storage and compute.",
     QB_WHISPER_URL("ggml-medium.en.bin"), "cc37e93478338ec7700281a7ac30a10128929eb8f427dda2e865faa8f6da4356",
     "ggml-medium.en.bin", 1'533'774'781},
}};


// The archive name has two uses: appended to the release base it gives the address, and without
// ".tar.bz2" it gives the top folder expected inside the archive. The model file name likewise
// yields the name of its ".json" companion, so it has to match the archive's content exactly. A
// lexicon is a second download with its own pin, and it counts toward progress: Amy's total is
// 21,099,246 + 6,305,773 = 27,405,019 bytes.
constexpr std::array<TtsModelDefinition, 14> kPiperVoices{{
    {"sherpa-piper-ryan-us-medium-int8", "en", "Ryan (US English, medium quality)",
     "Sherpa-ONNX Piper VITS English voice with medium-quality synthesis.", "vits-piper-en_US-ryan-medium-int8.tar.bz2",
     "376eb489d42e98cb49f0e13a633e8d88580bd247ed8aacc298a733210404f771", "en_US-ryan-medium.onnx", 21'083'446,
     std::nullopt},
    {"sherpa-piper-amy-low-int8", "en", "Amy (US English, low quality)",
     "Sherpa-ONNX Piper VITS English voice, quantized for a smaller download.", "vits-piper-en_US-amy-low-int8.tar.bz2",
     "93070ac9fadf512e56c46bdd0c5d2ce96b424fdc4e683d560167410bd2c4df7d", "en_US-amy-low.onnx", 21'099'246,
     LexiconFile{QB_SHERPA_TTS("lexicon-en-us.txt"), "8b67ae549a465eee78f92ecb74644ad90c3c58ce65f19c68baf85878a10ef73a",
                 6'305'773}},
    {"sherpa-piper-riccardo-it-low-int8", "it", "Riccardo (Italian, low quality)",
     "Sherpa-ONNX Piper VITS Italian voice, quantized for a smaller download.",
     "vits-piper-it_IT-riccardo-x_low-int8.tar.bz2", "afc2ea457fd45420dbdd87db4b3927b4fc97b00511964d474bb43e03092d37c1",
     "it_IT-riccardo-x_low.onnx", 13'329'285, std::nullopt},
    {"sherpa-piper-paola-it-medium-int8", "it", "Paola (Italian, medium quality)",
     "Sherpa-ONNX Piper VITS Italian voice with medium-quality synthesis.", "vits-piper-it_IT-paola-medium-int8.tar.bz2",
     "2b975ed305391c056944a4dde67ee754dd824099503a860295bb4c1d724662d8", "it_IT-paola-medium.onnx", 21'143'212,
     std::nullopt},
    {"sherpa-piper-carlfm-es-low-int8", "es", "CarlFM (Spanish, low quality)",
     "Sherpa-ONNX Piper VITS Spanish voice, quantized for a smaller download.",
     "vits-piper-es_ES-carlfm-x_low-int8.tar.bz2", "", "es_ES-carlfm-x_low.onnx", 13'356'095, std::nullopt},
    {"sherpa-piper-sharvard-es-medium-int8", "es", "Sharvard (Spanish, medium quality)",
     "Sherpa-ONNX Piper VITS Spanish voice with medium-quality synthesis.",
     "vits-piper-es_ES-sharvard-medium-int8.tar.bz2", "bf5507cbdedea650365bd6175b3164a8ecca5847533ddf97afcba9d76ea599d1",
     "es_ES-sharvard-medium.onnx", 23'477'120, std::nullopt},
    {"sherpa-piper-siwis-fr-low-int8", "fr", "Siwis (French, low quality)",
     "Sherpa-ONNX Piper VITS French voice, quantized for a smaller download.", "vits-piper-fr_FR-siwis-low-int8.tar.bz2",
     "c001d38068a316c93601a7d10d0b983c9e61adf2af0c4533595483c7f6cba614", "fr_FR-siwis-low.onnx", 13'317'962,
     std::nullopt},
    {"sherpa-piper-tom-fr-medium-int8", "fr", "Tom (French, medium quality)",
     "Sherpa-ONNX Piper VITS French voice with medium-quality synthesis.", "vits-piper-fr_FR-tom-medium-int8.tar.bz2",
     "b158f884eb4231b8dddd372c3dc506949630c992a8e48ca692a90323e8bb4e09", "fr_FR-tom-medium.onnx", 21'019'617,
     std::nullopt},
    {"sherpa-piper-eva-k-de-low-int8", "de", "Eva (German, low quality)",
     "Sherpa-ONNX Piper VITS German voice, quantized for a smaller download.",
     "vits-piper-de_DE-eva_k-x_low-int8.tar.bz2", "0501123c7e184571a40690e79943f4111a57b988632f7f60a9d2344fd061e2a2",
     "de_DE-eva_k-x_low.onnx", 13'321'491, std::nullopt},
    {"sherpa-piper-thorsten-de-medium-int8", "de", "Thorsten (German, medium quality)",
     "Sherpa-ONNX Piper VITS German voice with medium-quality synthesis.",
     "vits-piper-de_DE-thorsten-medium-int8.tar.bz2", "07e240b7b9c1fc9211d5a69512f8cbe11b3286c2ed79c15c076ac6ed427fdf13",
     "de_DE-thorsten-medium.onnx", 20'949'833, std::nullopt},
    {"sherpa-piper-denis-ru-medium-int8", "ru", "Denis (Russian, medium quality)",
     "Sherpa-ONNX Piper VITS Russian voice, quantized for a smaller download.",
     "vits-piper-ru_RU-denis-medium-int8.tar.bz2", "d710e29eb7854c42461d16d65d3cef753cc559639ca75806edc75ba71f23af66",
     "ru_RU-denis-medium.onnx", 21'058'905, std::nullopt},
    {"sherpa-piper-irina-ru-medium-int8", "ru", "Irina (Russian, medium quality)",
     "Sherpa-ONNX Piper VITS Russian voice with medium-quality synthesis.",
     "vits-piper-ru_RU-irina-medium-int8.tar.bz2", "b0000a509f7551a80742eed5c43b8eb03f469cb9f0a42f6feee96ce0da0ebab8",
     "ru_RU-irina-medium.onnx", 21'149'417, std::nullopt},
    {"sherpa-piper-darkman-pl-medium-int8", "pl", "Darkman (Polish, medium quality)",
     "Sherpa-ONNX Piper VITS Polish voice, quantized for a smaller download.",
     "vits-piper-pl_PL-darkman-medium-int8.tar.bz2", "0ec47b7d591e48913da887ea7e81287f4ef621d9c5aa1848700d2d736ed3f99c",
     "pl_PL-darkman-medium.onnx", 21'078'264, std::nullopt},
    {"sherpa-piper-justyna-pl-medium-int8", "pl", "Justyna (Polish, medium quality)",
     "Sherpa-ONNX Piper VITS Polish voice with medium-quality synthesis.",
     "vits-piper-pl_PL-justyna_wg_glos-medium-int8.tar.bz2",
     "9051a597ff6b475ecec976ffcddcc411a06b96994f2c92cf74ff96499916dbc4", "pl_PL-justyna_wg_glos-medium.onnx", 21'068'261,
     std::nullopt},
}};

// These rows carry no address, digest or size, because choosing any of them fetches the one shared
// archive into one shared folder. The language is the short code, while the espeak voice may name
// a variant, as "pt" with "pt-br" does. The speaker ids belong to that archive's set of voices, so
// they have to be checked again whenever the archive is replaced.
constexpr std::array<KokoroVoice, 15> kKokoroVoices{{
    {"kokoro-heart-us", "en", "Heart (US English, Kokoro)", "en-us", 3, KokoroLexicon::us_english},
    {"kokoro-bella-us", "en", "Bella (US English, Kokoro)", "en-us", 2, KokoroLexicon::us_english},
    {"kokoro-michael-us", "en", "Michael (US English, Kokoro)", "en-us", 16, KokoroLexicon::us_english},
    {"kokoro-fenrir-us", "en", "Fenrir (US English, Kokoro)", "en-us", 14, KokoroLexicon::us_english},
    {"kokoro-emma-gb", "en", "Emma (UK English, Kokoro)", "en", 21, KokoroLexicon::uk_english},
    {"kokoro-george-gb", "en", "George (UK English, Kokoro)", "en", 26, KokoroLexicon::uk_english},
    {"kokoro-siwis-fr", "fr", "Siwis (French, Kokoro)", "fr", 30, KokoroLexicon::none},
    {"kokoro-dora-es", "es", "Dora (Spanish, Kokoro)", "es", 28, KokoroLexicon::none},
    {"kokoro-alex-es", "es", "Alex (Spanish, Kokoro)", "es", 29, KokoroLexicon::none},
    {"kokoro-sara-it", "it", "Sara (Italian, Kokoro)", "it", 35, KokoroLexicon::none},
    {"kokoro-nicola-it", "it", "Nicola (Italian, Kokoro)", "it", 36, KokoroLexicon::none},
    {"kokoro-dora-pt", "pt", "Dora (Brazilian Portuguese, Kokoro)", "pt-br", 42, KokoroLexicon::none},
    {"kokoro-alex-pt", "pt", "Alex (Brazilian Portuguese, Kokoro)", "pt-br", 43, KokoroLexicon::none},
    {"kokoro-alpha-hi", "hi", "Alpha (Hindi, Kokoro)", "hi", 31, KokoroLexicon::none},
    {"kokoro-omega-hi", "hi", "Omega (Hindi, Kokoro)", "hi", 33, KokoroLexicon::none},
}};

// One linear scan serves the three lists, whose types have nothing in common but an `id` member.
// The argument must already be a span, as the table's members are, because the type cannot be
// deduced from a std::array. The result points into the list itself, so it lasts as long as the
// array behind the span.
template <class Definition>
const Definition* find_by_id(std::span<const Definition> definitions, std::string_view id) {
  // The first match wins, so a repeated id would hide the later row.
  auto found = std::find_if(definitions.begin(), definitions.end(), [&](const auto& d) { return d.id == id; });
  // The end test comes first because the end iterator must not be dereferenced; `&*` then turns
  // the span's iterator into a plain pointer.
  return found == definitions.end() ? nullptr : &*found;
}

}  // namespace

// Null means "not a Whisper model", not an error: plan_for takes it as the cue to try the next
// list.
const WhisperModelDefinition* VoiceModelTable::whisper_definition(std::string_view id) const {
  return find_by_id(whisper, id);
}
// Asked after the Whisper list in plan_for, so an id present in both would be downloaded as a
// Whisper model.
const TtsModelDefinition* VoiceModelTable::tts_definition(std::string_view id) const { return find_by_id(piper, id); }
// Ids have to be unique across the three lists, not just within one. plan_for asks this list last,
// but download_key asks it first, so a shared id would put another model's files into the Kokoro
// folder.
const KokoroVoice* VoiceModelTable::voice_by_id(std::string_view id) const { return find_by_id(kokoro, id); }

// The length test is what rejects an empty text, because all_of is true for an empty range.
// Uppercase digits are refused since the downloader compares digests as text, where "AB" and "ab"
// differ. The explicit ranges also keep the result independent of the locale.
bool is_pinned_digest(std::string_view sha256) {
  return sha256.size() == 64 &&
         std::all_of(sha256.begin(), sha256.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The table is built on the first call, which C++ makes safe between threads, and later calls
// return the same object. Its spans view arrays with static storage and its texts are literals, so
// pointers obtained from the lookups stay valid for the whole run.
const VoiceModelTable& builtin_voice_models() {
  // The initialiser follows the member order of VoiceModelTable. When the Kokoro archive is
  // replaced, the folder name spelled out in plan_for has to change with it, because it is not
  // derived from the archive name given here.
  static const VoiceModelTable table{
      kWhisperModels,
      kPiperVoices,
      kKokoroVoices,
      {"kokoro-multi-lang-v1_0.tar.bz2", QB_SHERPA_TTS("kokoro-multi-lang-v1_0.tar.bz2"),
       "60703707bc05ccd48d60e1eb723f38b07d6e474795a0b6a588d7220400e0f7a4", 349'886'476},
      {"silero_vad_v5.onnx", "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad_v5.onnx", "",
       2'313'101},
      QB_SHERPA_TTS_BASE,
  };
  return table;
}

}  // namespace qb::voice_models

#undef QB_WHISPER_URL
#undef QB_SHERPA_TTS
#undef QB_SHERPA_TTS_BASE
