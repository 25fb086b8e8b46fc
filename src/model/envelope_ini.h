#pragma once
// The envelope sections of the text preset file: "Envelopes" with "Count"=18,
// then "Envelope 0" .. "Envelope 17", each with its name, six flags, nodes
// ("Node%d.NodeType", ".Value", ".Time", ".Slope") and key nodes
// ("KeyScale%d.NodeType", ".Value", ".Pitch", ".Slope").

#include "core/ini_file.h"
#include "model/env_list.h"

namespace kelvane {

// The list must hold the synth's 18 envelopes (else an internal error).
void WriteEnvListToIni(const TEnvList& list, TNtIniFile& ini);
// Raises EReadPreset ("Invalid Envelopes List Format!") when the count is not
// 18 or a slot has no nodes, no key nodes or more than the envelope holds;
// the slots before it are loaded by then. Names are not read back.
void ReadEnvListFromIni(TEnvList& list, const TNtIniFile& ini);

}  // namespace kelvane
