/*
 * Each menu keeps its items in one string with a vector of start offsets beside it, and draws by
 * walking that string to the next separator. setItems fills both, open paints the window and rows,
 * and handleKey turns one key into a bar move or a taken index. Moves go through showBar, which
 * must uncolour the row it leaves before storing the new one. The pull-down menu draws from item 0
 * and wraps round; the list scrolls, so its bar stands on item firstVisible + barRow.
 */
#include "tui/menu.h"

#include <new>

#include "tui/keys.h"

namespace {

// Offsets of the items of `text`: 0 and the offset after every separator.
std::vector<int> indexItems(const std::string& text, char separator) {
  // Offset 0 is there whatever the text holds, so empty text counts as one empty item.
  // "~File\~Edit" split at the backslash gives 0 and 6; a trailing separator adds an empty last
  // item.
  std::vector<int> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == separator) starts.push_back(int(i + 1));
  return starts;
}

// Item `index` of `text`, whose items start at `starts` and end before a
// separator; empty when there is no such item.
std::string itemOf(const std::string& text, const std::vector<int>& starts, int index, char separator) {
  if (index < 0 || index >= int(starts.size())) return {};
  const size_t begin = size_t(starts[size_t(index)]);
  const size_t end = text.find(separator, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Both sides of a comparison must pass through this: 'x' (120) becomes 88 and 'X' stays 88, but
// codes 91..96 shift as well.
int upper(int key) { return key > 90 ? key - 32 : key; }

}  // namespace

// ---------------------------------------------------------------- PullDownMenu

PullDownMenu::PullDownMenu(const char* title, int left, int top, int right, int bottom,
                           int background, int frameColour, int textColour, int barBg,
                           int hotKey, int barText)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      barBackground(barBg), barTextColour(barText), hotKeyColour(hotKey) {
  if (monochromeMode()) {
    barBackground = 7;
    barTextColour = 0;
    hotKeyColour = 12;
  }
}

// On failure the text, offsets and count are emptied together, because handleKey and drawItemPlain
// rely on itemCount before itemStarts is indexed.
int PullDownMenu::setItems(const std::string& text) {
  try {
    items = text;
    itemStarts = indexItems(items, '\\');
  } catch (const std::bad_alloc&) {
    items.clear();
    itemStarts.clear();
    itemCount = 0;
    return 0;
  }
  itemCount = int(itemStarts.size());
  return 1;
}

// The index must lie in 0..itemCount-1, as the callers check. The end excludes the separator: 5
// for item 0 of "~File\~Edit".
int PullDownMenu::itemEnd(int index) const {
  size_t end = items.find('\\', size_t(itemStarts[size_t(index)]));
  return end == std::string::npos ? int(items.size()) : int(end);
}

void PullDownMenu::open(int reopen) {
  window.textColour = 15;
  window.open(reopen);
  const int limit = window.right - window.left - 3;
  int r = 0, c = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const char ch = items[i];
    if (ch == '\\') {
      if (r + 1 == visible()) break;
      ++r;
      c = 0;
    } else if (ch == '~') {
      if (i + 1 >= items.size()) break;
      putCharAt(hotKeyColour, window.left + 2 + c, window.top + 1 + r, uint8_t(items[++i]));
      ++c;
    } else {
      if (c < limit) putCharAt(window.textColour, window.left + 2 + c, window.top + 1 + r, uint8_t(ch));
      ++c;
    }
  }
  showBar(0);
}

void PullDownMenu::drawItemPlain(int index) {
  if (index < 0 || index >= itemCount) return;
  const int limit = window.right - window.left - 3;
  const int y = window.top + 1 + index;
  const int end = itemEnd(index);
  int c = 0;
  for (int i = itemStarts[size_t(index)]; i < end; ++i) {
    if (items[size_t(i)] == '~') {
      if (i + 1 >= end) break;
      putCharAt(hotKeyColour, window.left + 2 + c, y, uint8_t(items[size_t(++i)]));
    } else if (c < limit) {
      putCharAt(window.textColour, window.left + 2 + c, y, uint8_t(items[size_t(i)]));
    }
    ++c;
  }
}

void PullDownMenu::showBar(int index) {
  const int l = window.left + 1, r = window.right - 1;
  // The old row is restored while `current` still names it. The rectangles remove the bar colours,
  // then drawItemPlain brings back the hot-key colour.
  int y = window.top + 1 + current;
  setRectBackground(0, l, y, r, y);
  setRectForeground(15, l, y, r, y);
  drawItemPlain(current);

  current = index;
  y = window.top + 1 + index;
  setRectBackground(7, l, y, r, y);
  setRectForeground(15, l, y, r, y);
  if (index < 0 || index >= itemCount) return;
  const int limit = window.right - window.left - 3;
  const int end = itemEnd(index);
  int c = 0;
  // Text is rewritten only up to the hot-key letter; the rest keeps the characters already on
  // screen, in the foreground set above. For "E~xit" the E and x are written, "it" is not.
  for (int i = itemStarts[size_t(index)]; i < end; ++i, ++c) {
    if (items[size_t(i)] == '~') {
      if (i + 1 < end)
        putCharAt(hotKeyColour + 8, window.left + 2 + c, y, uint8_t(items[size_t(i + 1)]));
      break;
    }
    if (c < limit) putCharAt(barTextColour, window.left + 2 + c, y, uint8_t(items[size_t(i)]));
  }
}

std::string PullDownMenu::itemText(int index) const {
  return itemOf(items, itemStarts, index, '\\');
}

std::optional<int> PullDownMenu::handleKey(int key) {
  if (itemCount == 0) return std::nullopt;
  switch (key) {
    case kMenuTakeKey:
      return current;
    case kScanUp:
      showBar(current == 0 ? itemCount - 1 : current - 1);
      return std::nullopt;
    case kScanDown:
      showBar(current >= itemCount - 1 ? 0 : current + 1);
      return std::nullopt;
    case kScanHome:
      showBar(0);
      return std::nullopt;
    case kScanEnd:
      showBar(itemCount - 1);
      return std::nullopt;
    default:
      break;
  }
  const int wanted = upper(key);
  int item = 0;
  // `item` counts the separators passed, so the first match wins and items below the last visible
  // row are not searched. In "~Open\E~xit", 'x' is found after one backslash and gives 1.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == '\\') {
      if (++item == visible()) break;
    } else if (items[i] == '~' && i + 1 < items.size()) {
      if (upper(uint8_t(items[++i])) == wanted) {
        showBar(item);
        return item;
      }
    }
  }
  showBar(current);
  return std::nullopt;
}

// -------------------------------------------------------------------- ListMenu

ListMenu::ListMenu(const char* title, int left, int top, int right, int bottom, int background,
                   int frameColour, int textColour)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      trackLength(window.bottom - window.top - 3) {}

int ListMenu::setItems(const std::string& text) {
  firstVisible = barRow = 0;
  if (itemCount > 0) {
    items.clear();
    itemStarts.clear();
    itemCount = 0;
    // Take the old list off the screen and draw the empty window afresh.
    window.close();
    // The list is empty at this point, so no rows or counter are painted. The new items appear at
    // the next open or handleKey.
    open(1);
  }
  try {
    items = text;
    itemStarts = indexItems(items, '\x01');
  } catch (const std::bad_alloc&) {
    items.clear();
    itemStarts.clear();
    return 0;
  }
  itemCount = int(itemStarts.size());
  return 1;
}

int ListMenu::itemEnd(int index) const {
  size_t end = items.find('\x01', size_t(itemStarts[size_t(index)]));
  return end == std::string::npos ? int(items.size()) : int(end);
}

void ListMenu::open(int reopen) {
  window.open(reopen);
  const int x = window.right - 1;
  for (int j = 0; j < visible(); ++j) {
    const int y = window.top + 1 + j;
    setCellBackground(0x19, x, y);
    int ch = ' ';
    if (j == 0) ch = 30;
    else if (j == visible() - 1) ch = 31;
    else if (j == 1) ch = 8;
    putCharAt(window.textColour, x, y, ch);
  }
  // The rows show the list from its first item.
  {
    int r = 0, c = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == '\x01') {
        if (++r >= visible()) break;
        c = 0;
        continue;
      }
      if (c < textWidth())
        putCharAt(window.textColour, window.left + 2 + c, window.top + 1 + r, uint8_t(items[i]));
      ++c;
    }
  }
  showBar(barRow);
}

// Only colours change here, so the row's text must already be drawn, and firstVisible must be up
// to date for the counter.
void ListMenu::showBar(int row) {
  int y = window.top + 1 + barRow;
  for (int x = window.left + 2; x <= window.right - 3; ++x) {
    setCellBackground(0, x, y);
    setCellForeground(15, x, y);
  }
  barRow = row;
  y = window.top + 1 + barRow;
  for (int x = window.left + 2; x <= window.right - 3; ++x) {
    setCellBackground(7, x, y);
    setCellForeground(15, x, y);
  }
  const int n = itemCount, i = firstVisible + barRow + 1;
  // The digits of the total choose the start column, so each form ends at right - 3: "3/7" starts
  // at right - 5, "03/12" at right - 7. Zero padding keeps the width constant, so old digits are
  // overwritten. An empty list, or one above 9999 items, writes no counter.
  if (n >= 1 && n <= 9) {
    gotoXY(window.right - 5, window.bottom);
    consolePrint("%d/%d", i, n);
  } else if (n >= 10 && n <= 99) {
    gotoXY(window.right - 7, window.bottom);
    consolePrint("%02d/%02d", i, n);
  } else if (n >= 100 && n <= 999) {
    gotoXY(window.right - 9, window.bottom);
    consolePrint("%03d/%03d", i, n);
  } else if (n >= 1000 && n <= 9999) {
    gotoXY(window.right - 11, window.bottom);
    consolePrint("%04d/%04d", i, n);
  }
}

// The last item is put on the bottom cell explicitly, since the truncated ratio can fall short:
// with 5 items and 7 track cells, item 4 gives 5.6, hence cell 5 instead of 6.
void ListMenu::drawThumb() {
  const int n = itemCount, i = firstVisible + barRow;
  int p;
  if (i == n - 1)
    p = n == 1 ? 0 : trackLength - 1;
  else
    p = n > 0 ? int(double(i) / double(n) * double(trackLength)) : 0;
  for (int k = 0; k < trackLength; ++k) {
    const int y = window.top + 2 + k;
    setCellBackground(25, window.right - 1, y);
    putCharAt(window.textColour, window.right - 1, y, k == p ? 8 : ' ');
  }
}

std::string ListMenu::itemText(int index) const {
  return itemOf(items, itemStarts, index, '\x01');
}

std::optional<int> ListMenu::handleKey(int key) {
  const int v = visible(), n = itemCount;
  // Moves are worked out on copies, because barRow must name the old row until showBar(b) has
  // cleared it.
  int f = firstVisible, b = barRow;
  if (key == kMenuTakeKey) {
    if (f + b >= 0 && f + b < n) return f + b;
    return std::nullopt;
  }
  switch (key) {
    case kScanHome:
      f = b = 0;
      break;
    case kScanUp:
      if (b > 0) {
        --b;
      } else if (--f < 0) {
        f = 0;
      }
      break;
    case kScanDown:
      if (b + 1 == n) break;
      if (b + 1 < v) ++b;
      else if (f + 1 + b < n) ++f;
      break;
    case kScanPgUp:
      // Goes back v items, keeping the bar's row when a full page lies above. With v = 5, f = 3, b
      // = 4, item 7 becomes item 2 through f = 0, b = 2.
      if (f >= v) {
        f -= v;
      } else if (f + b > v) {
        b = f + b - v;
        f = 0;
      } else {
        f = b = 0;
      }
      break;
    case kScanEnd:
      if (n >= v) {
        f = n - v;
        b = v - 1;
      } else {
        f = 0;
        b = n - 1;
      }
      break;
    case kScanPgDn: {
      const int last = n - 1, target = f + v + b;
      // The view moves a whole page only if it stays filled. With v = 5 and n = 12, f = 0, b = 1
      // moves to f = 5, item 6. From f = 2, b = 2 the target is 9, so the view stops at f = 7 with
      // b = 2. A target past 11 lands on the last item.
      if (f + 2 * v + b <= last) {
        f += v;
      } else if (target > last) {
        if (n >= v) {
          f = n - v;
          b = v - 1;
        } else {
          f = 0;
          b = last;
        }
      } else {
        f = n - v;
        b = target - f;
      }
      break;
    }
    default:
      break;
  }
  // End and PgDn can leave b at -1 for an empty list, and Down can leave it at 1.
  if (n == 0) f = b = 0;
  firstVisible = f;

  // Redraw the visible rows from item f.
  if (n > 0) {
    size_t i = size_t(itemStarts[size_t(f)]);
    for (int r = 0; r < v; ++r) {
      const int y = window.top + 1 + r;
      int c = 0;
      bool ended = false;
      for (; i < items.size() && items[i] != '\x01'; ++i, ++c)
        if (c < textWidth()) putCharAt(window.textColour, window.left + 2 + c, y, uint8_t(items[i]));
      if (i >= items.size()) ended = true;
      // Blanks wipe what is left of a longer item drawn here before.
      for (; c < textWidth(); ++c) putCharAt(window.textColour, window.left + 2 + c, y, ' ');
      if (ended) break;
      ++i;  // past the separator
    }
  }
  showBar(b);
  drawThumb();
  return std::nullopt;
}
