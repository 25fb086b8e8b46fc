#pragma once
// The preset stream's tag and version, and the errors and reasons of the
// preset and bank readers.

#include <cstdint>
#include <string>

#include "core/errors.h"

namespace kelvane {

inline constexpr uint8_t kPresetTag[4] = {0xA4, 'K', 'V', 'P'};
// Highest preset stream version this build reads (the bank's version).
inline constexpr int kPresetStreamVersion = 2;

// A preset, bank or envelope-set reader met data it cannot take. The text is
// the reason shown after "An error occured while loading ...".
class EReadPreset : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

inline constexpr const char* kReasonUnsupported = "The file is an unsupported format.";
inline constexpr const char* kReasonNewVersion = "The file is a new version of Kelvane.";
inline constexpr const char* kReasonCorrupted = "The file is corrupted.";
inline constexpr const char* kReasonReadError = "Error reading file.";
inline constexpr const char* kReasonNotFound = "File not found.";
inline constexpr const char* kReasonBusy = "This file is busy with other process.";
inline constexpr const char* kReasonEnvelopes = "Invalid Envelopes List Format!";

// The warning "An error occured while loading the Kelvane bank/preset file
// "<fileName>".\r\n<reason>".
void ShowPresetReadError(const std::string& fileName, const std::string& reason);

}  // namespace kelvane
