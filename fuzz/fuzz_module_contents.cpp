// Module contents of any bytes through their readers and changes: every
// offset, length and size they read must stay inside the content, and a
// change that is refused gives no content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/contents/acpi.h"
#include "image/contents/microcode.h"
#include "image/contents/option_rom.h"
#include "image/module_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte splits the rest into the module's content and a file.
  const size_t split = size_t(data[0]) * (size - 1) / 255;
  const ByteView content(data + 1, split), file(data + 1 + split, size - 1 - split);
  for (uint16_t type : {moduletype::kMicrocode, moduletype::kAcpi, moduletype::kOptionRom, moduletype::kSystem})
    describeModuleContent(type, content, "/nonexistent/pci.ids");

  const MicrocodeChange added = addMicrocodeUpdates(content, file, data[0] & 1);
  if (!added.ok && !added.content.empty()) __builtin_trap();
  if (added.ok && readMicrocodeUpdates(ByteView(added.content)).updates.empty()) __builtin_trap();
  const MicrocodeUpdates held = readMicrocodeUpdates(content);
  if (!held.updates.empty()) {
    const MicrocodeChange removed = removeMicrocodeUpdates(content, held.updates[0].signature, nullptr);
    if (removed.ok && removed.content.size() >= content.size()) __builtin_trap();
  }

  const AcpiTables tables = readAcpiTables(content);
  if (!tables.tables.empty()) {
    // A signature held twice names its first table.
    const std::string& signature = tables.tables.back().signature;
    const AcpiTable& named = tables.tables[size_t(findAcpiTable(tables, signature))];
    const AcpiChange replaced = replaceAcpiTable(content, signature, file);
    if (!replaced.ok && !replaced.content.empty()) __builtin_trap();
    if (replaced.ok && replaced.content.size() != content.size() - named.length + file.size()) __builtin_trap();
  }
  optionRomReplaceProblem(content, file, data[0] & 2, "/nonexistent/pci.ids");
  return 0;
}
