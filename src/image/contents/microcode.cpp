#include "image/contents/microcode.h"

#include <cstdio>

namespace {

constexpr uint32_t kDefaultDataSize = 2000;
constexpr uint32_t kDefaultTotalSize = 2048;

uint32_t dataSizeOf(const MicrocodeUpdate& u) { return u.dataSize ? u.dataSize : kDefaultDataSize; }
uint32_t totalSizeOf(const MicrocodeUpdate& u) { return u.totalSize ? u.totalSize : kDefaultTotalSize; }

std::string hex32(uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%08X", unsigned(v));
  return t;
}

// The update at `at`, or false when its header does not read as one.
bool readUpdate(ByteView content, size_t at, MicrocodeUpdate& u, std::string* why) {
  if (!content.has(at, kMicrocodeHeaderSize)) {
    if (why) *why = "shorter than an update header (" + std::to_string(content.size() - at) + " bytes)";
    return false;
  }
  uint32_t w[9];
  for (int i = 0; i < 9; ++i) w[i] = *content.u32le(at + 4 * size_t(i));
  u = MicrocodeUpdate{at, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], false};
  if (u.headerVersion != 1) {
    if (why) *why = "header version " + std::to_string(u.headerVersion) + " (1 expected)";
    return false;
  }
  const uint32_t data = dataSizeOf(u), total = totalSizeOf(u);
  if (data % 4 || total % 4 || total < data + kMicrocodeHeaderSize) {
    if (why) *why = "data size " + std::to_string(data) + " and total size " + std::to_string(total) + " do not fit";
    return false;
  }
  if (!content.has(at, total)) {
    if (why) *why = "total size " + std::to_string(total) + " runs past the end (" + std::to_string(content.size() - at) +
                    " bytes there)";
    return false;
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < total; i += 4) sum += *content.u32le(at + i);
  u.sumOk = sum == 0;
  return true;
}

void append(std::vector<uint8_t>& out, ByteView v) { out.insert(out.end(), v.data(), v.data() + v.size()); }

std::string updateName(const MicrocodeUpdate& u) {
  return "CPUID " + hex32(u.signature) + " flags " + hex32(u.platformFlags) + " revision " + hex32(u.revision);
}

// The update a refusal names.
void naming(ContentReason& r, const MicrocodeUpdate& u) {
  r.cpuid = u.signature;
  r.platformFlags = u.platformFlags;
  r.revision = u.revision;
}

}  // namespace

MicrocodeUpdates readMicrocodeUpdates(ByteView content) {
  MicrocodeUpdates r;
  MicrocodeUpdate u;
  while (r.end < content.size() && readUpdate(content, r.end, u, nullptr)) {
    r.updates.push_back(u);
    r.end += totalSizeOf(u);
  }
  return r;
}

std::string cpuidText(uint32_t s) {
  const uint32_t baseFamily = (s >> 8) & 0xF, baseModel = (s >> 4) & 0xF;
  const uint32_t family = baseFamily == 0xF ? baseFamily + ((s >> 20) & 0xFF) : baseFamily;
  const uint32_t model = baseFamily == 0x6 || baseFamily == 0xF ? baseModel | (((s >> 16) & 0xF) << 4) : baseModel;
  return "family " + std::to_string(family) + " model " + std::to_string(model) + " stepping " +
         std::to_string(s & 0xF);
}

std::string microcodeDateText(uint32_t d) {
  char t[16];
  std::snprintf(t, sizeof t, "%04X-%02X-%02X", unsigned(d & 0xFFFF), unsigned(d >> 24), unsigned((d >> 16) & 0xFF));
  return t;
}

std::string microcodeUpdateLine(const MicrocodeUpdate& u) {
  char t[200];
  std::snprintf(t, sizeof t, "CPUID 0x%08X (%s), platform flags 0x%02X, revision 0x%X, %s, %u bytes, checksum %s",
                unsigned(u.signature), cpuidText(u.signature).c_str(), unsigned(u.platformFlags), unsigned(u.revision),
                microcodeDateText(u.date).c_str(), unsigned(totalSizeOf(u)), u.sumOk ? "ok" : "bad");
  return t;
}

std::vector<std::string> describeMicrocode(ByteView content) {
  const MicrocodeUpdates r = readMicrocodeUpdates(content);
  std::vector<std::string> lines;
  lines.push_back(std::to_string(r.updates.size()) + (r.updates.size() == 1 ? " microcode update" : " microcode updates"));
  for (size_t i = 0; i < r.updates.size(); ++i)
    lines.push_back("update " + std::to_string(i + 1) + ": " + microcodeUpdateLine(r.updates[i]));
  if (r.end < content.size()) {
    MicrocodeUpdate u;
    std::string why;
    readUpdate(content, r.end, u, &why);
    lines.push_back(std::to_string(content.size() - r.end) + " bytes behind the updates are no update (" + why + ")");
  }
  return lines;
}

MicrocodeChange addMicrocodeUpdates(ByteView content, ByteView file, bool force) {
  MicrocodeChange c;
  if (file.empty()) {
    c.refusal.code = ContentRefusal::MicrocodeFileEmpty;
    return c;
  }
  std::vector<MicrocodeUpdate> fresh;
  for (size_t at = 0; at < file.size();) {
    MicrocodeUpdate u;
    std::string why;
    if (!readUpdate(file, at, u, &why)) {
      c.refusal.code = ContentRefusal::MicrocodeNotAnUpdate;
      c.refusal.offset = at;
      c.refusal.why = why;
      return c;
    }
    if (!u.sumOk) {
      c.refusal.code = ContentRefusal::MicrocodeWrongChecksum;
      naming(c.refusal, u);
      c.refusal.offset = at;
      return c;
    }
    fresh.push_back(u);
    at += totalSizeOf(u);
  }
  const MicrocodeUpdates old = readMicrocodeUpdates(content);
  if (old.updates.empty() && !content.empty()) {
    MicrocodeUpdate u;
    std::string why;
    readUpdate(content, 0, u, &why);
    c.refusal = {ContentRefusal::MicrocodeModuleHoldsNone};
    c.refusal.why = why;
    return c;
  }
  // The module's updates as pieces, each replaced or kept; new ones behind.
  std::vector<ByteView> pieces;
  for (const MicrocodeUpdate& u : old.updates) pieces.push_back(content.sub(u.offset, totalSizeOf(u)));
  std::vector<MicrocodeUpdate> held = old.updates;
  for (const MicrocodeUpdate& u : fresh) {
    const ByteView bytes = file.sub(u.offset, totalSizeOf(u));
    size_t i = 0;
    while (i < held.size() && !(held[i].signature == u.signature && held[i].platformFlags == u.platformFlags)) ++i;
    if (i == held.size()) {
      pieces.push_back(bytes);
      held.push_back(u);
      c.notes.push_back("added " + updateName(u));
      continue;
    }
    if (int32_t(u.revision) < int32_t(held[i].revision) && !force) {
      c.refusal = {ContentRefusal::MicrocodeNewerHeld};
      naming(c.refusal, held[i]);
      c.refusal.fileRevision = u.revision;
      return c;
    }
    c.notes.push_back("replaced " + updateName(held[i]) + " by revision " + hex32(u.revision));
    pieces[i] = bytes;
    held[i] = u;
  }
  for (const ByteView& p : pieces) append(c.content, p);
  append(c.content, content.sub(old.end));
  c.ok = true;
  return c;
}

MicrocodeChange removeMicrocodeUpdates(ByteView content, uint32_t signature, const uint32_t* platformFlags) {
  MicrocodeChange c;
  const MicrocodeUpdates old = readMicrocodeUpdates(content);
  size_t kept = 0;
  for (const MicrocodeUpdate& u : old.updates) {
    if (u.signature == signature && (!platformFlags || u.platformFlags == *platformFlags)) {
      c.notes.push_back("removed " + updateName(u));
      continue;
    }
    append(c.content, content.sub(u.offset, totalSizeOf(u)));
    ++kept;
  }
  if (c.notes.empty() || kept == 0) {
    c.refusal.code = c.notes.empty() ? ContentRefusal::MicrocodeNoneFor : ContentRefusal::MicrocodeNoneLeft;
    c.refusal.cpuid = signature;
    c.refusal.flagsGiven = platformFlags != nullptr;
    c.refusal.platformFlags = platformFlags ? *platformFlags : 0;
    c.content.clear();
    return c;
  }
  append(c.content, content.sub(old.end));
  c.ok = true;
  return c;
}
