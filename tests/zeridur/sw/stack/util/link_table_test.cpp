// The one per-link lookup: a record only for an id in use, from its open to
// its close, and nothing for 0 or an id beyond the table.
#include <gtest/gtest.h>

#include "link_table.h"

namespace
{

struct Rec
{
    uint8_t connId;
    int value;
};

TEST(LinkTable, ARecordIsFoundOnlyFromItsOpenToItsClose)
{
    Rec table[3] = {};
    EXPECT_FALSE(linkAnyOpen(table));
    for (uint8_t id = 0; id <= 4; id++)
    {
        EXPECT_EQ(nullptr, linkFind(table, id)) << int(id);
    }

    Rec *p = linkOpen(table, 2);
    ASSERT_EQ(&table[1], p);
    p->value = 7;
    EXPECT_EQ(p, linkFind(table, 2));
    EXPECT_EQ(nullptr, linkFind(table, 1)); // its neighbours stay closed
    EXPECT_EQ(nullptr, linkFind(table, 3));
    EXPECT_TRUE(linkAnyOpen(table));
    // Opening again keeps what the module set (timers set up once).
    EXPECT_EQ(p, linkOpen(table, 2));
    EXPECT_EQ(7, p->value);

    linkClose(p);
    EXPECT_EQ(nullptr, linkFind(table, 2));
    EXPECT_FALSE(linkAnyOpen(table));
    linkClose(static_cast<Rec *>(nullptr)); // nothing to free

    EXPECT_EQ(nullptr, linkOpen(table, 0));
    EXPECT_EQ(nullptr, linkOpen(table, 4));
    EXPECT_FALSE(linkAnyOpen(table));
}

// A module serving one link at a time finds the record in use of the lowest
// id, whichever opened first, and none once all are closed.
TEST(LinkTable, TheFirstOpenRecordIsTheLowestIdInUse)
{
    Rec table[3] = {};
    EXPECT_EQ(nullptr, linkFirstOpen(table));
    linkOpen(table, 3);
    EXPECT_EQ(&table[2], linkFirstOpen(table));
    linkOpen(table, 2);
    EXPECT_EQ(&table[1], linkFirstOpen(table));
    linkClose(linkFind(table, 2));
    EXPECT_EQ(&table[2], linkFirstOpen(table));
    linkClose(linkFind(table, 3));
    EXPECT_EQ(nullptr, linkFirstOpen(table));
}

TEST(LinkTable, AStaleRecordOfAnotherIdIsNoRecord)
{
    // A record whose id field names another link (left over, or written by
    // mistake) is found for neither.
    Rec table[2] = {{2, 0}, {0, 0}};
    EXPECT_EQ(nullptr, linkFind(table, 1));
    EXPECT_EQ(nullptr, linkFind(table, 2));
    const Rec(&constTable)[2] = table;
    EXPECT_EQ(nullptr, linkFind(constTable, 1));
}

} // namespace
