#pragma once

#include "output/MotionRecorder.h"

#include <string>

namespace oru {

// The line the editor shows the user about a take the recorder has dealt with: the files it
// was saved to and its frame count, and why it ended early or could not be saved as it
// should ("Take saved: 2026-05-01-13-45-07.json, 2026-05-01-13-45-07.csv (270 frames)").
std::string savedTakeMessage(const SavedTake& take);

} // namespace oru
