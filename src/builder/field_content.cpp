// Module contents of the kinds boards in the field carry, made from a seed:
// 16-bit x86 code as a compiler and an assembler leave it (prologues, locals
// on the stack, port I/O, near calls, short jumps, 32-bit prefixes) with its
// jump tables, register tables and messages; processor microcode updates (a
// header and encrypted data), PCI option ROMs, ACPI tables of AML, and
// 16-colour bitmaps.  Their statistics (many distinct short matches, few
// long ones) are what the codec meets on real modules, unlike the builder's
// other contents (random filler and regular tables).
#include <algorithm>
#include <cstring>

#include "builder_internal.h"
#include "image_builder.h"

using namespace imagebuild;

namespace {

struct Bytes {
  std::vector<uint8_t>& b;
  void u8(unsigned v) { b.push_back(uint8_t(v)); }
  void u16(unsigned v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const char* t, bool zero = true) {
    b.insert(b.end(), t, t + std::strlen(t));
    if (zero) b.push_back(0);
  }
};

// A value below n, small ones far more often (the skew of registers,
// offsets and constants in real code).
unsigned skewed(Rng& rng, unsigned n) {
  const unsigned a = rng.next() % n, b = rng.next() % n;
  return std::min(a, b);
}

const char* const kMessages[] = {
    "Press DEL to enter SETUP",     "Memory Test :",          "Keyboard error or no keyboard present",
    "Floppy disk(s) fail",          "CMOS checksum error - Defaults loaded",
    "Primary Master  : ",           "Primary Slave   : ",     "Secondary Master: ",
    "Secondary Slave : ",           "Detecting HDD ...",      "Boot from CD :",
    "DISK BOOT FAILURE, INSERT SYSTEM DISK AND PRESS ENTER",  "Verifying DMI Pool Data ........",
    "Update Success",               "PCI device listing ...", "Bus No. Device No. Func No. Vendor/Device Class",
    "CPU Clock",                    "Cache Memory",           "Display Type",
    "Serial Port(s)",               "Parallel Port(s)",       "EDO DRAM at Row(s)",
    "SDRAM at Bank(s)",             "L2 Cache Type",          "Hit any key to continue"};

const uint8_t kPorts[] = {0x80, 0x70, 0x71, 0x60, 0x64, 0x61, 0x20, 0x21, 0xA0, 0xA1, 0x40, 0x43, 0x92, 0xED};
const uint16_t kWidePorts[] = {0x0CF8, 0x0CFC, 0x0CFE, 0x03F2, 0x03F4, 0x01F7, 0x0170, 0x03D4, 0x03C4, 0x0480};

void codeInstruction(Bytes& o, Rng& rng, const std::vector<uint32_t>& entries, uint32_t base, const unsigned* locals);

// Instruction sequences a code base repeats (a PCI register read, a CMOS
// access, a delay loop), made once per module.
struct Idioms {
  std::vector<std::vector<uint8_t>> sequences;
  Idioms(Rng& rng, uint32_t base) {
    const std::vector<uint32_t> none{0};
    const unsigned locals[4] = {0xFE, 0xFC, 0xFA, 0xF8};
    for (int i = 0; i < 48; ++i) {
      std::vector<uint8_t> seq;
      Bytes o{seq};
      const unsigned n = 2 + rng.next() % 5;
      for (unsigned k = 0; k < n; ++k) codeInstruction(o, rng, none, base, locals);
      sequences.push_back(std::move(seq));
    }
  }
};

// One function: prologue, a body of instructions over a few locals, the
// idioms of the code base and the calls of earlier functions (a few helpers
// far more often), epilogue.
void codeFunction(Bytes& o, Rng& rng, std::vector<uint32_t>& entries, uint32_t base, const Idioms& idioms) {
  const uint32_t start = uint32_t(o.b.size());
  entries.push_back(start);
  const bool frame = rng.next() % 3 != 0;
  unsigned locals[4];
  for (unsigned& l : locals) l = 0x100 - 2 * (1 + skewed(rng, 12));
  if (frame) {
    o.u8(0x55), o.u8(0x8B), o.u8(0xEC);  // push bp; mov bp, sp
    if (rng.next() % 2) o.u8(0x83), o.u8(0xEC), o.u8(2 * (1 + skewed(rng, 8)));
    if (rng.next() % 2) o.u8(0x56), o.u8(0x57);
  } else if (rng.next() % 2) {
    o.u8(0x60);  // pusha
  }
  const unsigned n = 6 + rng.next() % 60;
  for (unsigned i = 0; i < n; ++i) {
    if (rng.next() % 4 == 0) {
      const std::vector<uint8_t>& seq = idioms.sequences[skewed(rng, unsigned(idioms.sequences.size()))];
      o.b.insert(o.b.end(), seq.begin(), seq.end());
    } else {
      codeInstruction(o, rng, entries, base, locals);
    }
  }
  if (frame) {
    if (rng.next() % 2) o.u8(0x5F), o.u8(0x5E);
    o.u8(0x8B), o.u8(0xE5), o.u8(0x5D);  // mov sp, bp; pop bp
  } else if (rng.next() % 2) {
    o.u8(0x61);  // popa
  }
  o.u8(rng.next() % 5 ? 0xC3 : 0xCB);
}

void codeInstruction(Bytes& o, Rng& rng, const std::vector<uint32_t>& entries, uint32_t base, const unsigned* locals) {
  {
    const unsigned reg = skewed(rng, 8);
    switch (rng.next() % 22) {
      case 0: case 1:  // mov r16, [bp+local] / mov [bp+local], r16
        o.u8(rng.next() % 2 ? 0x8B : 0x89), o.u8(0x46 | reg << 3), o.u8(locals[rng.next() % 4]);
        break;
      case 2:  // mov r16, imm16
        o.u8(0xB8 + reg), o.u16(rng.next() % 4 ? skewed(rng, 0x200) : rng.next() & 0xFFFF);
        break;
      case 3:  // mov r8, imm8
        o.u8(0xB0 + reg), o.u8(skewed(rng, 0x100));
        break;
      case 4:  // in / out with a fixed port
        o.u8(rng.next() % 2 ? 0xE6 : 0xE4), o.u8(kPorts[skewed(rng, sizeof kPorts)]);
        break;
      case 5:  // mov dx, port; in / out
        o.u8(0xBA), o.u16(kWidePorts[skewed(rng, 10)]), o.u8(rng.next() % 2 ? 0xEE : 0xEC);
        break;
      case 6: case 7: {  // call an earlier function
        const uint32_t target = entries[rng.next() % 2 ? skewed(rng, std::min<unsigned>(12, unsigned(entries.size())))
                                                       : rng.next() % entries.size()];
        o.u8(0xE8), o.u16((target - (uint32_t(o.b.size()) + 2)) & 0xFFFF);
        break;
      }
      case 8: case 9:  // jcc / jmp short
        o.u8(rng.next() % 4 ? 0x70 + rng.next() % 16 : 0xEB), o.u8(rng.next() % 2 ? 2 + skewed(rng, 40) : 0x100 - 2 - skewed(rng, 60));
        break;
      case 10:  // cmp al, imm8 / cmp ax, imm16
        if (rng.next() % 2) o.u8(0x3C), o.u8(skewed(rng, 0x80));
        else o.u8(0x3D), o.u16(skewed(rng, 0x1000));
        break;
      case 11:  // and / or / test al, imm8
        o.u8(rng.next() % 3 == 0 ? 0x24 : rng.next() % 2 ? 0x0C : 0xA8), o.u8(1u << (rng.next() % 8) ^ (rng.next() % 4 ? 0 : 0xFF));
        break;
      case 12:  // push / pop / inc / dec r16
        o.u8(0x40 + (rng.next() % 4) * 8 + reg);
        break;
      case 13:  // op r16, r16 (xor, add, mov, cmp, sub, or, and)
        o.u8("\x03\x0B\x23\x2B\x33\x3B\x8B\x89"[skewed(rng, 8)]), o.u8(0xC0 | reg << 3 | skewed(rng, 8));
        break;
      case 14:  // int nn
        o.u8(0xCD), o.u8("\x10\x13\x15\x16\x1A\x11\x12"[skewed(rng, 7)]);
        break;
      case 15:  // 32-bit mov / or with a dword constant
        o.u8(0x66), o.u8(rng.next() % 2 ? 0xB8 + reg : 0x0D), o.u32(rng.next() % 2 ? 0x80000000u | (skewed(rng, 0x100) << 8) : rng.next());
        break;
      case 16:  // cs: mov al, [bx+disp16] / es: mov [di], al
        if (rng.next() % 2) o.u8(0x2E), o.u8(0x8A), o.u8(0x87), o.u16(base + (rng.next() & 0x3FFF));
        else o.u8(0x26), o.u8(0x88), o.u8(0x05);
        break;
      case 17:  // string instructions
        o.u8(0xF3), o.u8("\xA4\xA5\xAA\xAB\xA6"[skewed(rng, 5)]);
        break;
      case 18:  // 0F xx: mov cr0, wrmsr, rdmsr, movzx
        o.u8(0x0F), o.u8("\x20\x22\x30\x32\xB6\xA2\x09"[skewed(rng, 7)]), o.u8(0xC0 | skewed(rng, 8));
        break;
      case 19:  // mov si, offset message
        o.u8(0xBE), o.u16(base + (rng.next() & 0x7FFF));
        break;
      case 20:  // jmp near
        o.u8(0xE9), o.u16(rng.next() & 0x0FFF);
        break;
      default:  // cli / sti / cld / nop / clc / stc
        o.u8("\xFA\xFB\xFC\x90\xF8\xF9"[skewed(rng, 6)]);
        break;
    }
  }
}

// A table a BIOS carries: chipset register values, a jump table of the
// functions, or a run of messages.
void codeTable(Bytes& o, Rng& rng, const std::vector<uint32_t>& entries, uint32_t base) {
  switch (rng.next() % 4) {
    case 0: {  // register, mask, value triples ending in 0xFF
      const unsigned n = 4 + rng.next() % 40;
      unsigned reg = rng.next() & 0xF0;
      for (unsigned i = 0; i < n; ++i) {
        reg = (reg + 1 + skewed(rng, 4)) & 0xFF;
        o.u8(reg), o.u8(rng.next() % 2 ? 0xFF : 0xFF ^ (1u << (rng.next() % 8))), o.u8(skewed(rng, 0x100));
      }
      o.u8(0xFF);
      break;
    }
    case 1: {  // near addresses of functions
      const unsigned n = 4 + rng.next() % 24;
      for (unsigned i = 0; i < n; ++i) o.u16((base + entries[rng.next() % entries.size()]) & 0xFFFF);
      break;
    }
    case 2: {  // messages
      const unsigned n = 1 + rng.next() % 5;
      for (unsigned i = 0; i < n; ++i) {
        if (rng.next() % 3 == 0) o.u8(0x0D), o.u8(0x0A);
        o.text(kMessages[rng.next() % (sizeof kMessages / sizeof *kMessages)]);
      }
      break;
    }
    default:  // alignment filler
      o.b.insert(o.b.end(), 1 + rng.next() % 15, rng.next() % 2 ? 0x00 : 0xFF);
      break;
  }
}

std::vector<uint8_t> microcodeUpdates(unsigned count, uint32_t seed) {
  std::vector<uint8_t> m;
  Bytes o{m};
  Rng rng(seed);
  for (unsigned u = 0; u < count; ++u) {
    o.u32(1);                                 // header version
    o.u32(0x10 + rng.next() % 0x30);          // update revision
    o.u32(0x06152001 + (rng.next() % 12) * 0x01000000);  // date
    o.u32(0x0680 + rng.next() % 0x40);        // processor signature
    o.u32(rng.next());                        // checksum
    o.u32(1);                                 // loader revision
    o.u32(1u << (rng.next() % 8));            // processor flags
    o.u32(0), o.u32(0);                       // data size 2000, total size 2048 (defaults)
    for (int i = 0; i < 3; ++i) o.u32(0);     // reserved
    for (unsigned i = 0; i < 2000; ++i) o.u8(rng.byte());  // encrypted data
  }
  return m;
}

std::vector<uint8_t> optionRom(size_t size, uint16_t vendor, uint16_t device, uint32_t seed) {
  std::vector<uint8_t> m;
  Bytes o{m};
  Rng rng(seed);
  o.u8(0x55), o.u8(0xAA), o.u8(unsigned(size / 512));
  o.u8(0xE9), o.u16(0x0100);  // jump to the initialisation
  while (m.size() < 0x18) o.u8(0);
  o.u16(0x001C);  // PCI data structure
  o.u16(0);
  o.text("PCIR", false);
  o.u16(vendor), o.u16(device), o.u16(0), o.u16(0x18), o.u8(0), o.u8(0), o.u8(0), o.u8(3);
  o.u16(unsigned(size / 512)), o.u16(1), o.u8(0), o.u8(0x80), o.u16(0);
  o.text("Copyright (C) Synthetic Option ROM Builder. All rights reserved.");
  const std::vector<uint8_t> code = fieldLikeCode(size - m.size() - 1, seed + 1);
  m.insert(m.end(), code.begin(), code.end());
  m.resize(size - 1, 0xFF);
  o.u8(uint8_t(0x100 - sum8(m, 0, m.size())));
  return m;
}

void amlPackageLength(Bytes& o, size_t n) {
  if (n + 1 < 0x40) {
    o.u8(unsigned(n + 1));
  } else {
    const size_t len = n + 2;
    o.u8(0x40 | unsigned(len & 0x0F)), o.u8(unsigned(len >> 4));
  }
}

// An AML object of the namespace: a device with names and methods, or a
// scope of devices; depth bounds the nesting.
std::vector<uint8_t> amlObject(Rng& rng, int depth) {
  static const char* const kNames[] = {"PCI0", "ISA_", "LNKA", "LNKB", "LNKC", "LNKD", "PS2K", "PS2M", "COM1",
                                       "COM2", "LPT1", "FDC0", "IDE0", "USB0", "SBRG", "PIC_", "TMR_", "RTC_",
                                       "SPKR", "MEM_", "CRS_", "PRSA", "STAT", "PIRA", "PIRB", "GPIO"};
  static const char* const kMethods[] = {"_STA", "_CRS", "_PRS", "_SRS", "_DIS", "_INI", "_PRT", "_PSW", "_S3D"};
  std::vector<uint8_t> body;
  Bytes b{body};
  const unsigned items = 2 + rng.next() % 6;
  for (unsigned i = 0; i < items; ++i) {
    switch (rng.next() % (depth > 0 ? 5 : 4)) {
      case 0:  // Name(_HID, EisaId(...))
        b.u8(0x08), b.text("_HID", false), b.u8(0x0C), b.u32(0x0000D041 | (skewed(rng, 0x20) << 24));
        break;
      case 1: {  // Name(X, Buffer) of a resource template
        b.u8(0x08), b.text(kNames[rng.next() % 26], false), b.u8(0x11);
        std::vector<uint8_t> res;
        Bytes r{res};
        r.u8(0x0A), r.u8(unsigned(0)), r.u8(0x47), r.u8(1), r.u16(kWidePorts[skewed(rng, 10)]),
            r.u16(kWidePorts[skewed(rng, 10)]), r.u8(1), r.u8(8);
        r.u8(0x22), r.u16(1u << skewed(rng, 16)), r.u8(0x79), r.u8(0);
        res[1] = uint8_t(res.size() - 2);
        amlPackageLength(b, res.size());
        body.insert(body.end(), res.begin(), res.end());
        break;
      }
      case 2: {  // Method(_XXX) { If (LEqual(STAT, n)) { Return (n) } Return (0) }
        std::vector<uint8_t> m;
        Bytes mb{m};
        mb.text(kMethods[skewed(rng, 9)], false), mb.u8(skewed(rng, 4));
        const unsigned ifs = 1 + rng.next() % 4;
        for (unsigned k = 0; k < ifs; ++k) {
          mb.u8(0xA0), mb.u8(0x0E), mb.u8(0x93), mb.text(kNames[rng.next() % 26], false), mb.u8(0x0A),
              mb.u8(skewed(rng, 16)), mb.u8(0xA4), mb.u8(0x0A), mb.u8(skewed(rng, 16)), mb.u8(0x70), mb.u8(0x0A),
              mb.u8(skewed(rng, 0x20));
        }
        mb.u8(0xA4), mb.u8(0x00);
        b.u8(0x14);
        amlPackageLength(b, m.size());
        body.insert(body.end(), m.begin(), m.end());
        break;
      }
      case 3: {  // OperationRegion and Field
        const char* name = kNames[rng.next() % 26];
        b.u8(0x5B), b.u8(0x80), b.text(name, false), b.u8(rng.next() % 3), b.u8(0x0B),
            b.u16(kWidePorts[skewed(rng, 10)]), b.u8(0x0A), b.u8(1 + skewed(rng, 16));
        std::vector<uint8_t> f;
        Bytes fb{f};
        fb.text(name, false), fb.u8(0x01);
        const unsigned fields = 1 + rng.next() % 6;
        for (unsigned k = 0; k < fields; ++k) fb.text(kNames[rng.next() % 26], false), fb.u8(1u << skewed(rng, 4));
        b.u8(0x5B), b.u8(0x81);
        amlPackageLength(b, f.size());
        body.insert(body.end(), f.begin(), f.end());
        break;
      }
      default: {  // a device inside
        const std::vector<uint8_t> d = amlObject(rng, depth - 1);
        body.insert(body.end(), d.begin(), d.end());
        break;
      }
    }
  }
  std::vector<uint8_t> object;
  Bytes o{object};
  o.u8(0x5B), o.u8(0x82);
  std::vector<uint8_t> named;
  const char* name = kNames[rng.next() % 26];
  named.insert(named.end(), name, name + 4);
  named.insert(named.end(), body.begin(), body.end());
  amlPackageLength(o, named.size());
  object.insert(object.end(), named.begin(), named.end());
  return object;
}

std::vector<uint8_t> acpiTable(size_t size, uint32_t seed) {
  std::vector<uint8_t> m;
  Bytes o{m};
  Rng rng(seed);
  o.text("DSDT", false), o.u32(0), o.u8(1), o.u8(0);
  o.text("TOVAK ", false), o.text("TVX6DSDT", false), o.u32(0x1000), o.text("INTL", false), o.u32(0x20010615);
  while (m.size() < size) {
    const std::vector<uint8_t> d = amlObject(rng, 2);
    o.u8(0x10), o.text("\\_SB_", false);
    m.insert(m.end(), d.begin(), d.end());
  }
  m.resize(size);
  for (int i = 0; i < 4; ++i) m[4 + size_t(i)] = uint8_t(size >> (8 * i));
  m[9] = uint8_t(0x100 - sum8(m, 0, m.size()));
  return m;
}

// A 16-colour bitmap: a backdrop with a gradient band, filled circles and
// blocks of "lettering".
std::vector<uint8_t> bitmap(unsigned width, unsigned height, uint32_t seed) {
  std::vector<uint8_t> m;
  Bytes o{m};
  Rng rng(seed);
  const unsigned rowBytes = (width / 2 + 3) & ~3u;
  o.text("BM", false), o.u32(0), o.u32(0), o.u32(14 + 40 + 64);
  o.u32(40), o.u32(width), o.u32(height), o.u16(1), o.u16(4), o.u32(0), o.u32(rowBytes * height), o.u32(2835),
      o.u32(2835), o.u32(16), o.u32(0);
  for (unsigned i = 0; i < 16; ++i) o.u8((i & 1) * 0xAA | (i & 8) * 0x0A), o.u8((i & 2) * 0x55 | (i & 8) * 0x0A), o.u8((i & 4) * 0x2A | (i & 8) * 0x0A), o.u8(0);
  struct Circle {
    int x, y, r;
    unsigned colour;
  };
  std::vector<Circle> circles;
  for (int i = 0; i < 4; ++i)
    circles.push_back({int(rng.next() % width), int(rng.next() % height), int(4 + rng.next() % (height / 3)), 1 + rng.next() % 15});
  const unsigned textRow = height / 3 + rng.next() % (height / 3);
  for (unsigned y = 0; y < height; ++y) {
    unsigned pending = 0;
    for (unsigned x = 0; x < rowBytes * 2; ++x) {
      unsigned c = x < width ? (y * 4 / height == 1 ? (x * 8 / width) : 0) : 0;
      for (const Circle& k : circles)
        if ((int(x) - k.x) * (int(x) - k.x) + (int(y) - k.y) * (int(y) - k.y) <= k.r * k.r) c = k.colour;
      if (y >= textRow && y < textRow + 12 && x < width && ((x / 8) % 3 != 2) && (rng.next() % 3 == 0)) c = 15;
      if (x % 2 == 0) pending = c << 4;
      else o.u8(pending | c);
    }
  }
  for (int i = 0; i < 4; ++i) m[2 + size_t(i)] = uint8_t(m.size() >> (8 * i));
  return m;
}

}  // namespace

std::vector<uint8_t> fieldLikeCode(size_t size, uint32_t seed) {
  std::vector<uint8_t> m;
  m.reserve(size + 512);
  Bytes o{m};
  Rng rng(seed);
  std::vector<uint32_t> entries{0};
  const uint32_t base = 0x8000 + (rng.next() & 0x3FF0);
  const Idioms idioms(rng, base);
  while (m.size() < size) {
    if (rng.next() % 5 == 0) codeTable(o, rng, entries, base);
    else codeFunction(o, rng, entries, base, idioms);
  }
  m.resize(size);
  return m;
}

std::vector<ExtraModuleSpec> fieldLikeModules(bool small) {
  std::vector<ExtraModuleSpec> all{
      {0x400E, 0, "CPUTBL.BIN", fieldLikeCode(0x400, 11)},
      {0x4002, 0, "EPALOGO.BIN", bitmap(136, 84, 12)},
      {0x4080, 0, "SMBIOS.BIN", fieldLikeCode(0xC00, 13)},
  };
  if (small) return all;
  all.push_back({0x4007, 0, "CPUCODE.BIN", microcodeUpdates(6, 14)});
  all.push_back({0x4003, 0, "ACPITBL.BIN", acpiTable(0x5800, 15)});
  all.push_back({0x4001, 0, "EXTBIOS.BIN", fieldLikeCode(0x9000, 16)});
  all.push_back({0x4027, 0, "VGAROM.BIN", optionRom(0xB400, 0x5333, 0x8811, 17)});
  all.push_back({0x4028, 0, "NICROM.BIN", optionRom(0x6000, 0x10EC, 0x8139, 18)});
  all.push_back({0x4086, 0, "LOGO.BIN", bitmap(320, 120, 19)});
  return all;
}

ImageSpec fieldLikeImageSpec(uint32_t fileSize) {
  ImageSpec s = imageSpecForSize(fileSize);
  s.fieldLikeSystemModule = true;
  // 128 and 256 KB images have about 32 KB of room behind the system module.
  s.extraModules = fieldLikeModules(fileSize <= 0x40000);
  return s;
}
