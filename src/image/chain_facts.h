// What the length walk learns about an image: where its module chain lies
// and where the boot block begins.  The image state keeps these for the loaded
// image; the rebuild lays the new image out by them.
#pragma once

#include <cstdint>

struct ImageChainFacts {
  uint32_t chainStart = 0;          // offset of the system module header
  uint32_t systemModuleLength = 0;  // at least 0x10000
  uint32_t otherModulesLength = 0;  // the modules behind it
  uint32_t chainEnd = 0;            // systemModuleLength + otherModulesLength
  uint32_t bootBlockOffset = 0;
  uint32_t bootBlockLength = 0;     // file size - bootBlockOffset
  uint16_t bbssLimit = 0;           // "*BBSS*" word, high byte first
  bool bbssFlag = false;            // 0x99 at "*BBSS*" + 26
};
