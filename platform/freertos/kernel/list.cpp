// Kernel lists.
#include "list.hpp"

namespace freertos
{

// Leaves the list empty, with the sentinel linked to itself in both directions and the index on
// it.
void vListInitialise(List *pxList)
{
    pxList->pxIndex = &pxList->xListEnd;
    pxList->xListEnd.xItemValue = portMAX_DELAY;
    pxList->xListEnd.pxNext = &pxList->xListEnd;
    pxList->xListEnd.pxPrevious = &pxList->xListEnd;
    pxList->xListEnd.pvOwner = nullptr;
    pxList->xListEnd.pxContainer = nullptr;
    pxList->uxNumberOfItems = 0;
}

// A null container marks the item as on no list, which both insertions assert; its value and owner
// are left as they are.
void vListInitialiseItem(ListItem *pxItem)
{
    pxItem->pxContainer = nullptr;
    pxItem->pxNext = nullptr;
    pxItem->pxPrevious = nullptr;
}

void vListInsertEnd(List *pxList, ListItem *pxNewListItem)
{
    configASSERT(pxNewListItem->pxContainer == nullptr);
    ListItem *const pxIndex = pxList->pxIndex;
    pxNewListItem->pxNext = pxIndex;
    pxNewListItem->pxPrevious = pxIndex->pxPrevious;
    pxIndex->pxPrevious->pxNext = pxNewListItem;
    pxIndex->pxPrevious = pxNewListItem;
    pxNewListItem->pxContainer = pxList;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems + 1;
}

void vListInsert(List *pxList, ListItem *pxNewListItem)
{
    configASSERT(pxNewListItem->pxContainer == nullptr);
    const TickType_t xValueOfInsertion = pxNewListItem->xItemValue;
    ListItem *pxIterator;
    // Items of this value go straight to the tail: the sentinel holds the same value, so the
    // search below would pass it and loop forever.
    if (xValueOfInsertion == portMAX_DELAY)
    {
        pxIterator = pxList->xListEnd.pxPrevious;
    }
    else
    {
        // Stops before the first larger value; for example, inserting 5 into 3, 5, 5 puts it after
        // both 5s.
        for (pxIterator = &pxList->xListEnd; pxIterator->pxNext->xItemValue <= xValueOfInsertion;
             pxIterator = pxIterator->pxNext)
        {
        }
    }
    pxNewListItem->pxNext = pxIterator->pxNext;
    pxNewListItem->pxNext->pxPrevious = pxNewListItem;
    pxNewListItem->pxPrevious = pxIterator;
    pxIterator->pxNext = pxNewListItem;
    pxNewListItem->pxContainer = pxList;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems + 1;
}

UBaseType_t uxListRemove(ListItem *pxItemToRemove)
{
    List *const pxList = pxItemToRemove->pxContainer;
    pxItemToRemove->pxNext->pxPrevious = pxItemToRemove->pxPrevious;
    pxItemToRemove->pxPrevious->pxNext = pxItemToRemove->pxNext;
    // Moving the index back to the previous item keeps the round-robin walk on course: its next
    // step reaches the removed item's successor.
    if (pxList->pxIndex == pxItemToRemove)
    {
        pxList->pxIndex = pxItemToRemove->pxPrevious;
    }
    pxItemToRemove->pxContainer = nullptr;
    pxItemToRemove->pxNext = nullptr;
    pxItemToRemove->pxPrevious = nullptr;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems - 1;
    return pxList->uxNumberOfItems;
}

} // namespace freertos
