// SPDX-License-Identifier: MIT
#pragma once

#include "logic/shared/shared.h"
#include "pc/services.h"

namespace zeda {

// A wave's segment, from (x1, y1) to (x2, y2) in logical units.
struct Segment {
  Single x1, y1, x2, y2;
};

// The four waves: two run into the centre from beyond the side edges, two leave
// it through the top and the bottom.
inline constexpr Segment kWaveSegments[] = {
    {-300, 200, 300, 200},
    {900, 200, 300, 200},
    {300, 200, 300, 800},
    {300, 200, 300, -400},
};

// The frames of the whole scene: the four waves' and the ripple's.
inline constexpr long kSceneFrames = 3056;
// The playback's wait between pages at start-up, in passes of its busy wait.
inline constexpr int kStartFrameDelay = 23;

// The program's own logic: writes "1", sets the shared variables, prepares the
// display, draws the four waves and the ripple, then plays the pages back. Never
// returns: the program ends inside playback (or a frame step) by ProgramEnd.
[[noreturn]] void main_script(Shared& s, Services& io);

// The start-up steps up to the first figure: the text line, the variables of the
// scene, mode 7 with pages 1 and 0, the colour, the window and the cleared page.
void start_scene(Shared& s, Services& io);

// The figures of the scene, in order: four waves, then the ripple. Returns when
// they are drawn; Enter during a frame leaves by EnterPlayback.
void draw_scene(Shared& s, Services& io);

}  // namespace zeda
