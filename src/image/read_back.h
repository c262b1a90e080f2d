// Reading a saved image back before the save is reported done: the file as
// written is compared with the image the save made, its module chain is
// walked by the one chain reader, and every module is checked where the
// rebuild laid it down: one packed or re-based anew has a right header sum
// and unpacks to its check value, one kept as stored has the bytes it had
// in the image it came from (so it holds the content the load read).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/chain.h"
#include "image/rebuild.h"

// Empty when the written file holds what the save made, else what differed,
// in words ("module LOGO.BIN (type 4002) at 0x52345 differs from the module
// as loaded").  `made`: the image the save wrote; `placed`: its modules as
// the rebuild laid them down; `source`: the image rebuilt from.
// *chain, when given, receives the written image's chain where it was read
// (placed not empty; its status tells), so the caller need not read it again.
std::string verifySavedImage(ByteView written, std::span<const uint8_t> made, int8_t sizeClass,
                             const std::vector<ImageRebuild::Placed>& placed, std::span<const uint8_t> source,
                             ModuleChain* chain = nullptr);
