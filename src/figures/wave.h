#pragma once

#include "control/shared.h"
#include "services/services.h"

namespace zeda {

// Draws the travelling wave along (seg_x1, seg_y1)-(seg_x2, seg_y2): a chevron of
// 2 x wave_ribs light-blue points per frame whose tip runs from the start to the
// end of the segment, each frame closed by advance_frame. Returns at the end of the
// segment; Enter during a frame leaves by EnterPlayback.
void draw_wave_segment(Shared& s, Services& io);

// The phase finder: places phase_target in the band of the series phase_start,
// phase_start/4, phase_start/16, ... that holds it and returns in phase_angle its
// position there, 0 at the top of the band and pi_value at its bottom. Both inputs
// must be positive.
void ripple_phase(Shared& s);

}  // namespace zeda
