#include "image/contents/acpi.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr size_t kChecksumAt = 9;

bool signatureChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A fixed text field, its trailing blanks and NULs dropped; other bytes
// than printable ones show as '?'.
std::string field(ByteView v, size_t at, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = v.u8or(at + i, 0);
    s += c >= 0x20 && c < 0x7F ? char(c) : c == 0 ? ' ' : '?';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool readTable(ByteView c, size_t at, AcpiTable& t) {
  if (!c.has(at, 8)) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!signatureChar(c.data()[at + i])) return false;
  t = AcpiTable{};
  t.offset = at;
  t.signature = std::string(reinterpret_cast<const char*>(c.data() + at), 4);
  t.length = *c.u32le(at + 4);
  const bool facs = t.signature == "FACS";
  if (t.length < (facs ? 8u : kAcpiHeaderSize) || !c.has(at, t.length)) return false;
  if (facs) return true;
  t.hasHeader = true;
  t.revision = *c.u8(at + 8);
  t.checksum = *c.u8(at + kChecksumAt);
  t.oemId = field(c, at + 10, 6);
  t.oemTableId = field(c, at + 16, 8);
  t.oemRevision = *c.u32le(at + 24);
  t.creatorId = field(c, at + 28, 4);
  t.creatorRevision = *c.u32le(at + 32);
  t.sumChecked = t.signature == "DSDT";
  uint8_t sum = 0;
  for (size_t i = 0; i < t.length; ++i) sum = uint8_t(sum + c.data()[at + i]);
  t.sumOk = sum == 0;
  return true;
}

void append(std::vector<uint8_t>& out, ByteView v) { out.insert(out.end(), v.data(), v.data() + v.size()); }

}  // namespace

AcpiTables readAcpiTables(ByteView content) {
  AcpiTables r;
  AcpiTable t;
  while (readTable(content, r.end, t)) {
    r.tables.push_back(t);
    r.end += t.length;
  }
  return r;
}

std::string acpiTableLine(const AcpiTable& t) {
  char text[200];
  if (!t.hasHeader) {
    std::snprintf(text, sizeof text, "%s at 0x%zX, %u bytes, no checksum", t.signature.c_str(), t.offset,
                  unsigned(t.length));
    return text;
  }
  std::snprintf(text, sizeof text, "%s at 0x%zX, %u bytes, revision %u, OEM \"%s\" \"%s\" 0x%X, creator \"%s\" 0x%X, ",
                t.signature.c_str(), t.offset, unsigned(t.length), unsigned(t.revision), t.oemId.c_str(),
                t.oemTableId.c_str(), unsigned(t.oemRevision), t.creatorId.c_str(), unsigned(t.creatorRevision));
  return std::string(text) + "checksum " + (!t.sumChecked ? "filled at start-up" : t.sumOk ? "ok" : "bad");
}

std::vector<std::string> describeAcpiTables(ByteView content) {
  const AcpiTables r = readAcpiTables(content);
  std::vector<std::string> lines;
  lines.push_back(std::to_string(r.tables.size()) + (r.tables.size() == 1 ? " ACPI table" : " ACPI tables"));
  for (const AcpiTable& t : r.tables) lines.push_back(acpiTableLine(t));
  if (r.end < content.size())
    lines.push_back(std::to_string(content.size() - r.end) + " bytes behind the tables are no table");
  return lines;
}

int findAcpiTable(const AcpiTables& tables, const std::string& signature) {
  for (size_t i = 0; i < tables.tables.size(); ++i)
    if (tables.tables[i].signature == upper(signature)) return int(i);
  return -1;
}

AcpiChange replaceAcpiTable(ByteView content, const std::string& signature, ByteView table) {
  AcpiChange c;
  const AcpiTables r = readAcpiTables(content);
  const int i = findAcpiTable(r, signature);
  if (i < 0) {
    c.refusal.code = ContentRefusal::AcpiNoTable;
    c.refusal.signature = upper(signature);
    return c;
  }
  const AcpiTable& old = r.tables[size_t(i)];
  AcpiTable fresh;
  if (!readTable(table, 0, fresh) || fresh.length != table.size()) {
    c.refusal.code = ContentRefusal::AcpiNotATable;
    c.refusal.lengthField = table.has(4, 4) ? *table.u32le(4) : 0;
    c.refusal.size = table.size();
    return c;
  }
  if (fresh.signature != old.signature) {
    c.refusal.code = ContentRefusal::AcpiOtherSignature;
    c.refusal.signature = fresh.signature;
    c.refusal.moduleSignature = old.signature;
    return c;
  }
  std::vector<uint8_t> bytes(table.data(), table.data() + table.size());
  if (fresh.hasHeader) {
    bytes[kChecksumAt] = 0;
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = uint8_t(sum + b);
    bytes[kChecksumAt] = uint8_t(-sum);
    c.checksum = bytes[kChecksumAt];
  }
  append(c.content, content.sub(0, old.offset));
  append(c.content, ByteView(bytes));
  append(c.content, content.sub(old.offset + old.length));
  c.ok = true;
  return c;
}
