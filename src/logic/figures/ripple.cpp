// SPDX-License-Identifier: MIT
#include "logic/figures/ripple.h"

#include "logic/figures/checks.h"
#include "logic/figures/phase.h"
#include "logic/figures/wave.h"
#include "logic/frames/playback.h"

namespace zeda {

namespace {

// Animates the ripple through fields of Shared: draw_ripple steps the radius and spin,
// draw_ripple_arc turns them into dots, and find_radius_change gets the next step by way of
// ripple_phase, overwriting the phase fields that the wave uses too. lobe_span, arc_centre and
// ripple_radius must be set before an arc is drawn. A frame's dots have to be plotted before
// advance_frame, which switches pages and may throw.
constexpr int kRimFrames = 7;

// Plots the dot at `angle` (unrounded) and distance `radius` from the centre. Both
// coordinates are rounded to Single before they are handed on.
void plot_dot(Shared& s, Services& io, Extended angle, Single radius) {
  const Single x = cos(angle) * radius + s.ripple_cx;
  const Single y = sin(angle) * radius + s.ripple_cy;
  io.plot_point(x, y, 12);
}

}  // namespace

void draw_ripple(Shared& s, Services& io) {
  require(s.ripple_lobes > 0 && s.ripple_arcs > 0,
          "draw_ripple: ripple_lobes and ripple_arcs must be positive");
  require(s.ripple_step > 0, "draw_ripple: ripple_step must be positive");
  s.ripple_radius = s.ripple_extent + (-0.1f);
  s.rim_points = s.ripple_lobes * s.ripple_arcs * 10;
  s.rim_step = 2 * s.pi_value / s.rim_points;

  for (int frame = 0; frame < kRimFrames; ++frame) {
    s.rim_angle = 0;
    const Single dots = s.rim_points;
    for (Single dot = 1; !(dot > dots); dot = dot + 1) {
      plot_dot(s, io, s.rim_angle, s.ripple_extent);
      s.rim_angle = s.rim_angle + s.rim_step;
    }
    advance_frame(s, io);
  }

  s.lobe_span = 2 * s.pi_value / s.ripple_lobes;
  s.ripple_direction = 1;
  for (;;) {
    s.arc_centre = s.ripple_spin;
    const Single lobes = s.ripple_lobes;
    for (Single lobe = 1; !(lobe > lobes); lobe = lobe + 1) {
      draw_ripple_arc(s, io);
      s.arc_centre = s.arc_centre + s.lobe_span;
    }
    advance_frame(s, io);

    if (s.ripple_direction >= 0) {
      find_radius_change(s);
      // A step is at most 1.1 * ripple_step. The radius must still be positive after the last
      // contraction, or ripple_phase throws; with extent 400 and step 2 it starts that pass above
      // about 4 and loses at most 2.2.
      s.ripple_radius = s.ripple_radius - s.radius_change;
      if (!ripple_turns(s)) continue;
      // The turn: the ring expands from here, its dots midway between the old ones,
      // and this same pass already makes the first expanding step.
      s.ripple_direction = -1;
      s.ripple_spin = s.lobe_span / (s.ripple_arcs * 4) + s.ripple_spin;
    }
    // The step is worked out again from the contracted radius, so that smallest ring is never
    // drawn.
    find_radius_change(s);
    s.ripple_radius = s.ripple_radius + s.radius_change;
    if (s.ripple_radius >= s.ripple_extent) return;
  }
}

void find_radius_change(Shared& s) {
  s.phase_start = s.ripple_extent;
  s.phase_target = s.ripple_radius;
  ripple_phase(s);
  // The added tenth keeps the radius moving at band edges, where the sine is about 0.
  s.radius_change = fabs(sin(s.phase_angle)) * s.ripple_step + s.ripple_step / 10;
}

bool ripple_turns(const Shared& s) { return 0.01f * s.ripple_extent >= s.ripple_radius; }

void draw_ripple_arc(Shared& s, Services& io) {
  // With two lobes and two arcs the spacing is a quarter of pi_value. Offset 0 plots the centre
  // twice and neighbouring lobes share their end dots, so 12 calls mark about 8 places.
  s.arc_spacing = s.lobe_span / (2 * s.ripple_arcs);
  s.arc_offset = 0;
  const Single steps = s.ripple_arcs;
  for (Single step = 0; !(step > steps); step = step + 1) {
    plot_dot(s, io, s.arc_centre + s.arc_offset, s.ripple_radius);
    plot_dot(s, io, s.arc_centre - s.arc_offset, s.ripple_radius);
    s.arc_offset = s.arc_offset + s.arc_spacing;
  }
}

}  // namespace zeda
