// The logo contents in both forms: read by their structure, drawn as the
// BIOS shows them, and taken back from a picture byte for byte; and
// tarvex6-modules logo export / import on builder images, with pypng as
// the independent PNG reader and writer and lhasa unpacking what was saved.
#include "image/contents/logo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/layout.h"
#include "image/load.h"
#include "image/setup_model.h"
#include "image_builder.h"
#include "oracles.h"
#include "save_check.h"
#include "test_support.h"

namespace fs = std::filesystem;
using savecheck::sameBytes;

namespace {

// One row per logo sample, shared by the contents tests and the command tests. The expected form,
// size and byte count stand beside the spec, so a new sample is checked by every loop over the
// table.
struct FormCase {
  const char* name;
  uint16_t type;
  LogoSpec logo;
  LogoForm form;
  uint32_t width, height;  // pixels
  // The exact content size, including the bytes after the cells that a cell logo may carry.
  size_t bytes;
};
// The order matters: a later test takes contents[0] as the cell logo and contents[1] as the small
// bitmap. The bitmap sizes are 8 header bytes, half a byte per pixel, a 4-byte marker and 48
// palette bytes: 136 * 84 / 2 + 60 = 5772 and 640 * 480 / 2 + 60 = 153660.
const FormCase kForms[] = {
    {"CELLLOGO.BIN", 0x4002, cellLogo(), LogoForm::Cells, 136, 84, 1602},
    {"SMALLBMP.BIN", 0x4002, smallBitmapLogo(), LogoForm::Bitmap, 136, 84, 5772},
    {"FULLSCR.BIN", 0x4000, fullScreenLogo(), LogoForm::Bitmap, 640, 480, 153660},
};

// Goes through the code under test: logoPicture gives palette indexes and toPicture turns them
// into colours. Comparing with pixelByHand is what makes a result independent of that code.
Picture shown(const std::vector<uint8_t>& content) { return toPicture(logoPicture(ByteView(content))); }

// The colour of pixel (x, y) worked out from the bytes by the forms' rules,
// written out here on its own.
Rgb pixelByHand(const std::vector<uint8_t>& c, LogoForm form, uint32_t x, uint32_t y) {
  static const Rgb vga[16] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                              {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                              {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                              {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
  if (form == LogoForm::Cells) {
    // Cells are 8 pixels wide and 14 high and are numbered row by row. In a logo 17 cells wide,
    // pixel (17, 15) falls in cell 1 * 17 + 2 = 19.
    const size_t w = c[0], h = c[1], cell = (y / 14) * w + x / 8;
    // All w * h attribute bytes come first, then 14 bytes per cell, one for each pixel row. With
    // 102 cells the pixel rows of cell 19 start at 104 + 19 * 14 = 370.
    const uint8_t attribute = c[2 + cell], row = c[2 + w * h + cell * 14 + y % 14];
    // Bit 7 is the leftmost pixel. A set bit takes the foreground in the low four bits of the
    // attribute, a clear bit the background in the high four.
    return vga[(row >> (7 - x % 8) & 1) ? attribute & 15 : attribute >> 4];
  }
  // Width and height are 16-bit numbers, low byte first, behind the four signature bytes.
  const size_t w = size_t(c[4] | c[5] << 8), h = size_t(c[6] | c[7] << 8);
  unsigned index = 0;
  // Each pixel row is stored as four plane rows of w / 8 bytes, one after the other, so a whole
  // row takes w / 2 bytes. Plane 0 gives the lowest bit of the index and plane 3 the highest.
  for (unsigned plane = 0; plane < 4; ++plane)
    index |= unsigned(c[8 + y * w / 2 + plane * w / 8 + x / 8] >> (7 - x % 8) & 1) << plane;
  // The palette follows the pixels and the 4-byte "RGB " marker, three bytes per entry in the
  // order red, green, blue.
  const size_t entry = 8 + w * h / 2 + 4 + 3 * index;
  // Six-bit levels 0 to 63 are spread over 0 to 255 and rounded to the nearest: 59 gives 238.8 and
  // so 239.
  auto scale = [](uint8_t v) { return uint8_t(v * 255 / 63.0 + 0.5); };
  return {scale(c[entry]), scale(c[entry + 1]), scale(c[entry + 2])};
}

// The cell logo's picture with the cell in column 3, row 2 black but for
// a white and a red pixel.
Picture withThreeColoursInCell(Picture p) {
  const auto& vga = kVgaTextColours;
  for (uint32_t y = 14; y < 28; ++y)
    for (uint32_t x = 16; x < 24; ++x) p.pixels[y * p.width + x] = vga[0];
  // Both pixels, (18, 15) and (17, 16), must stay inside the blackened cell, which covers x 16 to
  // 23 and y 14 to 27. Counted from 0 that is column 2, row 1.
  p.pixels[15 * p.width + 18] = vga[15];
  p.pixels[16 * p.width + 17] = vga[4];
  return p;
}

}  // namespace

TEST(LogoContents, FormsAreToldByTheirStructure) {
  for (const FormCase& f : kForms) {
    SCOPED_TRACE(f.name);
    std::vector<uint8_t> c = logoModuleContent(f.logo);
    ASSERT_EQ(c.size(), f.bytes);
    const LogoShape s = logoShape(ByteView(c));
    EXPECT_EQ(s.form, f.form);
    EXPECT_EQ(s.width, f.width);
    EXPECT_EQ(s.height, f.height);
    // The cell form tolerates extra bytes at the end: 17 x 6 cells need 2 + 102 + 102 * 14 = 1532
    // bytes, which leaves 70 of the 1602. A bitmap must fill its content exactly.
    EXPECT_EQ(s.trailing, f.form == LogoForm::Cells ? 70u : 0u);
    const std::vector<std::string> lines = describeLogo(ByteView(c));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find(std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(f.form == LogoForm::Cells ? "cell logo, 17 x 6 cells" : "bitmap logo"), std::string::npos);
    EXPECT_NE(lines[1].find(" 16 shown"), std::string::npos) << lines[1];
    if (f.form == LogoForm::Bitmap) {
      // Another signature is the same bitmap; the signature is not looked at.
      c[0] = 'x', c[3] = 0;
      EXPECT_EQ(logoShape(ByteView(c)).form, LogoForm::Bitmap);
    }
  }
  // Neither form: every field is checked against the content's size.
  const std::vector<uint8_t> bitmap = logoModuleContent(smallBitmapLogo());
  // One byte less and one byte more than the 5772 that the header's width and height call for; a
  // bitmap allows neither.
  std::vector<uint8_t> shorter(bitmap.begin(), bitmap.end() - 1), longer = bitmap, unmarked = bitmap, odd = bitmap;
  longer.push_back(0);
  unmarked[8 + 136 * 84 / 2] = 'X';  // "RGB " gone
  odd[4] = 137;                      // a width that is no multiple of 8
  std::vector<uint8_t> cells = logoModuleContent(cellLogo());
  // 15 bytes per cell, one attribute and 14 pixel rows, behind the two size bytes make 1532. The
  // cut leaves 1531, so the last pixel row of the last cell is missing.
  std::vector<uint8_t> cutCells(cells.begin(), cells.begin() + 2 + 15 * 102 - 1), noCells = cells;
  // The second byte is the height in cells; a logo of no rows does not count as one.
  noCells[1] = 0;
  // {17} is a vector of one byte, a width in cells with no height behind it, not a vector of 17
  // elements.
  const std::vector<uint8_t> neither[] = {{}, {17}, shorter, longer, unmarked, odd, cutCells, noCells};
  for (const std::vector<uint8_t>& c : neither) {
    SCOPED_TRACE(c.size());
    EXPECT_EQ(logoShape(ByteView(c)).form, LogoForm::None);
    EXPECT_TRUE(logoPicture(ByteView(c)).indexes.empty());
    // The empty picture has the wrong size as well, so this also pins the order of the checks: the
    // content's form is judged before the picture.
    EXPECT_EQ(importLogo(ByteView(c), Picture{}).refusal, LogoRefusal::NotALogo);
    EXPECT_EQ(describeLogo(ByteView(c)), std::vector<std::string>{"no logo of either form (bitmap or cells) in " +
                                                                  std::to_string(c.size()) + " bytes"});
  }
}

// A bitmap of 8 x 2 pixels made by hand: the planes, the bit order and the
// palette's scale.
TEST(LogoContents, BitmapPlanesAndPaletteAsTheBiosShowsThem) {
  // At 8 pixels wide each plane row is a single byte. In row 1 planes 1 and 2 both have bit 6 set,
  // which gives pixel 1 the index 2 + 4 = 6.
  std::vector<uint8_t> c{'A', 'B', 'C', 'D', 8, 0, 2, 0,
                         0x80, 0x00, 0x00, 0x01,   // row 0: pixel 0 index 1, pixel 7 index 8
                         0x00, 0x40, 0x40, 0x00};  // row 1: pixel 1 index 6
  c.insert(c.end(), {'R', 'G', 'B', ' '});
  // Red and green differ in every entry and only entry 1 has blue, so a swapped channel or a wrong
  // index shows in the colours. The green stays in range: 63 - 15 * 4 = 3.
  for (int i = 0; i < 16; ++i) c.insert(c.end(), {uint8_t(i), uint8_t(63 - i * 4), uint8_t(i == 1 ? 63 : 0)});
  // Header, two rows of four plane bytes, and the marker with 16 entries of three bytes.
  ASSERT_EQ(c.size(), 8u + 8 + 52);
  const Picture p = shown(c);
  ASSERT_EQ(p.width, 8u);
  ASSERT_EQ(p.height, 2u);
  EXPECT_EQ(p.at(0, 0), (Rgb{4, 239, 255}));   // entry 1: 1, 59, 63
  EXPECT_EQ(p.at(7, 0), (Rgb{32, 125, 0}));    // entry 8: 8, 31, 0
  EXPECT_EQ(p.at(1, 1), (Rgb{24, 158, 0}));    // entry 6: 6, 39, 0
  EXPECT_EQ(p.at(3, 1), (Rgb{0, 255, 0}));     // entry 0
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(p.at(x, y), pixelByHand(c, LogoForm::Bitmap, x, y)) << x << "," << y;
  // Import can give back the original palette bytes only if each six-bit level survives the way to
  // eight bits and back.
  for (unsigned v = 0; v < 64; ++v) EXPECT_EQ(sixBitLevel(paletteLevel(uint8_t(v))), v);
}

// The picture a logo shows is taken back as exactly its bytes, also where a
// picture cannot tell bytes apart (two palette entries of one colour, a cell
// whose foreground and background are one colour, the bytes behind the
// cells).  A changed picture changes only what it changes.
TEST(LogoContents, ShownPictureComesBackAsTheSameBytesAndChangesStayLocal) {
  std::vector<std::vector<uint8_t>> contents;
  for (const FormCase& f : kForms) contents.push_back(logoModuleContent(f.logo, 5));
  std::vector<uint8_t> twins = logoModuleContent(smallBitmapLogo(), 9);
  // The palette is the last 48 bytes. Pixels of index 2 and index 7 now look alike, so their
  // colour no longer tells which index was stored.
  std::copy_n(twins.end() - 48 + 3 * 2, 3, twins.end() - 48 + 3 * 7);  // entry 7 = entry 2
  contents.push_back(twins);
  std::vector<uint8_t> plainCells = logoModuleContent(cellLogo(), 3);
  // 0x44 has colour 4 as foreground and as background, so whatever bits the cell's pixel rows
  // hold, the picture shows a plain square.
  for (size_t cell = 0; cell < 102; cell += 5) plainCells[2 + cell] = 0x44;  // one colour
  contents.push_back(plainCells);
  for (const std::vector<uint8_t>& c : contents) {
    SCOPED_TRACE(c.size());
    // The old content goes in along with the picture. What the picture cannot show, such as the
    // twin indexes or the trailing bytes, can only be kept from there.
    const LogoImport back = importLogo(ByteView(c), shown(c));
    ASSERT_EQ(back.refusal, LogoRefusal::None);
    EXPECT_TRUE(sameBytes(back.content, c));
  }

  // A bitmap: the pixels of entry 5 in a new colour.  The entry takes it;
  // every other byte stays.
  const std::vector<uint8_t>& bitmap = contents[1];
  // The indexes are needed to find the pixels of entry 5, since a colour alone need not name a
  // single entry.
  const IndexedPicture indexed = logoPicture(ByteView(bitmap));
  Picture changed = toPicture(indexed);
  // Made from six-bit levels so that the colour can be stored without loss: the palette bytes
  // become 1, 2, 3 and show as exactly this colour again.
  const Rgb fresh{paletteLevel(1), paletteLevel(2), paletteLevel(3)};
  for (size_t p = 0; p < changed.pixels.size(); ++p)
    if (indexed.indexes[p] == 5) changed.pixels[p] = fresh;
  LogoImport made = importLogo(ByteView(bitmap), changed);
  ASSERT_EQ(made.refusal, LogoRefusal::None);
  EXPECT_EQ(shown(made.content).pixels, changed.pixels);
  std::vector<uint8_t> expected = bitmap;
  // 48 palette bytes from the end, then five entries of three bytes each.
  const size_t entry5 = bitmap.size() - 48 + 15;
  expected[entry5] = 1, expected[entry5 + 1] = 2, expected[entry5 + 2] = 3;
  EXPECT_TRUE(sameBytes(made.content, expected));

  // Cells: one cell in two other VGA colours, another in one colour; the
  // cells around and the bytes behind them stay.
  const std::vector<uint8_t>& cells = contents[0];
  Picture painted = shown(cells);
  const auto& vga = kVgaTextColours;
  // Cell 19 gets a checkerboard, so both of its colours occur in every pixel row.
  for (uint32_t y = 14; y < 28; ++y)
    for (uint32_t x = 16; x < 24; ++x) painted.pixels[y * 136 + x] = (x + y) % 2 ? vga[9] : vga[14];
  // The last cell, column 16 and row 5 counted from 0, so number 5 * 17 + 16 = 101. A wrong bound
  // at the end of the cells would show here.
  for (uint32_t y = 70; y < 84; ++y)
    for (uint32_t x = 128; x < 136; ++x) painted.pixels[y * 136 + x] = vga[3];
  made = importLogo(ByteView(cells), painted);
  ASSERT_EQ(made.refusal, LogoRefusal::None);
  EXPECT_EQ(shown(made.content).pixels, painted.pixels);
  size_t differing = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    // A cell owns two places: its attribute at 2 + cell and its 14 pixel rows from 104 + cell *
    // 14. The last range is open here; the check below closes it at 1532, where the trailing bytes
    // begin.
    const bool inCell = i == 2 + 19 || i == 2 + 101 || (i >= 104 + 19 * 14 && i < 104 + 20 * 14) || i >= 104 + 101 * 14;
    if (made.content[i] != cells[i]) {
      ++differing;
      EXPECT_TRUE(inCell && i < 104 + 102 * 14) << "byte " << i;
    }
  }
  // Without this the loop would also pass if the import had ignored the painted cells.
  EXPECT_GT(differing, 0u);
}

TEST(LogoContents, PicturesThatDoNotFitAreRefusedWithWhatIsWrong) {
  const std::vector<uint8_t> bitmap = logoModuleContent(smallBitmapLogo());
  const std::vector<uint8_t> cells = logoModuleContent(cellLogo());
  Picture seventeen = shown(bitmap);
  // The logo already shows all 16 of its entries, and 1, 2, 3 is no scaled six-bit level, so this
  // one pixel is the 17th colour.
  seventeen.pixels[500] = Rgb{1, 2, 3};
  const Picture threeInACell = withThreeColoursInCell(shown(cells));
  Picture notVga = shown(cells);
  // The bottom right pixel, which must be reported as cell 16, 5.
  notVga.pixels[83 * 136 + 135] = Rgb{1, 2, 3};
  Picture narrow = shown(bitmap);
  // Only the stated width changes; the pixels remain those of 136 columns.
  narrow.width = 128;
  struct Case {
    const char* what;
    // A reference to one of the two contents above, which outlive the table.
    const std::vector<uint8_t>& content;
    Picture picture;
    LogoRefusal refusal;
    // 0 means that the count is not checked for this row.
    size_t colours;
    // Counted from 0, while the command's messages count columns and rows from 1. Refusals that
    // concern no single cell must leave both at 0.
    uint32_t cellX, cellY;
  } cases[] = {
      {"17 colours", bitmap, seventeen, LogoRefusal::TooManyColours, 17, 0, 0},
      {"three in a cell", cells, threeInACell, LogoRefusal::CellColours, 3, 2, 1},
      {"not a VGA colour", cells, notVga, LogoRefusal::NotVgaColour, 0, 16, 5},
      {"wrong size", bitmap, narrow, LogoRefusal::WrongSize, 0, 0, 0},
      {"wrong size, cells", cells, Picture{136, 85, std::vector<Rgb>(136 * 85)}, LogoRefusal::WrongSize, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LogoImport r = importLogo(ByteView(c.content), c.picture);
    EXPECT_EQ(r.refusal, c.refusal);
    if (c.colours) {
      EXPECT_EQ(r.colours, c.colours);
    }
    EXPECT_EQ(r.cellX, c.cellX);
    EXPECT_EQ(r.cellY, c.cellY);
    // A refusal hands out no bytes at all, so a caller cannot save a half-made logo.
    EXPECT_TRUE(r.content.empty());
  }
}

// ---- tarvex6-modules logo ------------------------------------------------------

namespace {

// The arguments reach the shell as they are, so callers must quote paths themselves. Error output
// is merged into the normal output, which lets the tests search one string for messages.
CommandResult modules(const std::string& arguments) {
  return runCommand(shellQuote(builtProgram("tarvex6-modules")) + " " + arguments + " 2>&1");
}

// A 1 MB image holding the three logos behind the microcode module.
ImageSpec logoImageSpec() {
  ImageSpec recipe = imageSpecForSize(0x100000);
  // EXTBIOS.BIN is there as a module that holds no logo; the refusal test aims at it.
  recipe.extraModules = {{0x4001, 0, "EXTBIOS.BIN", {}}};
  for (const FormCase& f : kForms) recipe.extraModules.push_back(logoModule(f.type, f.name, f.logo));
  return recipe;
}

// The content of the module named `name` in the image file, unpacked by lhasa.
std::vector<uint8_t> lhasaModule(const std::string& imagePath, const std::string& name, const std::string& dir) {
  const std::vector<uint8_t> image = readFileBytes(imagePath);
  const WalkedChain walked = walkImage(ByteView(image), layout::sizeClassOf(uint32_t(image.size())));
  for (const ChainModule& m : walked.modules) {
    if (m.name != name) continue;
    std::vector<uint8_t> content;
    if (lhasaUnpack(image, m.offset, dir, content)) return content;
  }
  return {};
}

}  // namespace

TEST(LogoCommand, ExportedPictureIsReadByPypngAndImportedBackByteForByte) {
  NEED_TOOL(Tool::PyPng);
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ASSERT_TRUE(writeImageFile(dir.file("LOGOS.BIN"), logoImageSpec()));
  const std::string image = shellQuote(dir.file("LOGOS.BIN"));
  const std::vector<uint8_t> original = readFileBytes(dir.file("LOGOS.BIN"));
  for (const FormCase& f : kForms) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> content = logoModuleContent(f.logo);
    const std::string png = dir.file(std::string(f.name) + ".png");
    const CommandResult exported = modules("logo export " + image + " " + f.name + " " + shellQuote(png));
    ASSERT_EQ(exported.status, 0) << exported.output;
    size_t paletteEntries = 0;
    const std::optional<Picture> read = pypngRead(png, scratch.path(), &paletteEntries);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, f.width);
    EXPECT_EQ(read->height, f.height);
    // The exported PNG must carry a palette of the logo's 16 entries rather than truecolour
    // pixels.
    EXPECT_EQ(paletteEntries, 16u);
    // Two top corners, a point inside a cell away from the edges and one in the bottom row. These
    // are checked against the hand-made rules; the full comparison after them relies on the logo
    // code itself.
    const std::initializer_list<std::pair<uint32_t, uint32_t>> some = {
        {0, 0}, {f.width - 1, 0}, {17, 15}, {f.width / 2, f.height - 1}};
    for (const auto& [x, y] : some)
      EXPECT_EQ(read->at(x, y), pixelByHand(content, f.form, x, y)) << x << "," << y;
    EXPECT_EQ(read->pixels, shown(content).pixels);

    // The picture back, as exported and as pypng writes it (truecolour).
    const std::string again = dir.file("TRUE.png");
    ASSERT_TRUE(pypngWrite(*read, again, scratch.path()));
    // The palette PNG and the truecolour one must both lead to the original bytes, so import
    // cannot depend on the PNG's own index order.
    for (const std::string& in : {png, again}) {
      const CommandResult imported =
          modules("logo import " + image + " " + f.name + " " + shellQuote(in) + " -o " + shellQuote(dir.file("OUT.BIN")));
      ASSERT_EQ(imported.status, 0) << imported.output;
      EXPECT_TRUE(sameBytes(lhasaModule(dir.file("OUT.BIN"), f.name, scratch.path()), content));
      // With -o the source image must stay untouched, which also gives each round of the loop the
      // same starting point.
      EXPECT_TRUE(sameBytes(readFileBytes(dir.file("LOGOS.BIN")), original));
    }
  }
  // In place: BACKUP.BIN holds the image as it was, the new logo loads.
  Picture painted = shown(logoModuleContent(smallBitmapLogo()));
  // The top 20 rows take the colour of the first pixel in the last row. It is already in the
  // palette, so the picture stays within 16 colours and needs no quantising.
  for (size_t p = 0; p < 136 * 20; ++p) painted.pixels[p] = painted.pixels[136 * 83];
  ASSERT_TRUE(pypngWrite(painted, dir.file("PAINTED.png"), scratch.path()));
  // No -o here, so the command writes over LOGOS.BIN itself. This has to come after the loop,
  // which needs the original image.
  const CommandResult inPlace = modules("logo import " + image + " SMALLBMP.BIN " + shellQuote(dir.file("PAINTED.png")));
  ASSERT_EQ(inPlace.status, 0) << inPlace.output;
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), original));
  const std::vector<uint8_t> saved = lhasaModule(dir.file("LOGOS.BIN"), "SMALLBMP.BIN", scratch.path());
  EXPECT_EQ(logoShape(ByteView(saved)).form, LogoForm::Bitmap);
  EXPECT_EQ(shown(saved).pixels, painted.pixels);
  // Replacing one module must leave the logo next to it as it was.
  EXPECT_TRUE(sameBytes(lhasaModule(dir.file("LOGOS.BIN"), "CELLLOGO.BIN", scratch.path()),
                        logoModuleContent(cellLogo())));
}

TEST(LogoCommand, RefusalsNameWhatIsWrongAndChangeNothing) {
  NEED_TOOL(Tool::PyPng);
  TempDir dir, scratch;
  ASSERT_TRUE(writeImageFile(dir.file("LOGOS.BIN"), logoImageSpec()));
  const std::string image = shellQuote(dir.file("LOGOS.BIN"));
  const std::vector<uint8_t> original = readFileBytes(dir.file("LOGOS.BIN"));
  const std::vector<uint8_t> bitmap = logoModuleContent(smallBitmapLogo());
  Picture seventeen = shown(bitmap);
  seventeen.pixels[500] = Rgb{1, 2, 3};
  ASSERT_TRUE(pypngWrite(seventeen, dir.file("SEVENTEEN.png"), scratch.path()));
  ASSERT_TRUE(pypngWrite(withThreeColoursInCell(shown(logoModuleContent(cellLogo()))), dir.file("THREE.png"), scratch.path()));
  ASSERT_TRUE(pypngWrite(Picture{100, 50, std::vector<Rgb>(5000)}, dir.file("SMALL.png"), scratch.path()));
  writeFileBytes(dir.file("NOPNG.png"), std::vector<uint8_t>(100, 'x'));
  ASSERT_TRUE(pypngWrite(shown(bitmap), dir.file("CLEAR.png"), scratch.path(), true));
  // The leading space is part of the string, so it can be added straight after a module name.
  const std::string in = " " + shellQuote(dir.file("SEVENTEEN.png"));
  // Each row is one command line, its exit status and a piece of text the output must contain. The
  // first two rows run the same command to check two parts of one message.
  struct Case {
    std::string arguments;
    // 1 is for a picture, module or file that cannot be used, 2 for a command line that is wrong
    // in itself.
    int status;
    const char* says;
  } cases[] = {
      {"logo import " + image + " SMALLBMP.BIN" + in, 1, "SEVENTEEN.png shows 17 colours; a bitmap logo holds 16"},
      {"logo import " + image + " SMALLBMP.BIN" + in, 1, " -colors 16 OUT.png, or give --quantise)"},
      {"logo import " + image + " CELLLOGO.BIN " + shellQuote(dir.file("THREE.png")), 1,
       "THREE.png has 3 colours in the cell in column 3, row 2 (pixels 16,14 to 23,27)"},
      {"logo import " + image + " FULLSCR.BIN " + shellQuote(dir.file("SMALL.png")), 1,
       "SMALL.png is 100 x 50 pixels; the logo of module FULLSCR.BIN (type 4000) at 0x"},
      {"logo import " + image + " CELLLOGO.BIN " + shellQuote(dir.file("SMALL.png")), 1, "is 136 x 84 and keeps its size"},
      {"logo import " + image + " SMALLBMP.BIN " + shellQuote(dir.file("NOPNG.png")), 1, "not a PNG file"},
      {"logo import " + image + " SMALLBMP.BIN " + shellQuote(dir.file("CLEAR.png")), 1,
       "CLEAR.png: the pixel at 0, 0 is not fully opaque"},
      {"logo import " + image + " EXTBIOS.BIN" + in, 1, "holds no logo of either form"},
      {"logo export " + image + " EXTBIOS.BIN " + shellQuote(dir.file("X.png")), 1, "holds no logo of either form"},
      {"logo import " + image + " SMALLBMP.BIN " + shellQuote(dir.file("NONE.png")), 1, "NONE.png: No such file"},
      {"logo export " + image + " SMALLBMP.BIN " + image, 1, "the image itself"},
      {"logo export " + image + " SMALLBMP.BIN x.png --quantise", 2, "--quantise goes with logo import"},
      {"logo export " + image + " SMALLBMP.BIN x.png -o y", 2, "do not go with"},
      {"logo import " + image + " SMALLBMP.BIN" + in + " --load 4002:0", 2, "takes no --load"},
      {"logo frobnicate " + image + " SMALLBMP.BIN x.png", 2, "logo takes export or import"},
      {"logo export " + image + " SMALLBMP.BIN", 2, "wrong number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = modules(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // Only an import that got as far as its input has to say that the image was not changed;
    // exports and wrong command lines are not held to it.
    if (c.status == 1 && c.arguments.find("import") != std::string::npos) {
      EXPECT_NE(r.output.find("; the image was not changed."), std::string::npos) << r.output;
    }
    // Checked after every row because they all share one image. It also covers the export whose
    // target is the image itself.
    EXPECT_TRUE(sameBytes(readFileBytes(dir.file("LOGOS.BIN")), original));
    // A refused import must stop before the backup is made, and a refused export before its PNG is
    // created.
    EXPECT_FALSE(fs::exists(dir.file("BACKUP.BIN")));
    EXPECT_FALSE(fs::exists(dir.file("X.png")));
  }
}

TEST(LogoCommand, QuantiseTakesAPictureOfMoreColours) {
  NEED_TOOL(Tool::PyPng);
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ASSERT_TRUE(writeImageFile(dir.file("LOGOS.BIN"), logoImageSpec()));
  // A gradient of 136 colours.
  Picture gradient{136, 84, {}};
  // Red climbs from 0 to 255 over the columns and green by 3 per row up to 249, so no two pixels
  // share a colour and the picture is far beyond 16.
  for (uint32_t y = 0; y < 84; ++y)
    for (uint32_t x = 0; x < 136; ++x) gradient.pixels.push_back(Rgb{uint8_t(x * 255 / 135), uint8_t(y * 3), 128});
  ASSERT_TRUE(pypngWrite(gradient, dir.file("GRADIENT.png"), scratch.path()));
  const CommandResult r = modules("logo import " + shellQuote(dir.file("LOGOS.BIN")) + " SMALLBMP.BIN " +
                                  shellQuote(dir.file("GRADIENT.png")) + " --quantise -o " +
                                  shellQuote(dir.file("OUT.BIN")));
  // Looked at before the exit status, since a build without the library cannot carry out the
  // command. That skips the test, or fails it where the tools are required.
  if (r.output.find("this build has no libimagequant") != std::string::npos) {
    if (toolsRequired()) GTEST_FAIL() << "built without libimagequant (libimagequant-dev)";
    GTEST_SKIP() << "built without libimagequant (libimagequant-dev)";
  }
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> saved = lhasaModule(dir.file("OUT.BIN"), "SMALLBMP.BIN", scratch.path());
  // Must stop the test on failure, because the next check reads the first 8 bytes.
  ASSERT_EQ(saved.size(), 5772u);
  // Signature, width and height come from the old logo; quantising may change only pixels and
  // palette.
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 8, logoModuleContent(smallBitmapLogo()).begin()));
  const Picture p = shown(saved);
  // Dark on the left, light on the right, as the gradient.
  EXPECT_LT(p.at(0, 40).r, 64);
  // The source has red 0 at the left edge and 255 at the right. The limits are loose because the
  // 16 colours are the quantiser's choice.
  EXPECT_GT(p.at(135, 40).r, 192);
}
