#pragma once
// The microtuning map: the pitch of every MIDI note 0..127 as cents above the
// base frequency (the frequency of note 0). Equal temperament by default; can
// be loaded from an AnaMark (".tun") or Scala (".scl") tuning file, and is
// kept with its preset in a binary stream form and an INI section form.

#include <array>
#include <functional>
#include <string>

#include "core/errors.h"
#include "core/ini_file.h"
#include "core/stream.h"

namespace kelvane {

// A tuning file or tuning map data that cannot be read; what() is the message
// for the user.
class ETuningError : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

// Entry i: pitch of note i in cents above the base frequency.
using TTuneTable = std::array<double, 128>;

class TTuningMap {
 public:
  static constexpr double kDefaultBaseFreq = 8.175798915643707;
  static constexpr const char* kDefaultFileName = "Default";
  static constexpr const char* kIniSection = "TuningMap";

  // Equal temperament, "Default"; does not fire OnChange.
  TTuningMap();
  // Not copyable (OnChange belongs to the owner): use CopyFrom.
  TTuningMap(const TTuningMap&) = delete;
  TTuningMap& operator=(const TTuningMap&) = delete;
  void Reset();

  // Pitch of the note in cents; notes outside 0..127 get note × 100.
  double GetRelativeTune(int noteIndex) const;
  // BaseFreq × 2^(relative tune / 1200).
  double GetNoteFreq(int noteIndex) const;

  // Loads a tuning file: ".scl" (any letter case) as Scala, anything else as
  // AnaMark. On success stores the file name, fires OnChange and answers true.
  // On failure the map stays exactly as it was, the message (parse errors
  // also in Error()) is shown once through the user interface ("Kelvane -
  // Error"), and EAbort is raised.
  bool ReadFromFile(const std::string& fileName);

  // The parsers behind ReadFromFile, from file contents already in memory.
  // They raise ETuningError with the message; on failure the map is
  // unchanged. They neither show anything, nor set FileName, nor fire OnChange.
  void LoadAnaMark(const std::string& bytes);
  void LoadScala(const std::string& bytes);

  // Binary form: tag 0xA4 "TUN", int32 name length, UTF-8 name, double
  // BaseFreq, 128 doubles. LoadFromStream raises ETuningError for a wrong tag,
  // truncated data, an impossible name length or a non-finite number, and
  // then leaves the map unchanged. Neither fires OnChange.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

  // Section "TuningMap": "FileName", "BaseFreq", "note 0" ... "note 127".
  // Missing or unreadable keys give the defaults. LoadFromIni does not fire
  // OnChange.
  void SaveToIni(TNtIniFile& ini) const;
  void LoadFromIni(const TNtIniFile& ini);

  // Copies the file name, BaseFreq and the 128 pitches (not OnChange).
  void CopyFrom(const TTuningMap& map);

  // The message of the last failed file parse ("" after a success).
  const std::string& Error() const { return fError; }
  // UTF-8; "Default" when no file is loaded.
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& fileName) { fFileName = fileName; }
  double BaseFreq() const { return fBaseFreq; }
  const TTuneTable& Tunes() const { return fTunes; }

  // Fired only by a successful ReadFromFile.
  std::function<void(TTuningMap& sender)> OnChange;

 private:
  std::string fError;
  std::string fFileName;
  double fBaseFreq;
  TTuneTable fTunes;
};

}  // namespace kelvane
