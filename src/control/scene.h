#pragma once

#include "control/shared.h"
#include "services/services.h"

namespace zeda {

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
