#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The folder tree of an export below a base path that ends in "/":
//   ORVAN Lumo/<rate>/NAME.fir   1024-tap filters
//   ORVAN Vexa/<rate>/NAME.fir   4096-tap filters
//   NOLD/NAME.fir                copy of ORVAN Vexa/48000/NAME.fir
// Base paths and names are always taken literally: paths are joined, never
// formatted, so a percent sign in them stays a percent sign.

inline constexpr const char* FIR_DIR_LUMO = "ORVAN Lumo";
inline constexpr const char* FIR_DIR_VEXA = "ORVAN Vexa";
inline constexpr const char* FIR_DIR_NOLD = "NOLD";
inline constexpr int FIR_TAPS_LUMO = 1024;
inline constexpr int FIR_TAPS_VEXA = 4096;
inline constexpr std::array<int32_t, 4> FIR_SAVE_FREQUENCIES = {44100, 48000, 88200, 96000};
// The rate whose 4096-tap file is copied into the NOLD folder.
inline constexpr int32_t FIR_NOLD_RATE = 48000;

// base + family, the family folder itself.
std::string FamilyFolderPath(std::string_view base, std::string_view family);
// base + family + "/" + rate + "/".
std::string RateFolderPath(std::string_view base, std::string_view family, int32_t rate);
// The rate folder + name + ".fir".
std::string FilterFilePath(std::string_view base, std::string_view family, int32_t rate,
                           std::string_view name);
// base + "NOLD/".
std::string NoldFolderPath(std::string_view base);
// base + "NOLD/" + name + ".fir".
std::string NoldFilePath(std::string_view base, std::string_view name);
// The name given to the count-th measurement of the same name in one export: name + "(count)".
std::string DuplicateMeasurementName(std::string_view name, int count);
