#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "stack/QDConnUser.h"

namespace {

// Every category and code that a connection hands to a handler.
const std::set<std::pair<int, int>> kRows = {
    {1, 7},   {1, 8},   {1, 9},   {1, 10},  {1, 11},  {1, 12},  {1, 13},  {1, 15},  {1, 16},  {1, 17},  {1, 18},
    {1, 21},  {1, 22},  {1, 23},  {1, 24},  {1, 25},  {1, 26},  {1, 27},  {1, 28},  {1, 31},  {1, 32},  {1, 33},
    {1, 34},  {1, 35},  {1, 36},  {1, 37},  {1, 38},  {1, 39},  {1, 40},  {2, 1},   {2, 2},   {2, 3},   {2, 4},
    {2, 5},   {2, 6},   {3, 1},   {3, 2},   {3, 3},   {3, 4},   {3, 129}, {3, 130}, {3, 131}, {3, 132}, {3, 133},
    {3, 134}, {3, 135}, {3, 136}, {3, 137}, {3, 138}, {3, 139}, {3, 140}, {3, 145}, {3, 146}, {3, 147}, {3, 148},
    {3, 149}, {3, 150}, {3, 151}, {3, 152}, {3, 153}, {3, 154}, {3, 155}, {3, 156}, {3, 157}, {3, 158}, {3, 161},
    {3, 162}, {3, 177}, {3, 178}, {4, 1},   {4, 2},   {4, 7},   {4, 9},   {4, 11},  {4, 129}, {4, 130}, {4, 131},
    {4, 132}, {4, 137}, {4, 138}, {4, 161}, {4, 162}, {4, 163}, {4, 164}, {4, 165}, {4, 166}, {4, 167}, {4, 168},
    {4, 173}, {4, 174}, {5, 1},   {5, 2},   {5, 3},   {5, 4},   {5, 5},   {5, 6},   {5, 7},   {5, 8},   {5, 9},
    {5, 10},  {6, 1},   {6, 3},   {7, 1},   {7, 2},   {7, 3},   {7, 4},   {9, 1},   {9, 2},   {9, 3},   {9, 4},
    {9, 5},   {9, 6},   {9, 7},   {9, 8},
};

TEST(QDDispatch, HasARowForEveryListedPairAndNoOther) {
    ASSERT_EQ(kRows.size(), 114u);
    EXPECT_EQ(qds::stack::DispatchRowCount(), 114u);
    for (int category = 0; category < 256; ++category) {
        for (int code = 0; code < 256; ++code) {
            EXPECT_EQ(qds::stack::HasDispatchRow(static_cast<uint8_t>(category), static_cast<uint8_t>(code)),
                      kRows.count({category, code}) == 1)
                << category << "/" << code;
        }
    }
}

} // namespace
