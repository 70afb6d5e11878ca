#pragma once

// Confirmation codes that the loader-entry requests carry. The devices' running programs
// accept an entry request only with its code; kind "10" repeats its code when the upgrade
// opens and uses its own code to start the new firmware.
namespace uprovia {

inline constexpr char EntryCode10[] = "5A3C"; // after "Zx", kind "10"
inline constexpr char EntryCode11[] = "A5";   // after "Zx", kinds "11" to "16"
inline constexpr char EntryCode90[] = "C3";   // after "Zx", kind "90"
inline constexpr char RunCode10[] = "7E81";   // after "Zr", kind "10"

} // namespace uprovia
