// SPDX-License-Identifier: MIT
#pragma once

#include "logic/shared/shared.h"
#include "pc/services.h"

namespace zeda {

// Draws the travelling wave along (seg_x1, seg_y1)-(seg_x2, seg_y2): a chevron of
// 2 x wave_ribs light-blue points per frame whose tip runs from the start to the
// end of the segment, each frame closed by advance_frame. Returns at the end of the
// segment; Enter during a frame leaves by EnterPlayback.
void draw_wave_segment(Shared& s, Services& io);

}  // namespace zeda
