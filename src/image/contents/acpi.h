// ACPI modules: tables back to back, each with a 4-byte signature and a
// 32-bit length; every table but the FACS carries a revision, a checksum
// byte at +9 (the table's bytes sum to 0 modulo 256) and the OEM fields.
// Only the DSDT's sum is checked: the other tables are templates whose
// checksums and addresses are filled in at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/contents/content_refusal.h"

inline constexpr uint32_t kAcpiHeaderSize = 36;

struct AcpiTable {
  size_t offset = 0;  // in the module content
  std::string signature;
  uint32_t length = 0;
  bool hasHeader = false;  // the full header (not the FACS)
  uint8_t revision = 0, checksum = 0;
  std::string oemId, oemTableId, creatorId;
  uint32_t oemRevision = 0, creatorRevision = 0;
  bool sumChecked = false;  // the DSDT
  bool sumOk = false;
};

struct AcpiTables {
  std::vector<AcpiTable> tables;
  size_t end = 0;  // where the bytes behind the last table start
};

// The tables from the start of content while each reads as one (a
// signature of capitals and digits, a length that fits).
AcpiTables readAcpiTables(ByteView content);
std::string acpiTableLine(const AcpiTable& t);
std::vector<std::string> describeAcpiTables(ByteView content);

// The first table of the signature (any letter case), or -1.
int findAcpiTable(const AcpiTables& tables, const std::string& signature);

struct AcpiChange {
  bool ok = false;
  ContentReason refusal;         // when !ok
  std::vector<uint8_t> content;  // the new module content
  uint8_t checksum = 0;          // written at +9 of the new table
};

// Puts `table` (one table of the same signature, its length field its
// size) in the place of the table of that signature, with its checksum
// byte set; the tables behind it move.
AcpiChange replaceAcpiTable(ByteView content, const std::string& signature, ByteView table);
