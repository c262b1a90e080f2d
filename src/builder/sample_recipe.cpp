/*
 * Builds the image specification of the sample by taking the 512 KB default and replacing its
 * message, setup items and main menu. Recipe collects the items in call order and numbers each one
 * within its group, so the sequence of calls in sampleItems decides both the record order and the
 * position on screen. Groups form a tree: an item names the group it sits in, a heading also names
 * the group it opens, and the menu lines name the groups at the top. Pages are independent of that
 * tree and only decide where records and texts are stored. buildSetupContent later turns these
 * lists into bytes.
 */
#include "sample_recipe.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Page numbers.  Page 1 holds its names in the string module.
enum Page { kStandard = 0, kPower = 1, kAdvanced = 2, kChipset = 3, kPeripherals = 4, kPnp = 5, kHealth = 6 };

// Group numbers (narrow layout: 1..31).
enum Group : uint8_t {
  // One numbering serves all pages. Each group needs one way in, either a line in sampleMenu or a
  // head() call; a group with neither would hold items that nothing leads to. Zero is left out
  // because it means no group.
  gStandard = 1, gAdvanced = 2, gChipset = 3, gPower = 4, gPeripherals = 5, gPnp = 6, gHealth = 7,
  gFrequency = 8, gPrimaryMaster = 9, gBoot = 10, gBootPriority = 11, gRemovable = 12, gOnboardIde = 13,
  gSuperIo = 14, gSerial = 15, gWakeUp = 16, gIrqResources = 17, gDram = 18,
};

std::vector<SetupValueSpec> names(std::initializer_list<const char*> list) {
  std::vector<SetupValueSpec> v;
  for (const char* n : list) v.push_back({n, true});
  return v;
}

// Item-adding methods funnel into item(), which sets the common fields; numeric() and head() then
// adjust the record just added. The returned references point into the vector and are valid only
// until the next item is added.
class Recipe {
 public:
  // An item with named values; the defaults are value indexes.
  SetupItemSpec& item(int page, const std::string& name, uint8_t parent, std::vector<SetupValueSpec> values,
                      uint8_t biosDefault = 0, uint8_t setupDefault = 0, uint16_t flags = 0) {
    SetupItemSpec d;
    d.page = page;
    // The stored name is what goes into the image, while the plain name goes into the facts
    // reported about it; here they are the same.
    d.storedName = d.name = name;
    d.parent = parent;
    d.order = nextOrder(parent);
    d.flags = flags;
    d.level = 0x10;
    d.values = std::move(values);
    // The highest value index, so four names give 3. Items without names get 0, which numeric()
    // replaces.
    d.max = d.values.empty() ? 0 : uint16_t(d.values.size() - 1);
    // Masks wide enough for the values, some of them above bit 0.
    const int shift = int(items.size() % 3) * 2;
    // The shift cycles through 0, 2 and 4 by item index, giving masks 0x000F, 0x003C and 0x00F0.
    // Four bits hold indexes up to 15, enough for the longest list here.
    d.biosMask = d.setupMask = uint16_t(0x000F << shift);
    // Defaults stay unshifted here; the builder moves them up to the lowest mask bit. "Access
    // Mode" is item 4, so its mask is 0x003C and its default 3 is stored as 0x000C.
    d.biosValue = biosDefault;
    d.setupValue = setupDefault;
    items.push_back(std::move(d));
    return items.back();
  }
  SetupItemSpec& numeric(int page, const std::string& name, uint8_t parent, uint16_t lo, uint16_t hi,
                         uint8_t biosDefault, uint8_t setupDefault, uint16_t flags = 0) {
    // Bit 0x0200 marks the value as a number and is added to the caller's flags, so a caller
    // passing 0x0004 ends up with 0x0204.
    SetupItemSpec& d = item(page, name, parent, {}, biosDefault, setupDefault, uint16_t(flags | 0x0200));
    d.min = lo;
    d.max = hi;
    // Replaces the shifted four-bit mask by a full low byte, so the default is stored as it is.
    // Ranges should therefore stay within 0 to 255.
    d.biosMask = d.setupMask = 0x00FF;
    return d;
  }
  // A line that shows a fixed text (show only, value fixed).
  SetupItemSpec& info(int page, const std::string& name, uint8_t parent) {
    return item(page, name, parent, {}, 0, 0, 0x0044);
  }
  // An item heading the group `owned`.
  SetupItemSpec& head(int page, const std::string& name, uint8_t parent, uint8_t owned) {
    // The heading itself takes a place in the parent group; its members are the items that later
    // pass `owned` as their parent.
    SetupItemSpec& d = item(page, name, parent, {}, 0, 0, 0x0040);
    d.owned = owned;
    return d;
  }
  // An empty name still uses up an order number, which keeps the blank line between its
  // neighbours.
  void gap(int page, uint8_t parent) { item(page, "", parent, {}, 0, 0, 0x0050); }

  std::vector<SetupItemSpec> items;

 private:
  // Numbers start at 0 in each group. The packed group word keeps 6 bits of order in the narrow
  // layout and 4 in the wide one, so a group of more than 16 lines would wrap in the wide layout;
  // the largest here has ten.
  uint8_t nextOrder(uint8_t group) { return orders[group]++; }
  // Indexed directly by group number without a check, so numbers must stay below 32.
  uint8_t orders[32] = {};
};

std::vector<SetupItemSpec> sampleItems() {
  // The builder lays the records of all pages out from 0x9000 at 25 bytes each and refuses to pass
  // 0x9F00, which leaves room for 153 items in total.
  Recipe r;
  const auto offOn = names({"Disabled", "Enabled"});
  // "Auto" comes first, so "Disabled" is index 1 here but 0 in offOn. Defaults must be chosen for
  // the list in use.
  const auto autoOffOn = names({"Auto", "Disabled", "Enabled"});
  const auto boot = names({"Floppy", "LS120", "HDD-0", "SCSI", "CDROM", "HDD-1", "ZIP100", "LAN"});

  // Standard CMOS Features.
  r.info(kStandard, "Date (mm:dd:yy)", gStandard);
  r.info(kStandard, "Time (hh:mm:ss)", gStandard);
  // Takes order 2 in gStandard. The next five lines count from 0 in gPrimaryMaster, and "Drive A"
  // then continues gStandard at 3.
  r.head(kStandard, "IDE Primary Master", gStandard, gPrimaryMaster);
  r.item(kStandard, "IDE HDD Auto-Detection", gPrimaryMaster, names({"Press Enter"}));
  r.item(kStandard, "Access Mode", gPrimaryMaster, names({"CHS", "LBA", "Large", "Auto"}), 3, 3);
  r.numeric(kStandard, "Cylinder", gPrimaryMaster, 0, 255, 0, 0, 0x0004);
  r.numeric(kStandard, "Head", gPrimaryMaster, 0, 255, 0, 0, 0x0004);
  r.numeric(kStandard, "Sector", gPrimaryMaster, 0, 63, 0, 0, 0x0004);
  // Index 4 selects "1.44M, 3.5 in."; drive B below keeps index 0, "None".
  r.item(kStandard, "Drive A", gStandard,
         names({"None", "360K, 5.25 in.", "1.2M, 5.25 in.", "720K, 3.5 in.", "1.44M, 3.5 in.", "2.88M, 3.5 in."}), 4, 4);
  r.item(kStandard, "Drive B", gStandard,
         names({"None", "360K, 5.25 in.", "1.2M, 5.25 in.", "720K, 3.5 in.", "1.44M, 3.5 in.", "2.88M, 3.5 in."}));
  r.item(kStandard, "Video", gStandard, names({"EGA/VGA", "CGA 40", "CGA 80", "MONO"}));
  auto& halt = r.item(kStandard, "Halt On", gStandard,
                      names({"All Errors", "No Errors", "All, But Keyboard", "All, But Diskette", "All, But Disk/Key"}),
                      2, 2);
  // The name stays in the list and the maximum stays 4; only its end byte changes from 0x00 to
  // 0x01. The reference must be used before the next item is added.
  halt.values[4].selectable = false;
  r.gap(kStandard, gStandard);
  r.info(kStandard, "Base Memory", gStandard);
  r.info(kStandard, "Extended Memory", gStandard);

  // Power Management Setup (multi-language page).
  r.item(kPower, "ACPI Function", gPower, offOn, 1, 1);
  r.item(kPower, "ACPI Suspend Type", gPower, names({"S1(POS)", "S3(STR)", "S1&S3"}));
  // The two defaults may differ: here the BIOS value is "User Define" and the setup value "Min
  // Saving".
  r.item(kPower, "Power Management", gPower, names({"User Define", "Min Saving", "Max Saving"}), 0, 1);
  r.item(kPower, "Video Off Method", gPower, names({"Blank Screen", "V/H SYNC+Blank", "DPMS"}), 1, 2);
  r.item(kPower, "HDD Power Down", gPower,
         names({"Disabled", "1 Min", "2 Min", "5 Min", "10 Min", "15 Min"}));
  r.item(kPower, "Soft-Off by PWR-BTTN", gPower, names({"Instant-Off", "Delay 4 Sec"}));
  r.head(kPower, "Wake Up Events", gPower, gWakeUp);
  r.item(kPower, "Wake Up by PCI Card", gWakeUp, offOn);
  r.item(kPower, "Power On by Ring", gWakeUp, offOn, 1, 1);
  r.item(kPower, "Resume by Alarm", gWakeUp, offOn);
  r.numeric(kPower, "Date (of Month) Alarm", gWakeUp, 0, 31, 0, 0);

  // Advanced BIOS Features: the boot order three groups down.
  r.item(kAdvanced, "Virus Warning", gAdvanced, offOn);
  r.item(kAdvanced, "CPU Internal Cache", gAdvanced, offOn, 1, 1);
  r.item(kAdvanced, "External Cache", gAdvanced, offOn, 1, 1);
  r.item(kAdvanced, "Quick Power On Self Test", gAdvanced, offOn, 1, 1);
  r.head(kAdvanced, "Boot Configuration", gAdvanced, gBoot);
  r.head(kAdvanced, "Boot Device Priority", gBoot, gBootPriority);
  // The three boot defaults 0, 2 and 4 pick "Floppy", "HDD-0" and "CDROM", so reordering the
  // shared list would silently change them.
  r.item(kAdvanced, "First Boot Device", gBootPriority, boot, 0, 0);
  r.item(kAdvanced, "Second Boot Device", gBootPriority, boot, 2, 2);
  r.item(kAdvanced, "Third Boot Device", gBootPriority, boot, 4, 4);
  // The deepest chain: gAdvanced holds gBoot, which holds gBootPriority, which holds gRemovable.
  r.head(kAdvanced, "Removable Device Priority", gBootPriority, gRemovable);
  r.item(kAdvanced, "Removable Device 1", gRemovable, names({"Floppy", "LS120", "ZIP100"}));
  r.item(kAdvanced, "Removable Device 2", gRemovable, names({"Floppy", "LS120", "ZIP100"}), 1, 1);
  r.item(kAdvanced, "Boot Other Device", gBoot, offOn, 1, 1);
  r.item(kAdvanced, "Boot Up NumLock Status", gBoot, names({"Off", "On"}), 1, 1);
  r.item(kAdvanced, "Typematic Rate Setting", gAdvanced, offOn);
  // The BIOS default is the lower limit 6, the setup default the upper limit 30.
  r.numeric(kAdvanced, "Typematic Rate (Chars/Sec)", gAdvanced, 6, 30, 6, 30);
  r.item(kAdvanced, "Typematic Delay (Msec)", gAdvanced, names({"250", "500", "750", "1000"}));
  r.item(kAdvanced, "Security Option", gAdvanced, names({"Setup", "System"}), 0, 0, 0x0008);
  r.item(kAdvanced, "OS Select For DRAM > 64MB", gAdvanced, names({"Non-OS2", "OS2"}));

  // Advanced Chipset Features.
  r.head(kChipset, "DRAM Timing Settings", gChipset, gDram);
  r.item(kChipset, "DRAM Timing By SPD", gDram, offOn, 1, 1);
  r.item(kChipset, "DRAM CAS Latency", gDram, names({"1.5", "2", "2.5", "3"}), 2, 1);
  r.item(kChipset, "DRAM RAS# Precharge", gDram, names({"2T", "3T", "4T", "5T"}), 1, 0);
  r.item(kChipset, "Memory Hole At 15M-16M", gChipset, offOn);
  r.item(kChipset, "Video BIOS Cacheable", gChipset, offOn, 1, 1);
  r.item(kChipset, "AGP Aperture Size (MB)", gChipset,
         names({"4", "8", "16", "32", "64", "128", "256"}), 4, 4);
  r.item(kChipset, "Delayed Transaction", gChipset, offOn, 1, 1);
  // Frequency/Voltage Control, a main-menu line of its own.
  r.numeric(kChipset, "CPU Clock Ratio", gFrequency, 8, 24, 12, 12);
  r.item(kChipset, "Spread Spectrum", gFrequency, names({"Disabled", "+/-0.25%", "-0.5%", "+/-0.5%"}), 0, 0);
  r.item(kChipset, "CPU Vcore Select", gFrequency, names({"Default", "+0.025V", "+0.050V", "+0.075V", "+0.100V"}));

  // Integrated Peripherals.
  r.head(kPeripherals, "Onboard IDE Function", gPeripherals, gOnboardIde);
  r.item(kPeripherals, "On-Chip Primary PCI IDE", gOnboardIde, offOn, 1, 1);
  r.item(kPeripherals, "On-Chip Secondary PCI IDE", gOnboardIde, offOn, 1, 1);
  r.item(kPeripherals, "IDE HDD Block Mode", gOnboardIde, offOn, 1, 1);
  r.head(kPeripherals, "Super IO Device", gPeripherals, gSuperIo);
  r.item(kPeripherals, "Onboard FDC Controller", gSuperIo, offOn, 1, 1);
  r.head(kPeripherals, "Onboard Serial Ports", gSuperIo, gSerial);
  // BIOS defaults 1 and 2 give the two ports different addresses, 3F8/IRQ4 and 2F8/IRQ3, while the
  // setup default 5 is "Auto" for both.
  r.item(kPeripherals, "Onboard Serial Port 1", gSerial,
         names({"Disabled", "3F8/IRQ4", "2F8/IRQ3", "3E8/IRQ4", "2E8/IRQ3", "Auto"}), 1, 5);
  r.item(kPeripherals, "Onboard Serial Port 2", gSerial,
         names({"Disabled", "3F8/IRQ4", "2F8/IRQ3", "3E8/IRQ4", "2E8/IRQ3", "Auto"}), 2, 5);
  r.item(kPeripherals, "UART Mode Select", gSerial, names({"Normal", "IrDA", "ASKIR"}));
  // Back in gSuperIo, where it gets order 2 after the FDC line and the serial heading.
  r.item(kPeripherals, "Onboard Parallel Port", gSuperIo, names({"Disabled", "378/IRQ7", "278/IRQ5", "3BC/IRQ7"}),
         1, 1);
  r.item(kPeripherals, "Parallel Port Mode", gSuperIo, names({"SPP", "EPP", "ECP", "ECP+EPP"}), 0, 3);
  r.item(kPeripherals, "USB Controller", gPeripherals, offOn, 1, 1);
  r.item(kPeripherals, "USB Keyboard Support", gPeripherals, offOn);
  r.item(kPeripherals, "AC97 Audio", gPeripherals, autoOffOn);
  r.item(kPeripherals, "AC97 Modem", gPeripherals, autoOffOn, 1, 1, 0x0008);

  // PnP/PCI Configurations.
  r.item(kPnp, "PNP OS Installed", gPnp, names({"No", "Yes"}));
  r.item(kPnp, "Reset Configuration Data", gPnp, offOn);
  r.item(kPnp, "Resources Controlled By", gPnp, names({"Manual", "Auto(ESCD)"}), 1, 1);
  r.head(kPnp, "IRQ Resources", gPnp, gIrqResources);
  // The value list is built anew for each line, but the builder stores equal lists once. The
  // double space after one-digit numbers lines the texts up with IRQ-10 and IRQ-11.
  for (const char* irq : {"IRQ-3  assigned to", "IRQ-4  assigned to", "IRQ-5  assigned to", "IRQ-7  assigned to",
                          "IRQ-10 assigned to", "IRQ-11 assigned to"})
    r.item(kPnp, irq, gIrqResources, names({"PCI Device", "Reserved"}));
  r.item(kPnp, "PCI/VGA Palette Snoop", gPnp, offOn);

  // PC Health Status: readings only.
  r.info(kHealth, "Current CPU Temperature", gHealth);
  r.info(kHealth, "Current CPU FAN Speed", gHealth);
  r.info(kHealth, "Vcore", gHealth);
  r.info(kHealth, "+3.3 V", gHealth);
  r.info(kHealth, "+5 V", gHealth);
  r.info(kHealth, "+12 V", gHealth);
  // Unlike the readings above, this line has values; index 3 is "70C/158F".
  r.item(kHealth, "Shutdown Temperature", gHealth,
         names({"Disabled", "60C/140F", "65C/149F", "70C/158F", "75C/167F"}), 3, 3);
  return r.items;
}

std::vector<SetupMenuSpec> sampleMenu() {
  // The sequence here is the sequence in the image. Lines with group 0 or 0xFF open none of the
  // groups above. The flag set to true makes the builder store a five-byte reference instead of
  // the text, provided it writes a string module.
  return {
      {gStandard, "Standard CMOS Features", false},
      {gAdvanced, "Advanced BIOS Features", false},
      {gChipset, "Advanced Chipset Features", false},
      {gPeripherals, "Integrated Peripherals", false},
      {gPower, "Power Management Setup", true},  // a text of the string module
      {gPnp, "PnP/PCI Configurations", false},
      {gHealth, "PC Health Status", false},
      {gFrequency, "Frequency/Voltage Control", false},
      {0, "Load Fail-Safe Defaults", false},
      {0, "Load Optimized Defaults", false},
      {0, "Set Supervisor Password", false},
      {0, "Set User Password", false},
      {0xFF, "Save & Exit Setup", false},
      {0, "Exit Without Saving", false},
  };
}

}  // namespace

// Items and menu belong together: the builder falls back to its own set for whichever list is
// empty, and its group numbers mean something else.
ImageSpec sampleImageSpec() {
  ImageSpec recipe = imageSpecForSize(0x80000);
  recipe.message = "TovakBIOS v6.00 Sample Board (synthetic image made by tarvex6-sample)";
  recipe.setupItems = sampleItems();
  recipe.mainMenuLines = sampleMenu();
  return recipe;
}
