// Damaged modules: the content of every module of an image is compared with
// the CRC in its header, so a module whose stream was damaged or cut short is
// found before anything is edited or saved.  Pure functions over the image
// bytes; the load shows what they find.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/chain.h"
#include "lzh/lzh.h"

// The one mismatch that is no damage: an executable module
// (isExecutableModuleType: 0x4069, 0x407A, 0x407B, 0x407C) stored "-lh0-"
// whose data is all there may carry
// the CRC of its code from before it was re-based, as images from the field
// do.  (Our save writes the CRC of the re-based code.)
bool crcMismatchExpected(const LzhModuleHeader& header, bool truncated);
inline bool crcMismatchExpected(const UnpackResult& r) { return r.crcError && crcMismatchExpected(r.header, r.truncated); }

// True when the result shows a damaged module: a CRC error that is not
// expected, or a stream that does not decode.  A module of an unknown method
// cannot be checked and is not reported.
bool unpackShowsDamage(const UnpackResult& r);

struct DamagedModule {
  uint32_t offset = 0;  // of its header in the image
  uint16_t type = 0;
  std::string name;     // from its header, bytes that are not printable as '?'
  std::string reason;   // what is wrong, in words (moduleFaultText)
};
// `module`: the module's bytes, where its name and type are read from when
// its header does not pass the checks (a wrong header sum).
DamagedModule damagedModuleOf(const UnpackResult& r, uint32_t offset, ByteView module = {});

// What an unpack that failed says, in words: "CRC error", "header checksum
// wrong", "unknown compression method -lh7-", "its data does not decode
// (Bad table)", ...
std::string moduleFaultText(const UnpackResult& r, ByteView module = {});

// The modules of the chain, each unpacked and checked; modules at the
// offsets in `skip` (the ones the caller has checked already) are passed over.
std::vector<DamagedModule> findDamagedModules(ByteView image, const ModuleChain& chain,
                                              std::span<const uint32_t> skip = {});

// "NAME (type TTTT) at 0xOFFSET: REASON".
std::string damagedModuleText(const DamagedModule& m);

// True when every one of them is a CRC error (the texts then say so).
bool onlyCrcErrors(const std::vector<DamagedModule>& damaged);

// What a run that changes nothing on a damaged image prints: a line
// "Damaged module NAME (type TTTT) at 0xOFFSET: REASON" for each, then
// "IMAGE: a module does not match its CRC; the image was not changed." (or,
// where a reason is another one, "a module is damaged").
std::string damagedImageText(const std::string& imageName, const std::vector<DamagedModule>& damaged);
