#pragma once

// The debugging driver's "frameStats" command, for benchmarks: from a reset on, it records the
// longest time the event loop was held (the longest gap between two ticks of a 1 ms timer,
// less the interval) and the frames the window put out.
//   {"cmd":"frameStats","reset":true}   starts (again) from now
//   {"cmd":"frameStats"}                {"maxStallMs", "maxFrameGapMs", "frames", "elapsedMs"}
namespace FrameStats {
void install();
}
