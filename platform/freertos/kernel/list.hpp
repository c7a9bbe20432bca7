// Doubly linked lists with a sentinel, ordered by item value: the ready,
// delayed, suspended and event lists of the kernel and the timer lists.
//
// A list keeps an index item; vListInsertEnd() inserts just behind it, so
// listGetOwnerOfNextEntry() walks the items round-robin (tasks of equal
// priority take turns).
#pragma once

#include "FreeRTOS.h"

namespace freertos
{

struct List;

struct ListItem
{
    TickType_t xItemValue;
    ListItem *pxNext;
    ListItem *pxPrevious;
    void *pvOwner;
    List *pxContainer;
};

struct List
{
    volatile UBaseType_t uxNumberOfItems;
    ListItem *pxIndex;
    ListItem xListEnd; // value portMAX_DELAY: every item sorts before it
};

void vListInitialise(List *pxList);
void vListInitialiseItem(ListItem *pxItem);
// Appends behind the index: the last to be reached by the round-robin walk.
void vListInsertEnd(List *pxList, ListItem *pxNewListItem);
// Sorted by value; after the items of equal value.
void vListInsert(List *pxList, ListItem *pxNewListItem);
// Removes the item from its list; returns the items left there.
UBaseType_t uxListRemove(ListItem *pxItemToRemove);

inline bool listIsEmpty(const List *pxList)
{
    return pxList->uxNumberOfItems == 0;
}
inline UBaseType_t listLength(const List *pxList)
{
    return pxList->uxNumberOfItems;
}
inline ListItem *listHead(const List *pxList)
{
    return pxList->xListEnd.pxNext;
}
inline const ListItem *listEnd(const List *pxList)
{
    return &pxList->xListEnd;
}
inline bool listContains(const List *pxList, const ListItem *pxItem)
{
    return pxItem->pxContainer == pxList;
}

template <typename Owner> Owner *listOwnerOfHead(const List *pxList)
{
    return static_cast<Owner *>(pxList->xListEnd.pxNext->pvOwner);
}

// Moves the index on (skipping the sentinel) and returns its owner.
template <typename Owner> Owner *listGetOwnerOfNextEntry(List *pxList)
{
    pxList->pxIndex = pxList->pxIndex->pxNext;
    if (pxList->pxIndex == &pxList->xListEnd)
    {
        pxList->pxIndex = pxList->pxIndex->pxNext;
    }
    return static_cast<Owner *>(pxList->pxIndex->pvOwner);
}

} // namespace freertos
