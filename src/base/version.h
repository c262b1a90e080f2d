// The program's name, version and date, as the title row, the About box and
// the usage text show them.
#pragma once

inline constexpr const char* kProgramName = "TARVEX6";
inline constexpr const char* kProgramVersion = "2.04.01";
inline constexpr const char* kProgramDate = "(02/14)";
