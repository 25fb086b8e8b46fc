// kelvane-render: plays a Standard MIDI File, or notes given on the command
// line, through a VST 2.4 instrument into a WAV or FLAC file, driving the
// plug-in the way a DAW does.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio_writer.h"
#include "kelvane_state.h"
#include "note_list.h"
#include "param_search.h"
#include "renderer.h"
#include "smf_reader.h"
#include "vst_host.h"

using namespace kelvane::render;

namespace {

const char* kUsage =
    "Usage: kelvane-render [options] [MIDI-FILE] -o OUTPUT\n"
    "Plays a Standard MIDI File (or --notes) through a VST 2.4 instrument into a WAV or FLAC file.\n"
    "\n"
    "  -o, --output FILE        audio file to write, .wav or .flac\n"
    "  -p, --plugin FILE        instrument .so (default: Kelvane from the build,\n"
    "                           else ~/.lxvst/Kelvane/Kelvane.so)\n"
    "  -n, --notes LIST         key:start:length[:velocity],... in seconds, instead of a MIDI file\n"
    "      --tempo BPM          tempo reported to the plug-in with --notes (default 120)\n"
    "  -r, --rate HZ            sample rate (default 44100)\n"
    "  -b, --block FRAMES       block size (default 1024)\n"
    "      --bits 16|24|float   sample format (default 24; FLAC: 16 or 24)\n"
    "      --bank FILE          Kelvane bank (default: the plug-in's default bank)\n"
    "      --preset N|NAME      bank preset (Kelvane) or program (other plug-ins)\n"
    "      --chunk FILE         state chunk handed over through effSetChunk\n"
    "      --save-chunk FILE    write the plug-in's state chunk (effGetChunk), after\n"
    "                           --chunk, --preset and --set, to FILE\n"
    "      --set NAME=VALUE     parameter in its own units (repeatable); NAME=@0.5 sets\n"
    "                           the normalised value\n"
    "      --tail SECONDS       longest release tail after the song (default 30)\n"
    "      --max-length SECONDS longest song (default 3600)\n"
    "      --list               print the presets and the parameters with their display\n"
    "                           values (renders nothing)\n"
    "  -q, --quiet              no progress bar and no summary\n"
    "  -h, --help               this text\n";

// Empty strings mean the option was not given; the other fields hold the defaults the usage text
// names.
struct TOptions {
  std::string Output, Plugin, MidiFile, Notes, Bank, Preset, Chunk, SaveChunk;
  std::vector<std::string> Sets;
  double Tempo = 120;
  int Rate = 44100;
  int Block = 1024;
  std::string Bits = "24";
  double Tail = 30;
  double MaxLength = 3600;
  bool List = false;
  bool Quiet = false;
};

// main reports these with a --help hint and exit status 2.
struct EUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Refuses empty text, trailing characters and anything outside [lo, hi], and NaN fails the negated
// test. "--tempo 0" gives: --tempo expects a number from 1 to 1000, not "0".
double ParseNumber(const std::string& option, const std::string& text, double lo, double hi) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= lo && v <= hi))
  {
    char range[128];
    std::snprintf(range, sizeof range, " expects a number from %g to %g, not \"", lo, hi);
    throw EUsage(option + range + text + "\"");
  }
  return v;
}

TOptions ParseArguments(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop never reads it as a file name.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw EUsage(a + " needs a value");
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      // Help exits at once, even with errors elsewhere on the line.
      std::exit(0);
    } else if (a == "-o" || a == "--output") o.Output = value();
    else if (a == "-p" || a == "--plugin") o.Plugin = value();
    else if (a == "-n" || a == "--notes") o.Notes = value();
    else if (a == "--tempo") o.Tempo = ParseNumber(a, value(), 1, 1000);
    else if (a == "-r" || a == "--rate") {
      // The value shares the range check as a double and must then be whole: 44100.5 is refused.
      double r = ParseNumber(a, value(), 8000, 384000);
      if (r != std::floor(r)) throw EUsage("--rate expects a whole number of Hz");
      o.Rate = static_cast<int>(r);
    } else if (a == "-b" || a == "--block") {
      double b = ParseNumber(a, value(), 1, 65536);
      if (b != std::floor(b)) throw EUsage("--block expects a whole number of frames");
      o.Block = static_cast<int>(b);
    } else if (a == "--bits") o.Bits = value();
    else if (a == "--bank") o.Bank = value();
    else if (a == "--preset") o.Preset = value();
    else if (a == "--chunk") o.Chunk = value();
    else if (a == "--save-chunk") o.SaveChunk = value();
    else if (a == "--set") o.Sets.push_back(value());
    else if (a == "--tail") o.Tail = ParseNumber(a, value(), 0, 3600);
    else if (a == "--max-length") o.MaxLength = ParseNumber(a, value(), 0, 24 * 3600);
    else if (a == "--list") o.List = true;
    else if (a == "-q" || a == "--quiet") o.Quiet = true;
    else if (a.size() > 1 && a[0] == '-') throw EUsage("unknown option " + a);
    else if (o.MidiFile.empty()) o.MidiFile = a;
    else throw EUsage("more than one MIDI file given");
  }
  // --list, and --save-chunk without an output file, render nothing.
  if (!o.List && (o.SaveChunk.empty() || !o.Output.empty() || !o.MidiFile.empty() || !o.Notes.empty())) {
    // Skipped only when nothing will be rendered: --list, or --save-chunk with no output, MIDI
    // file or notes. Otherwise exactly one of a MIDI file and --notes must be given.
    if (o.Output.empty()) throw EUsage("no output file given (-o FILE)");
    if (o.MidiFile.empty() == o.Notes.empty()) throw EUsage("give either a MIDI file or --notes");
  }
  return o;
}

bool IsFile(const std::string& name) {
  struct stat st{};
  // Only a regular file counts, not a directory.
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the build's library if the macro is defined and the file exists, then the per-user
// install. With HOME unset, the path becomes "/.lxvst/Kelvane/Kelvane.so".
std::string DefaultPlugin() {
#ifdef KELVANE_DEFAULT_PLUGIN
  if (IsFile(KELVANE_DEFAULT_PLUGIN)) return KELVANE_DEFAULT_PLUGIN;
#endif
  const char* home = std::getenv("HOME");
  std::string installed = std::string(home ? home : "") + "/.lxvst/Kelvane/Kelvane.so";
  if (IsFile(installed)) return installed;
  throw EHostError("Kelvane.so was found neither in the build nor in ~/.lxvst/Kelvane; "
                   "build it (./run.sh build), install it (./run.sh install) or name a plug-in with --plugin");
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw EHostError("cannot open \"" + name + "\"");
  // Binary mode keeps a chunk's bytes unchanged.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SelectPreset(TVstHost& host, const TOptions& o, const std::string& pluginFile) {
  // Without --bank the bank is default.kel, and without --preset it is preset 0.
  if (IsKelvane(host)) {
    std::string chunk = BuildKelvaneChunk(pluginFile, o.Bank.empty() ? "default.kel" : o.Bank,
                                          o.Preset.empty() ? "0" : o.Preset);
    if (host.Dispatch(kelvane::vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()) == 0)
      throw EHostError("Kelvane refused the state chunk of preset \"" + o.Preset + "\"");
    return;
  }
  // Other plug-ins need a program number or an exact name; == makes letter case matter.
  if (!o.Bank.empty()) throw EHostError("--bank applies to Kelvane only");
  int count = host.NumPrograms();
  int program = -1;
  char* end = nullptr;
  long n = std::strtol(o.Preset.c_str(), &end, 10);
  // strtol must consume the whole text, so "3a" or an empty text go to the name search.
  if (*end == '\0' && !o.Preset.empty()) {
    if (n < 0 || n >= count)
      throw EHostError("the plug-in has " + std::to_string(count) + " programs; there is no program " + o.Preset);
    program = static_cast<int>(n);
  } else {
    for (int i = 0; i < count && program < 0; ++i)
      if (host.ProgramNameIndexed(i) == o.Preset) program = i;
    if (program < 0) throw EHostError("the plug-in has no program named \"" + o.Preset + "\" (see --list)");
  }
  // The change is bracketed by begin and end calls, as hosts send it.
  host.Dispatch(kelvane::vst::effBeginSetProgram);
  host.Dispatch(kelvane::vst::effSetProgram, 0, program);
  host.Dispatch(kelvane::vst::effEndSetProgram);
}

void SaveChunk(TVstHost& host, const std::string& file) {
  if (!(host.Effect().flags & kelvane::vst::effFlagsProgramChunks))
    throw EHostError("the plug-in does not give state chunks");
  void* data = nullptr;
  // The plug-in returns the size and points data at its own memory, which is written out at once.
  intptr_t size = host.Dispatch(kelvane::vst::effGetChunk, 0, 0, &data);
  if (size <= 0 || !data) throw EHostError("the plug-in gave no state chunk");
  // Written under ".part" and then renamed, so a failed write leaves an existing file untouched.
  std::string tmp = file + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) {
      std::remove(tmp.c_str());
      throw EHostError("cannot write \"" + file + "\"");
    }
  }
  if (std::rename(tmp.c_str(), file.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw EHostError("cannot write \"" + file + "\"");
  }
}

void PrintList(TVstHost& host, const TOptions& o, const std::string& pluginFile) {
  std::printf("Plug-in: %s (%s, %s)\n", pluginFile.c_str(), host.EffectName().c_str(), host.VendorString().c_str());
  if (IsKelvane(host)) {
    std::string bank = o.Bank.empty() ? "default.kel" : o.Bank;
    // A bank error is printed in place of the presets, so the parameters still follow.
    try {
      std::vector<std::string> names = KelvaneBankPresets(pluginFile, bank);
      std::printf("Presets of bank %s:\n", bank.c_str());
      for (size_t i = 0; i < names.size(); ++i) std::printf("  %3zu  %s\n", i, names[i].c_str());
    } catch (const std::exception& e) {
      std::printf("Presets: %s\n", e.what());
    }
  } else {
    std::printf("Programs:\n");
    for (int i = 0; i < host.NumPrograms(); ++i) std::printf("  %3d  %s\n", i, host.ProgramNameIndexed(i).c_str());
  }
  std::printf("Parameters:\n");
  for (int i = 0; i < host.NumParams(); ++i) {
    // Parameters the model knows get their full names and displays from the plug-in's current
    // normalised value. All others use the plug-in's own texts.
    if (IsKelvane(host) && !KelvaneParamName(i).empty())
      std::printf("  %3d  %-24s %s\n", i, KelvaneParamName(i).c_str(), KelvaneParamShown(i, host.GetParameter(i)).c_str());
    else
      std::printf("  %3d  %-24s %s %s\n", i, host.ParamName(i).c_str(), host.ParamDisplay(i).c_str(),
                  host.ParamLabel(i).c_str());
  }
}

// Draws a bar on stderr: the song as a percentage, then the release tail as seconds past the
// song's end.
class TProgressBar {
 public:
  TProgressBar(bool enabled, double rate) : fEnabled(enabled), fRate(rate) {}
  void Update(int64_t done, int64_t songFrames) {
    if (!fEnabled) return;
    double elapsed = Seconds();
    // Draws nothing in the first second, then redraws at most every 0.1 s.
    if (elapsed < 1.0 || elapsed - fLastDraw < 0.1) return;  // quick renders show no bar
    fLastDraw = elapsed;
    fDrawn = true;
    constexpr int kWidth = 30;
    if (done < songFrames) {
      // kWidth * done is formed in int64_t before dividing: done 500000 of 1000000 fills 15 cells.
      int filled = static_cast<int>(kWidth * done / songFrames);
      std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f s ", std::string(filled, '#').c_str(),
                   std::string(kWidth - filled, '.').c_str(), static_cast<int>(100 * done / songFrames),
                   done / fRate);
    } else {
      std::fprintf(stderr, "\r[%s] tail %.1f s       ", std::string(kWidth, '#').c_str(), (done - songFrames) / fRate);
    }
    std::fflush(stderr);
  }
  void Finish() {
    // Blanks the line with 60 spaces only if a bar was ever drawn.
    if (fDrawn) std::fprintf(stderr, "\r%60s\r", "");
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
  }

 private:
  bool fEnabled;
  double fRate;
  std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
  double fLastDraw = 0;
  bool fDrawn = false;
};

int Run(const TOptions& o) {
  // Inputs first: a broken MIDI file fails before any plug-in is loaded.
  const bool render = !o.List && !o.Output.empty();
  TSong song;
  if (render) song = o.Notes.empty() ? ReadSmfFile(o.MidiFile) : ParseNoteList(o.Notes, o.Tempo);
  TFileType type = render ? FileTypeFromName(o.Output) : TFileType::ftWav;
  // Parsed in every mode, so a bad --bits fails even with --list.
  TSampleFormat format = ParseSampleFormat(o.Bits);
  std::string pluginFile = o.Plugin.empty() ? DefaultPlugin() : o.Plugin;

  TVstHost host(pluginFile);
  if (!host.IsSynth() && !o.Quiet) std::fprintf(stderr, "warning: the plug-in does not call itself an instrument\n");
  // Rate and block size reach the plug-in before any state is loaded.
  host.SetSampleRate(o.Rate);
  host.SetBlockSize(o.Block);

  if (!o.Chunk.empty()) {
    std::string chunk = ReadWholeFile(o.Chunk);
    if (!(host.Effect().flags & kelvane::vst::effFlagsProgramChunks))
      throw EHostError("the plug-in does not take state chunks");
    // A result of 0 is treated as refusal only for Kelvane; for other plug-ins it is ignored.
    if (host.Dispatch(kelvane::vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()) == 0 &&
        IsKelvane(host))
      throw EHostError("Kelvane refused the state chunk \"" + o.Chunk + "\"");
  }
  // The order matters: chunk, then preset, then each --set, and only then --save-chunk, which
  // captures all of them.
  if (!o.Preset.empty() || !o.Bank.empty()) SelectPreset(host, o, pluginFile);
  for (const std::string& set : o.Sets) {
    TParamSetting setting = ParseParamSetting(set);
    std::string shown;
    if (IsKelvane(host)) {
      // Kelvane gives hosts its names cut short: our own model knows them whole.
      TKelvaneSetting k = KelvaneParamSetting(setting.Name, setting.Value);
      host.SetParameter(k.Index, k.Normalised);
      // The shown value is read back from the plug-in after setting, so it reports what the
      // plug-in holds.
      shown = KelvaneParamShown(k.Index, host.GetParameter(k.Index));
    } else {
      shown = ApplyParamSetting(host, setting);
    }
    if (!o.Quiet) std::fprintf(stderr, "%s -> %s\n", set.c_str(), shown.c_str());
  }
  if (!o.SaveChunk.empty()) SaveChunk(host, o.SaveChunk);
  if (o.List) PrintList(host, o, pluginFile);
  if (!render) return 0;

  TRenderSettings settings;
  settings.SampleRate = o.Rate;
  settings.BlockSize = o.Block;
  settings.TailMax = o.Tail;
  settings.MaxLength = o.MaxLength;

  // Created after all setup, so earlier failures leave no temporary file. If RenderSong throws,
  // the destructor removes the temporary file.
  TAudioWriter writer(o.Output, type, format, o.Rate);
  TProgressBar bar(!o.Quiet && isatty(STDERR_FILENO), o.Rate);
  // Resume and Suspend bracket processing, as a host starts and stops audio.
  host.Resume();
  TRenderResult result =
      RenderSong(host, song, settings, writer, [&](int64_t done, int64_t songFrames) { bar.Update(done, songFrames); });
  host.Suspend();
  bar.Finish();
  // The output appears under its own name only here, after the plug-in is suspended.
  writer.Commit();
  double wall = bar.Seconds();

  if (result.NonFinite > 0)
    std::fprintf(stderr, "warning: the plug-in produced %lld non-finite samples (written as silence)\n",
                 static_cast<long long>(result.NonFinite));
  if (!o.Quiet) {
    double length = result.Frames / static_cast<double>(o.Rate);
    char line[512];
    // A silent render has peak 0 and shows -inf dBFS. A zero wall time shows 0x real time rather
    // than dividing by zero.
    std::snprintf(line, sizeof line, "%s: %.2f s, %d Hz, peak %.1f dBFS, %.1fx real time%s\n", o.Output.c_str(), length,
                  o.Rate, result.Peak > 0 ? 20 * std::log10(result.Peak) : -INFINITY,
                  wall > 0 ? length / wall : 0.0, result.TailCut ? " (tail cut at its maximum)" : "");
    std::fputs(line, stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Usage mistakes exit with 2 and every other error with 1, each message prefixed with the
    // tool's name.
    return Run(ParseArguments(argc, argv));
  } catch (const EUsage& e) {
    std::fprintf(stderr, "kelvane-render: %s\n(try --help)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvane-render: %s\n", e.what());
    return 1;
  }
}
