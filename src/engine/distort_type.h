#pragma once
// The distortion types moved to the dsp layer, beside the filter and waveform types.
#include "dsp/distort_type.h"
