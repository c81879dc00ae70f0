/*
 * Runs samples through sherpa-onnx's resampler, either block by block or as one whole recording.
 * create makes the library object; resample and resample_all both end in run and differ there in
 * the flush flag. State carries over between resample calls, so blocks must come in order and from
 * one stream, with reset between streams.
 */
#include "platform/audio/linear_resampler.hpp"

#include <algorithm>

namespace qb {

Result<LinearResampler> LinearResampler::create(std::uint32_t input_rate, std::uint32_t output_rate) {
  auto loaded = load_libsherpa_onnx();
  if (!loaded) return std::move(loaded).take_error();
  const LibsherpaOnnx& library = **loaded;
  // From 48000 to 16000 the cut-off is 7920 Hz, just under the 8000 Hz that the lower rate can
  // carry; higher tones would alias.
  const float cutoff = 0.495F * static_cast<float>(std::min(input_rate, output_rate));
  LinearResamplerHandle handle(library.create_linear_resampler(static_cast<std::int32_t>(input_rate),
                                                               static_cast<std::int32_t>(output_rate), cutoff, 6),
                               LinearResamplerDestroy{&library});
  if (!handle) return fail("The resampler could not be created.");
  return LinearResampler(std::move(handle));
}

std::vector<float> LinearResampler::resample(std::span<const float> samples) { return run(samples, false); }

Result<std::vector<float>> LinearResampler::resample_all(std::span<const float> samples, std::uint32_t input_rate,
                                                         std::uint32_t output_rate) {
  auto resampler = create(input_rate, output_rate);
  if (!resampler) return std::move(resampler).take_error();
  return resampler->run(samples, true);
}

std::vector<float> LinearResampler::run(std::span<const float> samples, bool flush) {
  const LibsherpaOnnx& library = *handle_.get_deleter().library;
  ResampleOut output(library.linear_resampler_resample(handle_.get(), samples.data(),
                                                       static_cast<std::int32_t>(samples.size()), flush ? 1 : 0),
                     ResampleOutFree{&library});
  // A short block may yield nothing yet, which is an empty result and no error. Otherwise the
  // samples are copied before output frees them.
  if (!output || output->n <= 0) return {};
  return std::vector<float>(output->samples, output->samples + output->n);
}

void LinearResampler::reset() { handle_.get_deleter().library->linear_resampler_reset(handle_.get()); }

}  // namespace qb
