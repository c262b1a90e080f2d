// Pieces shared by the decoder, the encoder and the file API.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lzh/lzh.h"

// True when the method is "-lh0-", "-lh4-" or "-lh5-"; digit is its fourth byte.
bool lzhMethodDigit(const LzhModuleHeader& header, char& digit);

// The data bytes of a module: from dataOffset, at most the compressed size,
// clipped to the bytes there are.
std::span<const uint8_t> moduleDataOf(std::span<const uint8_t> module, const LzhModuleHeader& header);

enum class DecodeStatus {
  Ok,
  CrcError,   // all output handed on; it does not match dataCrc
  Truncated,  // the data ended first: a CRC error, the output so far handed on
  Failed,
};

// Unpacks the data of a module whose header has been read, handing the
// output to sink in chunks of at most 8192 bytes, and compares its CRC-16
// with the header's dataCrc.  Failed + *error on a bad stream, an unknown
// method or when sink returns false ("Unable to write"); CrcError and
// Truncated set *error to "CRC error".  A stream that reads past its data
// (zero bits) is Truncated, also when a table error follows.  With
// stopWhereDataEnds the output ends with the chunk in which the data ran
// out; otherwise it goes on to the header's size, as the load expects of a
// damaged module.
DecodeStatus decodeModuleData(const LzhModuleHeader& header, std::span<const uint8_t> data,
                              const std::function<bool(std::span<const uint8_t>)>& sink, std::string* error,
                              bool stopWhereDataEnds = false);

// Builds the Huffman code of n symbols from freq (2n - 1 entries, the tail is
// scratch): lengths into len, codes into code; returns the root (a symbol
// when fewer than two symbols occur).  Depths above 16 are corrected.
int buildHuffmanCode(int n, uint16_t* freq, uint8_t* len, uint16_t* code);

// Ratio in tenths of a percent, as the verbose line shows it.
unsigned compressionRatio(uint32_t packed, uint32_t input);

enum class EncodeStatus { Compressed, Stored, OutOfMemory };
// Encodes source after the bytes already in module; Stored: module holds the
// source bytes ("-lh0-").  OutOfMemory: the encoder's arrays cannot be had.
EncodeStatus encodeModuleData(std::span<const uint8_t> source, bool storeOnly, bool verbose,
                              std::vector<uint8_t>& module, uint32_t& packedSize, uint32_t& originalSize,
                              uint16_t& dataCrc);
