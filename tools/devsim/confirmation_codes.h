#pragma once

// The confirmation codes the simulated running programs and loaders want. They are written
// here, not taken from the station, so that a station sending a wrong code fails against the
// simulator as it would against a device.
namespace uprovia::devsim {

inline constexpr char kEntryCode10[] = "5A3C"; // after "Zx", kind "10"
inline constexpr char kEntryCode11[] = "A5";   // after "Zx", kinds "11" to "16"
inline constexpr char kEntryCode90[] = "C3";   // after "Zx", kind "90"
inline constexpr char kRunCode10[] = "7E81";   // after "Zr", kind "10"

} // namespace uprovia::devsim
