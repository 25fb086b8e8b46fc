/*
 * Builds the default bank from a fixed list of recipes. FillDefaultBank writes a 12-note scale
 * file into the scratch folder, empties the bank, then for each recipe creates a TParamList, sets
 * parameters by index from its Values and runs its optional Shape callback, which rewrites
 * envelopes through SetEnvelope or, for the bells preset, loads the scale; the preset is then
 * added to the bank. The scale file has to exist while the recipes run and is deleted once all are
 * added. Last, the bank info is replaced by an RTF text and the first preset is selected.
 */
#include "bank_content.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "model/env_list.h"
#include "model/envelope.h"
#include "model/param_list.h"
#include "model/param_table.h"
#include "model/preset_list.h"
#include "model/tuning_map.h"
#include "sample_synth.h"

namespace kelvane::content {

namespace {

// Offsets (in % of the sample) of its two parts.
const double kTone = 8.0;                          // pure root, early in the tone
// kToneEnd is a fraction of the sample; times 100 gives percent, and this offset lies at three
// quarters of it.
const double kChord = kToneEnd * 100.0 * 0.75;     // root, fifth and octave
// 0.08 is added before scaling, so this offset lies eight percent past kToneEnd.
const double kTexture = (kToneEnd + 0.08) * 100.0;  // noise and crackle

// One envelope node as the recipes write it: Time is relative to the previous node, and
// SetEnvelope derives the absolute time.
struct TNode {
  TNodeType Type;
  double Value, Time, Slope;
};

// Replaces envelope `index` by the given nodes and switches it on.
void SetEnvelope(TParamList& p, int index, const std::vector<TNode>& nodes, uint8_t extraFlags = 0,
                 const std::vector<TKSNode>& keys = {}) {
  // The envelope is edited in place through the preset's envelope list, so whatever the recipe
  // leaves here is what the bank stores.
  TEnvelope& env = p.EnvList().GetEnvelope(index);
  std::vector<TEnvNode> table(nodes.size());
  double abs = 0;
  // AbsTime is the running sum of relative times: Adsr(1800, 600, 0.85, 2500) gives 0, 1800, 2400
  // and 4900.
  for (size_t i = 0; i < nodes.size(); ++i) {
    abs += nodes[i].Time;
    table[i].NodeType = nodes[i].Type;
    table[i].Value = nodes[i].Value;
    table[i].Time = nodes[i].Time;
    table[i].AbsTime = abs;
    table[i].Slope = nodes[i].Slope;
  }
  // With no key-scaling nodes given, the envelope's current ones are copied so LoadTables reloads
  // them unchanged instead of dropping them.
  std::vector<TKSNode> ks = keys;
  if (ks.empty()) {
    ks.resize(env.KsCount());
    for (int i = 0; i < env.KsCount(); ++i) ks[i] = env.KsNodes()[i];
  }
  // Flags are only ever OR'ed in: existing ones stay, efUsed is always added, and passing 0 as
  // extraFlags adds nothing more.
  env.SetFlags(static_cast<uint8_t>(env.Flags() | efUsed | extraFlags));
  env.LoadTables(static_cast<int>(table.size()), table.data(), static_cast<int>(ks.size()), ks.data());
}

// Builds one key-scaling node: type, MIDI pitch, value and an optional slope that defaults to 0.
TKSNode Key(TKSNodeType type, int pitch, double value, double slope = 0) {
  TKSNode k;
  k.NType = type;
  k.Pitch = pitch;
  k.Value = value;
  k.Slope = slope;
  return k;
}

// Amplitude: attack, decay to a sustain level, release (times in ms).
std::vector<TNode> Adsr(double a, double d, double s, double r, double curve = 0) {
  return {{enNormal, 0, 0, 0}, {enNormal, 1, a, curve}, {enSustain, s, d, -curve}, {enLast, 0, r, -80}};
}

// Values pairs a parameter index with the value FillDefaultBank sets through GetItem; Shape, if
// set, runs afterwards and may overwrite envelopes.
struct TPresetRecipe {
  const char* Name;
  std::vector<std::pair<int, double>> Values;
  std::function<void(TParamList&)> Shape;
};

// The text is a Scala scale: lines starting with ! are comments, then a description, the note
// count 12 and twelve ratios ending on the octave 2/1. The stream is checked only after everything
// is written, so any failed write throws.
void WriteScale(const std::string& path) {
  // Our own 12-note just scale on 5-limit ratios.
  std::ofstream f(path, std::ios::binary);
  f << "! kelvane-just12.scl\n!\nKelvane just intonation, 5-limit\n 12\n!\n"
       " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";
  if (!f) throw std::runtime_error("Cannot write " + path);
}

// The list is built anew on each call; scalePath is captured by value by the bells recipe and read
// only when its Shape runs.
std::vector<TPresetRecipe> DefaultPresets(const std::string& scalePath) {
  return {
      // ---- Pads
      {"Glass Cathedral Pad",
       {{piDuration, 220}, {piDurationRandom, 30}, {piInteronset, 12}, {piInteronsetRandom, 40}, {piOffset, kTone},
        {piOffsetRandom, 60}, {piPanRandom, 70}, {piPitchRandom, 6}, {piGrainShape, 50}, {piGrainLevel, -8},
        {piReverb, 1}, {piReverbLength, 80}, {piReverbWetLevel, -4}, {piReverbDryLevel, -3}, {piWide, 70}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(1800, 600, 0.85, 2500, 60)); }},
      {"Warm Analog Choir",
       {{piDuration, 160}, {piDurationRandom, 25}, {piInteronset, 10}, {piInteronsetRandom, 30}, {piOffset, kChord},
        {piOffsetRandom, 25}, {piPitchRandom, 14}, {piPanRandom, 55}, {piGrainLevel, -4}, {piFilter, 1},
        {piFilterType, 1}, {piFilterCutoff, 2600}, {piFilterResonance, 4}, {piDistortionType, 5},
        {piDistortion, 12}, {piReverb, 1}, {piReverbLength, 55}, {piReverbWetLevel, -8}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(900, 400, 0.9, 1400, 40)); }},
      {"Frozen Shimmer",
       {{piCoarsePitch, 12}, {piDuration, 260}, {piDurationRandom, 40}, {piInteronset, 8}, {piInteronsetRandom, 50},
        {piOffset, kTone}, {piOffsetRandom, 80}, {piPitchRandom, 20}, {piPanRandom, 100}, {piGrainLevel, -12},
        {piReverb, 1}, {piReverbLength, 95}, {piReverbWetLevel, -2}, {piReverbDryLevel, -8}, {piHigh, 70},
        {piWide, 90}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(2500, 1000, 0.8, 4000, 80)); }},

      // ---- Evolving textures
      {"Drifting Tides",
       {{piDuration, 180}, {piDurationRandom, 30}, {piInteronset, 15}, {piInteronsetRandom, 40}, {piOffset, 60},
        {piOffsetRandom, 10}, {piPanRandom, 60}, {piGrainLevel, -9}, {piReverb, 1}, {piReverbLength, 70},
        {piReverbWetLevel, -6}},
       [](TParamList& p) {
         // Envelope 0 is the amplitude shape, as in every recipe.
         SetEnvelope(p, 0, Adsr(1200, 500, 0.9, 2000, 40));
         // The grains wander through the whole sample and back while the key is held.
         SetEnvelope(p, 10,
                     {{enNormal, 0.05, 0, 0},
                      {enLoop, 0.1, 500, 0},
                      {enNormal, 1.6, 4000, 40},
                      {enSustain, 0.1, 4000, -40},
                      {enLast, 0.1, 500, 0}},
                     efInfLoop);
       }},
      {"Breathing Machines",
       {{piDuration, 90}, {piDurationRandom, 40}, {piInteronset, 14}, {piInteronsetRandom, 50}, {piOffset, kTexture},
        {piOffsetRandom, 30}, {piPanRandom, 80}, {piGrainLevel, -6}, {piFilter, 1}, {piFilterType, 5},
        {piFilterCutoff, 1800}, {piFilterResonance, 14}, {piReverb, 1}, {piReverbLength, 60}, {piReverbWetLevel, -7}},
       [](TParamList& p) {
         // Amplitude with a curved attack: slope 30 up and -30 down.
         SetEnvelope(p, 0, Adsr(600, 300, 0.9, 1500, 30));
         // The band opens and closes like a slow breath.
         SetEnvelope(p, 16,
                     {{enNormal, 0.2, 0, 0},
                      {enLoop, 0.2, 300, 0},
                      {enNormal, 1.0, 1800, 60},
                      {enSustain, 0.2, 2200, -60},
                      {enLast, 0.2, 500, 0}},
                     efInfLoop);
       }},
      {"Tape Dust Memories",
       {{piDuration, 120}, {piDurationRandom, 50}, {piInteronset, 20}, {piInteronsetRandom, 70},
        {piOffset, kTexture}, {piOffsetRandom, 35}, {piPanRandom, 50}, {piPitchRandom, 30}, {piGrainLevel, -8},
        {piDistortionType, 2}, {piDistortion, 45}, {piDistortionRandom, 40}, {piFilter, 1}, {piFilterType, 0},
        {piFilterCutoff, 5000}, {piReverb, 1}, {piReverbLength, 40}, {piReverbWetLevel, -10}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(400, 800, 0.7, 1800)); }},

      // ---- Rhythmic grain clouds on a tempo-synced delay
      {"Sixteenth Sparkle Cloud",
       {{piCoarsePitch, 12}, {piDuration, 30}, {piDurationRandom, 40}, {piInteronset, 90}, {piInteronsetRandom, 20},
        {piOffset, kTone}, {piOffsetRandom, 70}, {piPanRandom, 100}, {piGrainShape, 20}, {piGrainLevel, 2},
        {piDelay, 1}, {piDelayTempoSync, 1}, {piDelayTimeLeft, 250}, {piDelayTimeRight, 375},
        {piDelayWetLevel, -5}, {piDelayFeedback, -5}, {piDelayCrossfeed, 1}, {piReverb, 1}, {piReverbLength, 45},
        {piReverbWetLevel, -12}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(5, 300, 0.8, 900)); }},
      {"Dotted Grain Rain",
       {{piDuration, 45}, {piDurationRandom, 30}, {piInteronset, 75}, {piInteronsetRandom, 45}, {piOffset, kChord},
        {piOffsetRandom, 40}, {piPanRandom, 70}, {piPitchRandom, 10}, {piGrainShape, 30}, {piGrainLevel, 0},
        {piDelay, 1}, {piDelayTempoSync, 1}, {piDelayTimeLeft, 375}, {piDelayTimeRight, 750},
        {piDelayWetLevel, -4}, {piDelayFeedback, -4}, {piDelayModDepth, 20}, {piDelayModRate, 0.3}},
       [](TParamList& p) {
         // Fast 10 ms attack, 500 ms decay to 0.7.
         SetEnvelope(p, 0, Adsr(10, 500, 0.7, 1200));
         // Grains get sparser over the first bars of a held note (tempo synced).
         SetEnvelope(p, 8, {{enNormal, 0.4, 0, 0}, {enSustain, 1.0, 4000, 0}, {enLast, 1.0, 500, 0}}, efTempoSync);
       }},

      // ---- Glitch, one for each family of distortion curves
      {"Broken Clipper Glitch",
       {{piDuration, 25}, {piDurationRandom, 60}, {piInteronset, 35}, {piInteronsetRandom, 80}, {piOffset, 50},
        {piOffsetRandom, 100}, {piPanRandom, 90}, {piPitchRandom, 60}, {piGrainLevel, -10}, {piDistortionType, 0},
        {piDistortion, 70}, {piDistortionRandom, 40}, {piGrainShape, 5}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(2, 200, 0.9, 300)); }},
      {"Soft Clip Stutter",
       {{piDuration, 40}, {piDurationRandom, 30}, {piInteronset, 60}, {piInteronsetRandom, 60}, {piOffset, kChord},
        {piOffsetRandom, 50}, {piPanRandom, 60}, {piGrainLevel, -8}, {piDistortionType, 1}, {piDistortion, 80},
        {piDistortionRandom, 20}, {piDelay, 1}, {piDelayTempoSync, 1}, {piDelayTimeLeft, 125},
        {piDelayTimeRight, 250}, {piDelayWetLevel, -8}, {piDelayFeedback, -10}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(2, 150, 0.9, 250)); }},
      {"Bitcrushed Data Storm",
       {{piDuration, 20}, {piDurationRandom, 70}, {piInteronset, 18}, {piInteronsetRandom, 90}, {piOffset, 50},
        {piOffsetRandom, 100}, {piPanRandom, 100}, {piPitchRandom, 100}, {piGrainLevel, -5}, {piDistortionType, 2},
        {piDistortion, 85}, {piDistortionRandom, 30}},
       [](TParamList& p) {
         // Short amplitude shape for very short grains.
         SetEnvelope(p, 0, Adsr(2, 300, 0.8, 400));
         // No extra flags: envelope 14 rises from 0.2 to 1.0 over 2500 ms and holds.
         SetEnvelope(p, 14, {{enNormal, 0.2, 0, 0}, {enSustain, 1.0, 2500, 0}, {enLast, 1.0, 300, 0}});
       }},
      {"Quantised Robot Chatter",
       {{piDuration, 35}, {piDurationRandom, 40}, {piInteronset, 45}, {piInteronsetRandom, 70}, {piOffset, kTone},
        {piOffsetRandom, 90}, {piPanRandom, 50}, {piGrainLevel, -8}, {piDistortionType, 3}, {piDistortion, 75},
        {piDistortionRandom, 25}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(2, 200, 0.9, 300)); }},
      {"Folded Metal Sparks",
       {{piDuration, 30}, {piDurationRandom, 50}, {piInteronset, 40}, {piInteronsetRandom, 80}, {piOffset, kChord},
        {piOffsetRandom, 60}, {piPanRandom, 100}, {piPitchRandom, 40}, {piGrainLevel, -10}, {piDistortionType, 9},
        {piDistortion, 60}, {piDistortionRandom, 60}, {piReverb, 1}, {piReverbLength, 35}, {piReverbWetLevel, -10}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(2, 250, 0.8, 500)); }},
      {"Sine Fold Chimes",
       {{piCoarsePitch, 12}, {piDuration, 60}, {piDurationRandom, 30}, {piInteronset, 55}, {piInteronsetRandom, 60},
        {piOffset, kTone}, {piOffsetRandom, 50}, {piPanRandom, 80}, {piGrainLevel, -10}, {piDistortionType, 10},
        {piDistortion, 55}, {piDistortionRandom, 30}, {piReverb, 1}, {piReverbLength, 70}, {piReverbWetLevel, -6}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(3, 400, 0.6, 1500)); }},
      {"Hump Wobble Grit",
       {{piCoarsePitch, -12}, {piDuration, 70}, {piDurationRandom, 30}, {piInteronset, 25}, {piInteronsetRandom, 40},
        {piOffset, kTone}, {piOffsetRandom, 40}, {piPanRandom, 40}, {piGrainLevel, 2}, {piDistortionType, 6},
        {piDistortion, 65}, {piDistortionRandom, 20}},
       [](TParamList& p) {
         // Near-instant attack so the grit starts at once.
         SetEnvelope(p, 0, Adsr(5, 300, 0.9, 400));
         // Loop node at 10 ms, 1.0 at 260 and 0.3 at 510: a 500 ms wobble. Flags 0 only marks the
         // envelope used.
         SetEnvelope(p, 14,
                     {{enNormal, 0.3, 0, 0}, {enLoop, 0.3, 10, 0}, {enNormal, 1.0, 250, 0}, {enSustain, 0.3, 250, 0},
                      {enLast, 0.3, 100, 0}},
                     0);
       }},
      {"Asymmetric Tube Drive",
       {{piCoarsePitch, -12}, {piDuration, 120}, {piDurationRandom, 20}, {piInteronset, 15}, {piInteronsetRandom, 30},
        {piOffset, kChord}, {piOffsetRandom, 20}, {piPanRandom, 30}, {piGrainLevel, -12}, {piDistortionType, 7},
        {piDistortion, 60}, {piDistortionRandom, 15}, {piFilter, 1}, {piFilterType, 1}, {piFilterCutoff, 3000}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(10, 400, 0.8, 600)); }},
      {"Power Curve Snarl",
       {{piDuration, 50}, {piDurationRandom, 40}, {piInteronset, 30}, {piInteronsetRandom, 60}, {piOffset, kTexture},
        {piOffsetRandom, 30}, {piPanRandom, 60}, {piGrainLevel, -12}, {piDistortionType, 8}, {piDistortion, 70},
        {piDistortionRandom, 30}, {piDelay, 1}, {piDelayTempoSync, 1}, {piDelayTimeLeft, 500},
        {piDelayTimeRight, 250}, {piDelayWetLevel, -9}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(3, 300, 0.8, 500)); }},
      {"Sigmoid Dust Pad",
       {{piDuration, 200}, {piDurationRandom, 30}, {piInteronset, 14}, {piInteronsetRandom, 40}, {piOffset, kTexture},
        {piOffsetRandom, 20}, {piPanRandom, 70}, {piGrainLevel, -12}, {piDistortionType, 4}, {piDistortion, 50},
        {piReverb, 1}, {piReverbLength, 75}, {piReverbWetLevel, -5}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(1500, 500, 0.9, 2500, 50)); }},

      // ---- Filtered sweeps: cutoff envelope and key tracking
      {"Resonant Sweep Bass",
       {{piCoarsePitch, -12}, {piDuration, 80}, {piDurationRandom, 10}, {piInteronset, 8}, {piInteronsetRandom, 10},
        {piOffset, kTone}, {piOffsetRandom, 5}, {piGrainLevel, -8}, {piFilter, 1}, {piFilterType, 1},
        {piFilterCutoff, 4000}, {piFilterResonance, 18}, {piFilterLinkToPitch, 1}},
       [](TParamList& p) {
         // Release of 250 ms keeps the bass short after the key lifts.
         SetEnvelope(p, 0, Adsr(3, 300, 0.85, 250));
         // A snappy fall of the cutoff; higher notes sweep less.
         SetEnvelope(p, 16, {{enNormal, 1.0, 0, 0}, {enSustain, 0.25, 600, 80}, {enLast, 0.2, 300, 0}}, 0,
                     {Key(knFirst, 0, 1.0), Key(knNormal, 60, 0.9), Key(knLast, 127, 0.5)});
       }},
      {"Slow Filter Bloom",
       {{piDuration, 180}, {piDurationRandom, 30}, {piInteronset, 12}, {piInteronsetRandom, 40}, {piOffset, kChord},
        {piOffsetRandom, 30}, {piPanRandom, 60}, {piGrainLevel, -10}, {piFilter, 1}, {piFilterType, 0},
        {piFilterCutoff, 8000}, {piFilterResonance, 10}, {piReverb, 1}, {piReverbLength, 60},
        {piReverbWetLevel, -7}},
       [](TParamList& p) {
         // Slow 800 ms attack with curve 40.
         SetEnvelope(p, 0, Adsr(800, 500, 0.9, 1800, 40));
         // Rises from 0.02 to 1.0 over 5000 ms with slope -60, then falls to 0.05 over 2000 ms on
         // release.
         SetEnvelope(p, 16, {{enNormal, 0.02, 0, 0}, {enSustain, 1.0, 5000, -60}, {enLast, 0.05, 2000, 0}});
       }},
      {"Comb Filter Swoosh",
       {{piDuration, 100}, {piDurationRandom, 40}, {piInteronset, 10}, {piInteronsetRandom, 50}, {piOffset, kTexture},
        {piOffsetRandom, 25}, {piPanRandom, 80}, {piGrainLevel, -10}, {piFilter, 1}, {piFilterType, 6},
        {piFilterCutoff, 200}, {piFilterResonance, 20}, {piFilterLinkToPitch, 1}},
       [](TParamList& p) {
         // Amplitude for the swoosh: 300 ms in, 1200 ms out.
         SetEnvelope(p, 0, Adsr(300, 300, 0.9, 1200));
         // Loop node at 10 ms, peak at 1510, back to 0.1 at 3010: a 3000 ms sweep repeated while
         // efInfLoop is set.
         SetEnvelope(p, 16,
                     {{enNormal, 0.1, 0, 0}, {enLoop, 0.1, 10, 0}, {enNormal, 1.0, 1500, 30}, {enSustain, 0.1, 1500, -30},
                      {enLast, 0.1, 400, 0}},
                     efInfLoop);
       }},

      // ---- Reverb spaces
      {"Small Wooden Room Pluck",
       {{piDuration, 60}, {piDurationRandom, 20}, {piInteronset, 6}, {piInteronsetRandom, 20}, {piOffset, kTone},
        {piOffsetRandom, 10}, {piPanRandom, 30}, {piGrainLevel, 0}, {piReverb, 1}, {piReverbLength, 18},
        {piReverbWetLevel, -9}, {piReverbWidth, 60}, {piReverbFilterLPCutoff, 6000}},
       [](TParamList& p) { SetEnvelope(p, 0, {{enNormal, 0, 0, 0}, {enNormal, 1, 3, 0}, {enSustain, 0, 900, 120}, {enLast, 0, 200, 0}}); }},
      {"Endless Hall Drone",
       {{piCoarsePitch, -12}, {piDuration, 280}, {piDurationRandom, 20}, {piInteronset, 20}, {piInteronsetRandom, 50},
        {piOffset, kChord}, {piOffsetRandom, 40}, {piPanRandom, 90}, {piPitchRandom, 8}, {piGrainLevel, -12},
        {piReverb, 1}, {piReverbLength, 100}, {piReverbWetLevel, 0}, {piReverbDryLevel, -10}, {piReverbWidth, 100},
        {piReverbFilterLPCutoff, 4000}},
       [](TParamList& p) { SetEnvelope(p, 0, Adsr(3000, 1000, 0.9, 6000, 60)); }},

      // ---- Microtuning
      {"Just Intonation Bells",
       {{piCoarsePitch, 12}, {piDuration, 70}, {piDurationRandom, 20}, {piInteronset, 9}, {piInteronsetRandom, 20},
        {piOffset, kTone}, {piOffsetRandom, 15}, {piPanRandom, 50}, {piGrainLevel, -2}, {piReverb, 1},
        {piReverbLength, 65}, {piReverbWetLevel, -6}},
       [scalePath](TParamList& p) {
         // The sustain node's level is 0, so after the 2 ms attack the level decays to silence
         // over 2500 ms even while held. A failed read throws, ending FillDefaultBank before this
         // preset is added and before the scale file is removed.
         SetEnvelope(p, 0, {{enNormal, 0, 0, 0}, {enNormal, 1, 2, 0}, {enSustain, 0, 2500, 150}, {enLast, 0, 800, 0}});
         if (!p.TuningMap().ReadFromFile(scalePath)) throw std::runtime_error("Cannot read " + scalePath);
       }},

      // ---- Looping envelopes
      {"Tremolo Loop Organ",
       {{piDuration, 120}, {piDurationRandom, 10}, {piInteronset, 8}, {piInteronsetRandom, 20}, {piOffset, kChord},
        {piOffsetRandom, 10}, {piPanRandom, 20}, {piGrainLevel, -5}, {piReverb, 1}, {piReverbLength, 40},
        {piReverbWetLevel, -10}},
       [](TParamList& p) {
         // Loop node at 20 ms, 0.35 at 110 and 1.0 again at 200: a 180 ms cycle between 1.0 and
         // 0.35. No efInfLoop flag is passed here.
         SetEnvelope(p, 0,
                     {{enNormal, 0, 0, 0},
                      {enLoop, 1.0, 20, 0},
                      {enNormal, 0.35, 90, 0},
                      {enSustain, 1.0, 90, 0},
                      {enLast, 0, 300, 0}});
       }},
      {"Orbiting Pan Loop",
       {{piDuration, 150}, {piDurationRandom, 30}, {piInteronset, 12}, {piInteronsetRandom, 40}, {piOffset, kTone},
        {piOffsetRandom, 30}, {piGrainLevel, -9}, {piReverb, 1}, {piReverbLength, 50}, {piReverbWetLevel, -8}},
       [](TParamList& p) {
         // Amplitude shape for the panned grains.
         SetEnvelope(p, 0, Adsr(400, 300, 0.9, 1500));
         // Circles left and right, one bar per turn at the host's tempo.
         SetEnvelope(p, 2,
                     {{enNormal, 0, 0, 0},
                      {enLoop, 0, 10, 0},
                      {enNormal, 0.9, 500, 60},
                      {enNormal, 0, 500, -60},
                      {enNormal, -0.9, 500, 60},
                      {enSustain, 0, 500, -60},
                      {enLast, 0, 200, 0}},
                     efTempoSync | efInfLoop);
       }},
      {"Pitch Swirl Arp",
       {{piDuration, 60}, {piDurationRandom, 20}, {piInteronset, 20}, {piInteronsetRandom, 10}, {piOffset, kTone},
        {piOffsetRandom, 20}, {piPanRandom, 60}, {piGrainLevel, -1}, {piDelay, 1}, {piDelayTempoSync, 1},
        {piDelayTimeLeft, 375}, {piDelayTimeRight, 500}, {piDelayWetLevel, -8}},
       [](TParamList& p) {
         // Short attack, 800 ms release.
         SetEnvelope(p, 0, Adsr(5, 300, 0.9, 800));
         // Steps through octave, fifth and root: 0.5 on the pitch envelope is 12 semitones.
         SetEnvelope(p, 4,
                     {{enNormal, 0, 0, 0},
                      {enLoop, 0, 1, 0},
                      {enNormal, 0, 249, 0},
                      {enNormal, 0.5, 1, 0},
                      {enNormal, 0.5, 249, 0},
                      {enNormal, 7.0 / 24.0, 1, 0},
                      {enNormal, 7.0 / 24.0, 249, 0},
                      {enSustain, 0, 1, 0},
                      {enLast, 0, 100, 0}},
                     efTempoSync);
       }},
  };
}

}  // namespace

// The scale must be on disk before the recipes run, since the bells recipe reads it.
void FillDefaultBank(TPresetList& bank, const std::string& storedSample, const std::string& scratchDir) {
  const std::string scalePath = scratchDir + "/kelvane-just12.scl";
  WriteScale(scalePath);
  while (bank.Count() > 0) bank.DeletePreset(bank.Count() - 1);
  for (const TPresetRecipe& recipe : DefaultPresets(scalePath)) {
    // Each preset is tied to the bank and takes its sample rate.
    auto preset = std::make_unique<TParamList>(&bank, bank.SampleRate());
    preset->SetPresetName(recipe.Name);
    preset->SetSampleName(storedSample);
    for (const auto& [index, value] : recipe.Values) preset->GetItem(index).SetValue(value);
    // An exception from Shape leaves the loop before this preset is added and before the scale
    // file is removed.
    if (recipe.Shape) recipe.Shape(*preset);
    bank.AddPreset(std::move(preset));
  }
  // Removed only after every recipe has run; the result of remove is not checked.
  std::remove(scalePath.c_str());
  bank.BankInfo().Clear();
  // Clear drops the previous info before the RTF text is written.
  bank.BankInfo().WriteString(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 "
      "{\\b Kelvane default bank}\\par "
      "Pads, evolving textures, rhythmic grain clouds, glitch with every distortion curve, filter sweeps, "
      "reverb spaces, a just-intonation preset and looping envelopes, all played from the synthesised "
      "default sample.\\par }");
  // Moves the info stream back to its start after writing.
  bank.BankInfo().SetPosition(0);
  // Selects the first preset.
  bank.SetCurrentPresetNum(0);
}

}  // namespace kelvane::content
