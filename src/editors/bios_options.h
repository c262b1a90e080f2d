// Pieces of the BIOS options editor that other code and the tests name: the
// byte encoding of the stored default password and the digits of a number
// field.
#pragma once

#include <cstdint>
#include <string>

// The password is stored as its characters, zero bytes up to 8, each byte
// encoded: the bits under kPasswordMiddleMask stay where they are, the bits
// below the mask move up by kPasswordShift, the bits above it move down by
// kPasswordShift (an arithmetic shift, the top bit copied).  For the
// characters a password can hold (32..126) this swaps bits 0-1 with bits 6-7.
inline constexpr uint8_t kPasswordMiddleMask = 0x3C;
inline constexpr int kPasswordShift = 6;
uint8_t encodePasswordByte(uint8_t plain);

// Decimal digits of value in a field of `width` digits: zeros in front of a
// shorter number; a longer one loses its leftmost digits, so the field never
// grows.
std::string fieldDigits(unsigned value, int width);
