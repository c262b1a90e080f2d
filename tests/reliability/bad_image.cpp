// tarvex6-bad-image KIND FILE: writes one damaged image for the reliability
// sweep (scripts/reliability.sh).  Every image starts from the project's own
// image builder (the sample recipe, or the default recipe at another size)
// and has exactly one fault put into it afterwards, so the row shows what
// the program does with that fault alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "lzh/lzh_format.h"
#include "pe_writer.h"
#include "sample_recipe.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The header sum over the header bytes behind the first two, as the module
// writer keeps it, so a fault in a field is not also a sum fault.
void fixHeaderSum(Bytes& b, const ModuleFacts& m) {
  b[m.offset + lzhfmt::kHdrSum] =
      headerSumOf(std::span<const uint8_t>(b.data() + m.offset + lzhfmt::kHdrPrefix, m.headerSize));
}

const ModuleFacts* moduleOfType(const ImageFacts& facts, uint16_t type) {
  for (const ModuleFacts& m : facts.modules)
    if (m.type == type) return &m;
  return nullptr;
}

struct Built {
  Bytes bytes;
  ImageFacts facts;
};

Built sample() {
  Built b;
  b.facts = buildImage(sampleImageSpec(), b.bytes);
  return b;
}

// Start of the compressed data of a module.
size_t dataStart(const ModuleFacts& m) { return m.offset + lzhfmt::kHdrPrefix + m.headerSize; }

constexpr uint16_t kStrings = 0x4029, kItems = 0x40B5, kSystem = 0x5000;

bool make(const std::string& kind, const std::string& arg, const std::string& path, Bytes& out, std::string& why) {
  Built b = sample();
  if (!b.facts.ok) return why = b.facts.error, false;
  Bytes& img = b.bytes;
  auto module = [&](uint16_t type) -> const ModuleFacts& {
    const ModuleFacts* m = moduleOfType(b.facts, type);
    if (!m) {
      std::fprintf(stderr, "tarvex6-bad-image: the sample has no module of type %04X\n", type);
      std::exit(2);
    }
    return *m;
  };

  if (kind == "good") {
  } else if (kind == "truncated") {  // the sample cut to N bytes
    const size_t n = size_t(std::strtoull(arg.c_str(), nullptr, 0));
    if (n < img.size()) img.resize(n);
  } else if (kind == "size") {  // an image of N bytes from the default recipe
    ImageSpec spec;
    spec.fileSize = uint32_t(std::strtoull(arg.c_str(), nullptr, 0));
    b.facts = buildImage(spec, img);
    if (!b.facts.ok) {
      // Sizes the builder cannot lay out (below 128 KB): the sample padded
      // with erased flash or cut.
      b = sample();
      img.resize(spec.fileSize, 0xFF);
    }
  } else if (kind == "method") {  // "-lh5-" of the string module made "-lh9-"
    const ModuleFacts& m = module(kStrings);
    img[m.offset + lzhfmt::kHdrMethodDigit] = '9';
    fixHeaderSum(img, m);
  } else if (kind == "lh-marker") {  // "-lh5-" of the item module made "-xx5-"
    const ModuleFacts& m = module(kItems);
    img[m.offset + lzhfmt::kHdrMethod + 1] = 'x';
    img[m.offset + lzhfmt::kHdrMethod + 2] = 'x';
    fixHeaderSum(img, m);
  } else if (kind == "header-size") {  // header size byte of the item module 0
    img[module(kItems).offset + lzhfmt::kHdrSize] = 0;
  } else if (kind == "name-length") {  // name length past the header
    const ModuleFacts& m = module(kItems);
    img[m.offset + lzhfmt::kHdrNameLength] = 0xF0;
    fixHeaderSum(img, m);
  } else if (kind == "header-sum") {  // header sum of the string module off by one
    img[module(kStrings).offset + lzhfmt::kHdrSum] ^= 0x01;
  } else if (kind == "huffman-system" || kind == "huffman-items" || kind == "huffman-strings") {
    // The code-length tables at the start of the block: 0xFF bytes.
    const uint16_t type = kind == "huffman-system" ? kSystem : kind == "huffman-items" ? kItems : kStrings;
    const size_t at = dataStart(module(type));
    for (size_t i = 2; i < 10; ++i) img[at + i] = 0xFF;
  } else if (kind == "data-crc") {  // one data byte of the item module changed
    const ModuleFacts& m = module(kItems);
    img[dataStart(m) + m.packedSize / 2] ^= 0x5A;
  } else if (kind == "data-crc-carried") {  // one data byte of a carried module (LOGO.BIN) changed
    const ModuleFacts& m = module(0x4002);
    img[dataStart(m) + m.packedSize / 2] ^= 0x5A;
  } else if (kind == "packed-past-end") {  // item module's compressed size past the image end
    const ModuleFacts& m = module(kItems);
    put32(img, m.offset + lzhfmt::kHdrPacked, uint32_t(img.size()));
    fixHeaderSum(img, m);
  } else if (kind == "packed-huge") {
    const ModuleFacts& m = module(kStrings);
    put32(img, m.offset + lzhfmt::kHdrPacked, 0xFFFFFFF0u);
    fixHeaderSum(img, m);
  } else if (kind == "original-huge") {  // item module claims 4 GB uncompressed
    const ModuleFacts& m = module(kItems);
    put32(img, m.offset + lzhfmt::kHdrOriginal, 0xFFFFFFF0u);
    fixHeaderSum(img, m);
  } else if (kind == "system-past-end") {  // system module's compressed size past the image end
    const ModuleFacts& m = module(kSystem);
    put32(img, m.offset + lzhfmt::kHdrPacked, uint32_t(img.size()));
    fixHeaderSum(img, m);
  } else if (kind == "no-chain-end") {
    // No erased flash behind the last module: zero bytes up to the boot area.
    const ModuleFacts& last = b.facts.modules.back();
    const size_t end = img.size() - 0x20000;
    for (size_t i = last.offset + last.length; i < end; ++i) img[i] = 0x00;
  } else if (kind == "chain-into-boot") {
    // The last module's compressed size reaches into the boot block.
    const ModuleFacts& last = b.facts.modules.back();
    put32(img, last.offset + lzhfmt::kHdrPacked, uint32_t(b.facts.bootBlockOffset + 0x100 - dataStart(last)));
    fixHeaderSum(img, last);
  } else if (kind == "chain-into-boot-extension") {
    // The last module's compressed size reaches into the boot extension.
    const ModuleFacts& last = b.facts.modules.back();
    if (b.facts.bootExtensionOffset < 0) return why = "the sample has no boot extension", false;
    put32(img, last.offset + lzhfmt::kHdrPacked, uint32_t(b.facts.bootExtensionOffset + 0x100 - dataStart(last)));
    fixHeaderSum(img, last);
  } else if (kind.rfind("pe-", 0) == 0) {
    // A PE module whose headers are broken, made by the builder from a PE
    // file damaged before it is packed.
    PeFile pe = writePeFile(PeFileSpec{});
    Bytes& f = pe.bytes;
    const uint32_t lfanew = uint32_t(f[0x3C]) | uint32_t(f[0x3D]) << 8;
    if (kind == "pe-lfanew") put32(f, 0x3C, 0xFFFFFF00u);            // PE header past the file
    else if (kind == "pe-signature") f[lfanew] = 'X';                // "PE\0\0" gone
    else if (kind == "pe-sections") f[lfanew + 6] = 0xFF, f[lfanew + 7] = 0xFF;  // 65535 sections
    else if (kind == "pe-reloc") put32(f, pe.relocSectionOffset + 4, 0x7FFFFFF0u);  // a block past its section else return why = "unknown kind " + kind, false;
    const std::string pePath = path + ".pe";
    if (!writeFileBytes(pePath, f)) return why = "cannot write " + pePath, false;
    ImageSpec spec = sampleImageSpec();
    spec.peFiles[0] = pePath;
    b.facts = buildImage(spec, img);
    std::remove(pePath.c_str());
    if (!b.facts.ok) return why = b.facts.error, false;
  } else {
    return why = "unknown kind " + kind, false;
  }
  out = std::move(img);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarvex6-bad-image KIND[:ARG] FILE\n");
    return 2;
  }
  std::string kind = argv[1], arg;
  if (const size_t colon = kind.find(':'); colon != std::string::npos) arg = kind.substr(colon + 1), kind.resize(colon);
  Bytes image;
  std::string why;
  if (!make(kind, arg, argv[2], image, why)) {
    std::fprintf(stderr, "tarvex6-bad-image: %s\n", why.c_str());
    return 2;
  }
  if (!writeFileBytes(argv[2], image)) {
    std::fprintf(stderr, "tarvex6-bad-image: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
