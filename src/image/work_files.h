// The fixed names of the work files that the load and the save write in the
// image's directory: one list for both.  An image bearing one of these names
// would be overwritten by its own load or save, so the load refuses it and
// the save refuses it as a target.  Names are compared exactly: Linux file
// names tell capitals apart.
#pragma once

#include <array>
#include <string_view>

namespace workfile {

inline constexpr const char* kStrings = "MLString.BIN";  // the string module as stored
inline constexpr const char* kItems = "itemGP.BIN";      // the item module as stored
inline constexpr const char* kGroups = "XGROUP.BIN";     // the group module, decoded
inline constexpr const char* kSystem = "original.bin";   // the system module, decoded
inline constexpr const char* kBackup = "BACKUP.BIN";     // the image before an in-place save
inline constexpr const char* kSystemArchive = "bios.rom";  // the system module packed again
inline constexpr const char* kTempArchive = "tempbios.rom";  // the packer's temporary archive
inline constexpr const char* kFrontPart = "2MBIOS.BIN";  // the rebuilt front part of the image
inline constexpr const char* kSetupArchive = "tempMod.bin";  // the last setup-data module packed
inline constexpr const char* kPeModule = "tempMod2.bin";     // the last PE module rebuilt

inline constexpr std::array<std::string_view, 10> kAll = {
    kStrings, kItems, kGroups, kSystem, kBackup, kSystemArchive, kTempArchive, kFrontPart, kSetupArchive, kPeModule,
};

// True when name (without a directory) is one of the work files.
inline bool isWorkFileName(std::string_view name) {
  for (std::string_view w : kAll)
    if (name == w) return true;
  return false;
}

}  // namespace workfile
