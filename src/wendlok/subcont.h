// Substrate contacts and the result stream. Every coloured tile has a
// contact record; touching tiles of one conductor form one contact
// (terminal) with one electrical node, touching tiles of different
// conductors share a group. Conductances are added onto the nodes (to the
// far side, g) and between nodes (elements). When a contact's last tile is
// released it is complete; complete contacts are written to the stream
// subres in origin order, as soon as every contact before them is written.
#pragma once
#include "database/dmincl.h"
#include "wendlok/tile.h"

struct element_t;
struct contact_t;

struct node_t {
    int id;               // creation number
    int sc_nr;            // terminal number once written, 0 before
    element_t *elements;  // head of the node's elements
    double g;             // conductance to the substrate's far side
    node_t *next;         // free list
};

struct element_t {
    element_t *hashNext;
    element_t *nextA, *prevA;  // in the list of nodeA
    element_t *nextB, *prevB;  // in the list of nodeB
    node_t *nodeA, *nodeB;     // nodeA has the smaller id
    double g;                  // mutual conductance
};

struct subcont_t {
    node_t *node;
    int cond;            // conductor number, -1 at creation
    int flag;            // 1 when the tile's flags had 0x200
    contact_t *contact;
    subcont_t *next;     // next record of the same contact
};

struct contact_t {
    int xl, yb;          // origin: the first tile's left-bottom corner
    int group;
    node_t *node;        // null while open
    subcont_t *records;  // records of tiles not yet released
    contact_t *next, *prev;            // sorted contact list
    contact_t *groupNext, *groupPrev;  // group chain
};

void subcontInit(DM_CELL *key);
void subcontEnd();
subcont_t *newTileRecord(tile_t *tile);
void joinContacts(tile_t *t1, tile_t *t2);
void groupContacts(contact_t *c1, contact_t *c2);
void releaseTileRecord(tile_t *tile);
void addElement(node_t *x, node_t *y, double value);

void resetSubstrateStatistics();
void substrateStatistics();
