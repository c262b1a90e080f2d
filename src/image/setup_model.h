// The setup structure of a loaded image: the item records, main-menu records
// and groups read from the image buffers, the entry table built from them
// after every load, and the tree grid the tree screen shows.  Every change is
// made in place in the image state's buffers (system segment, item store, string
// store); the model itself is rebuilt at each load and never stored.
#pragma once

#include <array>
#include <vector>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <optional>
#include <span>

#include "base/byte_view.h"
#include "base/spinner.h"
#include "image/image_state.h"

inline constexpr int kSetupSlots = 360;     // slot 0 unused, 359 entries, the slot being filled
inline constexpr int kTreeColumns = 7;      // tree depths 0..6
inline constexpr int kTreeRows = 360;
inline constexpr int kMaxNameLength = 80;
// The length an item without a name is given ("XXXXX" in the member lists).
inline constexpr int kEmptyNameLength = 5;

// Field offsets of the 25-byte item record at offset R.  The name and
// value-name words are read from the system segment (or, for a
// multi-language item, from the item store as string ids); every other field
// is read from the item store.
struct SetupItemRecord {
  static constexpr uint16_t kFlags = 0;
  static constexpr uint16_t kName = 2;
  static constexpr uint16_t kBiosDefaultMask = 6;
  static constexpr uint16_t kLevel = 8;
  static constexpr uint16_t kSetupDefaultMask = 9;
  static constexpr uint16_t kValueNames = 11;
  static constexpr uint16_t kMinimum = 13;
  static constexpr uint16_t kMaximum = 15;
  static constexpr uint16_t kGroupWord = 17;
  static constexpr uint16_t kBiosDefault = 19;
  static constexpr uint16_t kSetupDefault = 21;
  static constexpr uint16_t kSize = 25;
};

// Item flag bits.
inline constexpr uint16_t kItemShowOnly = 0x0004;
inline constexpr uint16_t kItemDisabled = 0x0008;
inline constexpr uint16_t kItemGap = 0x0010;
inline constexpr uint16_t kItemValueFixed = 0x0040;
inline constexpr uint16_t kItemNumeric = 0x0200;

// Main-menu record: byte 0 the group the line opens, bytes 1-2 its text.
inline constexpr uint16_t kMainMenuRecordSize = 3;
inline constexpr uint8_t kMainMenuParentGroup = 0xFE;

// Setup page directory entries (6 bytes) and string-table entries (4 bytes).
inline constexpr uint16_t kPageEntrySize = 6;
inline constexpr uint16_t kPageTableEnd = 0xFFFF;
inline constexpr uint16_t kStringListOffset = 12;  // from the terminating page entry
inline constexpr uint16_t kStringListEntrySize = 4;
inline constexpr uint8_t kTextReference = 0x15;  // main-menu text: id in the next word
inline constexpr uint32_t kStringPageTable = 18;  // string store: page table offsets

// The 16-bit group word of an item, narrow (5/6/5 bits) or wide (6/4/6).
struct GroupWord {
  uint16_t word = 0;
  bool wide = false;

  uint8_t parentGroup() const { return wide ? word & 0x3F : word & 0x1F; }
  uint8_t order() const { return wide ? (word >> 6) & 0x0F : (word >> 5) & 0x3F; }
  uint8_t ownedGroup() const { return wide ? word >> 10 : word >> 11; }
  // Each replaces one field (the value cut to the field's width) and keeps the others.
  GroupWord withParentGroup(unsigned v) const;
  GroupWord withOrder(unsigned v) const;
  GroupWord withOwnedGroup(unsigned v) const;
};

// Kind flags of an entry.
inline constexpr uint8_t kKindMask = 0x03;
inline constexpr uint8_t kKindNormal = 0;
inline constexpr uint8_t kKindDummy = 1;  // main-menu line that opens no group
inline constexpr uint8_t kKindEmpty = 2;  // item without a name
inline constexpr uint8_t kKindMultiLanguage = 0x04;

struct SetupEntry {
  uint16_t recordOffset = 0;  // 0 for a main-menu entry
  uint16_t parentEntry = 0;   // slot of the head of this entry's group, 0 = top level
  uint8_t depthCode = 0;      // after the build: 7 - depth
  uint8_t memberCount = 0;
  uint8_t nameLength = 0;
  uint8_t kindFlags = 0;
};

struct MenuEntryRecord {
  uint16_t recordOffset = 0;  // of the main-menu record
  uint16_t flags = 0;
  uint8_t parentGroup = 0;
  uint8_t order = 0;
  uint8_t ownedGroup = 0;
};

inline constexpr uint8_t kCellNormal = 0;
inline constexpr uint8_t kCellShowOnly = 4;
inline constexpr uint8_t kCellDisabled = 8;

struct GridCell {
  uint16_t entry = 0;  // slot, 0 = empty
  uint8_t status = 0;
  uint8_t mark = 0;
  bool operator==(const GridCell&) const = default;
};

struct TreeGrid {
  std::array<std::array<GridCell, kTreeColumns>, kTreeRows> cells{};
  GridCell& at(int row, int column) { return cells[size_t(row)][size_t(column)]; }
  const GridCell& at(int row, int column) const { return cells[size_t(row)][size_t(column)]; }
  void clear() { cells = {}; }
};

using GroupUsedTable = std::array<int, kMaxGroupNumbers>;

// What is marked on the tree grid: one group (a head with its whole subtree)
// or single items of one group.  Reset after every insert.
struct MarkingState {
  bool groupMarked = false;
  int markedItemCount = 0;       // single items marked, never below 0
  uint8_t markedItemsGroup = 0;  // the parent group the marked items share
  int32_t markedSpan = 0;        // result of the last setSubtreeMark
};

// Why a setup structure could not be taken into the model.
enum class SetupFit {
  Fits,
  TooManyEntries,    // more than 359 entries, or a record walk without end
  TooDeep,           // more than 7 tree levels
  GroupLoop,         // a head that is, through its groups, its own member
  MenuGroupInvalid,  // a main-menu line naming a group from 0x40 to 0xFE
};
inline constexpr int kSetupFitCount = int(SetupFit::MenuGroupInvalid) + 1;

// For the life of the object the buffers of the state hold the group orders
// as loaded for every group no move has numbered anew (the build numbers
// narrow groups 0, 1, 2 ... for the tree and the moves); afterwards the orders
// the model works on are put back.  The save runs inside one, so a group the
// user did not move is written with the order words it was loaded with.
class LoadedGroupOrders {
 public:
  explicit LoadedGroupOrders(ImageState& image);
  ~LoadedGroupOrders();
  LoadedGroupOrders(const LoadedGroupOrders&) = delete;
  LoadedGroupOrders& operator=(const LoadedGroupOrders&) = delete;

 private:
  ImageState& state;
  std::vector<std::pair<uint16_t, uint16_t>> modelWords;  // record offset, group word
};

// The setup structure over the buffers and setup facts of one image state.
// The accessors read and change those buffers in place; the build steps fill
// the entry table and the grid.
class SetupModel {
 public:
  explicit SetupModel(ImageState& image) : state(&image) {}

  std::array<SetupEntry, kSetupSlots> entries{};
  std::array<MenuEntryRecord, kSetupSlots> menuEntries{};
  TreeGrid grid;
  // What the user has marked on the grid (image/setup_edits.h); a load
  // leaves it, and the next mark finds the grid without marks.
  MarkingState marking;
  char nameBuffer[kMaxNameLength + 1] = {};
  int rowCounter = 0;  // next row of the layout
  SetupFit fit = SetupFit::Fits;
  int recordsVisited = 0;
  // Upper bound of the item and main-menu records one build visits.  A real
  // directory lists at most 64 KB / 25 records; overlapping pages repeated
  // without end are not a structure the model can hold.
  int maxRecordsVisited = 0x10000;
  // Upper bound of the member visits of the depth walk (groups owned by many
  // heads are walked once per head).
  long maxDepthVisits = 1000000;
  ImageState* state;  // the buffers and setup facts the model is over

  ImageState& st() const { return *state; }

  // Resets what every load resets before a build: the entry table, the grid,
  // the group-used flags, entryCount, menuOrderCounter and the layout counters.
  void resetSetupModel();

  // The build after a load.  Both step the spinner once per record and pass.
  // buildSetupModel walks the setup directory and creates the entries; buildTree
  // links, orders and lays them out.  A structure the model cannot hold is
  // reported (fit) instead of being taken in part.
  SetupFit buildSetupModel(SpinnerHook spinner = {});
  SetupFit buildTree(SpinnerHook spinner = {});

  // Build steps, callable on their own.
  bool addItemEntry(uint16_t recordOffset, bool multiLanguage);
  bool addMenuEntry(uint16_t recordOffset);
  void sortGroupMembers(uint8_t group, int memberCount);
  void layoutTree(int parentSlot);

  bool inSingleLanguageRange(uint32_t recordOffset);

  // ---- Accessors by entry slot ---------------------------------------------
  bool isMainMenuEntry(int slot);
  uint8_t entryKind(int slot);
  int entryName(int slot);  // into nameBuffer; returns its length
  std::string entryNameText(int slot);  // the same as a string
  uint8_t entryNameChar(int slot, int k);
  void setEntryName(int slot, std::string_view text);
  // How many entries have the stored name text of this one (renaming one
  // renames them all); 0 for an entry without stored characters.
  int nameShareCount(int slot);

  uint16_t entryFlags(int slot);
  void setEntryFlags(int slot, uint16_t flags);

  uint8_t parentGroup(int slot);
  uint8_t groupOrder(int slot);
  uint8_t ownedGroup(int slot);
  void setParentGroup(int slot, unsigned value);
  void setGroupOrder(int slot, unsigned value);  // does not set modified
  void setOwnedGroup(int slot, unsigned value);

  uint8_t itemLevel(int slot);
  uint16_t valueMin(int slot);
  uint16_t valueMax(int slot);
  uint16_t biosDefaultMask(int slot);
  uint16_t setupDefaultMask(int slot);
  uint16_t biosDefaultWord(int slot);
  uint16_t setupDefaultWord(int slot);
  void setBiosDefaultWord(int slot, uint16_t word);
  void setSetupDefaultWord(int slot, uint16_t word);
  // Defaults as values: (word AND mask) shifted right by the mask's lowest
  // set bit (0 with an empty mask).  Writing changes only the bits under the
  // mask, the word's other bits stay as loaded; an empty mask takes nothing.
  uint16_t biosDefaultValue(int slot);
  uint16_t setupDefaultValue(int slot);
  void setBiosDefaultValue(int slot, uint16_t value);
  void setSetupDefaultValue(int slot, uint16_t value);

  // Value-name table bytes in coded form: stored 0x00 reads as 1, 0x01 as 2,
  // others as themselves; 0 = no value list (or past the table's buffer).
  uint8_t valueNameByte(int slot, int k);
  void setValueNameByte(int slot, int k, uint8_t code);

  void swapEntries(int a, int b);

  // Sets the group-used flag of every group an entry 1..entryCount - 1 owns;
  // flags are never cleared here (the load clears them).
  void markGroupsUsed();

  // Text of a string id in the string store (page = high byte, index = low
  // byte); empty when the store or any table of the lookup is absent.
  std::string_view stringStoreText(uint16_t id);

  // Where the text of a name or value-name table lies.
  enum class Buffer { None, System, Strings };
  struct TextPlace {
    Buffer buffer = Buffer::None;
    size_t offset = 0;
  };

 private:
  ByteView systemView();
  ByteView itemView();
  ByteView stringView();
  std::span<uint8_t> itemSpan();
  ByteView viewOf(Buffer b);
  std::span<uint8_t> spanOf(Buffer b);
  std::optional<uint16_t> stringOffset(uint16_t id);
  TextPlace stringPlace(std::optional<uint16_t> id);
  int scanName(TextPlace place, bool menuText);
  uint16_t itemWord(uint16_t r, uint16_t field);
  TextPlace menuTextPlace(uint16_t menuRecord);
  TextPlace itemNamePlace(uint16_t r, bool multiLanguage);
  TextPlace entryTextPlace(int slot);
  TextPlace storedNamePlace(int slot);
  TextPlace valueTablePlace(int slot);
  GroupWord groupWordOf(int slot);
  void storeItemWord(int slot, uint16_t field, uint16_t value);
  bool hasValueList(int slot);
  bool stringTableIsMultiLanguage(std::optional<uint16_t> list, uint32_t k);
  bool countRecord(SpinnerHook spinner);
  bool commitEntry(const SetupEntry& e);
  bool groupRelationLoops();
  // The members of a group: slot and the group the member owns (0: none).
  struct GroupMember {
    size_t slot;
    uint8_t owned;
  };
  using GroupMembers = std::array<std::vector<GroupMember>, 256>;
  bool walkDepths(uint8_t group, int code, long& visits, SpinnerHook spinner, const GroupMembers& members);
  void placeEntry(int slot, bool first);
  void layoutTreeAt(int parentSlot, int nesting);
  uint16_t itemField(int slot, uint16_t field);
};
