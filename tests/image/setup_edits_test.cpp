// The setup edits on a model of the test's own: the marked cells found in
// reading order, without a scan position kept between the calls.
#include "image/setup_edits.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(SetupEdits, MarkedCellsInReadingOrderWithinTheRowsInUse) {
  ImageState image;
  SetupModel model{image};
  image.rowCount = 5;
  auto put = [&](int row, int column, uint16_t entry, uint8_t mark) { model.grid.at(row, column) = {entry, 0, mark}; };
  put(0, 2, 1, 1);
  put(1, 0, 2, 1);
  put(1, 3, 3, 1);
  put(2, 1, 4, 0);  // unmarked
  put(3, 4, 0, 1);  // a mark without an entry
  put(4, 6, 5, 1);
  put(5, 0, 6, 1);  // past the rows in use
  std::vector<std::pair<int, int>> found;
  int r = 0, c = 0;
  for (bool more = firstMarkedCell(model, r, c); more; more = nextMarkedCell(model, r, c)) found.emplace_back(r, c);
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}, {1, 3}, {4, 6}}));
  // The walk starts afresh from any cell: after (1, 0) comes (1, 3) again.
  r = 1, c = 0;
  ASSERT_TRUE(nextMarkedCell(model, r, c));
  EXPECT_EQ(std::make_pair(r, c), std::make_pair(1, 3));
  image.rowCount = 0;
  EXPECT_FALSE(firstMarkedCell(model, r, c));
}

}  // namespace
