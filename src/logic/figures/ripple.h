// SPDX-License-Identifier: MIT
#pragma once

#include "logic/shared/shared.h"
#include "pc/services.h"

namespace zeda {

// Draws the radial ripple around (ripple_cx, ripple_cy): seven frames of the rim
// circle, then a ring of light-red dots that contracts towards the centre, turns by
// half its dot spacing and expands back to ripple_extent. Every frame is closed by
// advance_frame; Enter leaves by EnterPlayback.
void draw_ripple(Shared& s, Services& io);

// Plots one arc of the current ring, centred on arc_centre: ripple_arcs + 1 dot
// pairs at arc_centre +/- arc_offset, at distance ripple_radius.
void draw_ripple_arc(Shared& s, Services& io);

// Sets radius_change, the next step of the ring's radius, by where ripple_radius
// lies in the series ripple_extent, ripple_extent/4, ...: 0.2 at the edges of each
// band, 2.2 in the middle.
void find_radius_change(Shared& s);

// Whether the contracting ring has reached the turning radius, one hundredth of
// ripple_extent. The product is compared unrounded: with an extent of 400 it is
// 3.9999999105930328, so a radius of exactly 4 contracts once more.
bool ripple_turns(const Shared& s);

}  // namespace zeda
