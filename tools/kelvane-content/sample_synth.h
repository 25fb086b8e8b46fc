#pragma once
// The default sample, synthesised from scratch: a slowly moving harmonic tone
// followed by a noisy, textured passage, so that grains cut anywhere in it
// have something to say.

#include <string>
#include <vector>

namespace kelvane::content {

struct TSynthSample {
  int SampleRate = 44100;
  std::vector<float> Left, Right;
};

// Where the parts lie, as fractions of the whole length (for the presets'
// offsets): [0, kToneEnd) harmonic tone, [kToneEnd, 1) texture.
inline constexpr double kToneEnd = 0.62;

TSynthSample SynthesiseDefaultSample();
// 32-bit float stereo WAV; raises std::runtime_error when the file cannot be written.
void WriteFloatWav(const std::string& fileName, const TSynthSample& sample);

}  // namespace kelvane::content
