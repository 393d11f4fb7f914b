#pragma once
// Transition effects between two frames of the same size.
#include <span>
#include <string_view>

#include "engine/frame.h"

namespace plenko {

// Whether the name is one of the five effects: "fade", "slideup", "slideleft", "slideright",
// "wipeleft" (byte for byte, case-sensitive).
bool isTransitionName(std::string_view name);

// One in-between frame at progress t (limited to 0..1) from `from` to `to`, both W × H packed
// RGB24 (W × H × 3 bytes; anything shorter gives a copy of what fits and never reads past either).
// An unknown effect name gives a copy of `to`. Never fails.
rgbBytes makeTransition(std::span<const uint8_t> from, std::span<const uint8_t> to, int W, int H, double t,
                        std::string_view effect);

// The same, written into `out` (resized to W × H × 3; its capacity is reused from frame to frame,
// so a timeline that keeps one buffer allocates nothing per frame).
void makeTransitionInto(rgbBytes& out, std::span<const uint8_t> from, std::span<const uint8_t> to, int W, int H,
                        double t, std::string_view effect);

}  // namespace plenko
