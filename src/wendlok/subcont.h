// Substrate contacts and the result stream. Every coloured tile has a
// contact record; touching tiles of one conductor form one contact
// (terminal) with one electrical node, touching tiles of different
// conductors share a group. Conductances are added onto the nodes (to the
// far side, g) and between nodes (elements). When a contact's last tile is
// released it is complete; complete contacts are written to the stream
// subres in origin order, as soon as every contact before them is written:
//   "c <terminal> <group> xl <x> yb <y> g <g>", then one
//   "nc <earlier terminal> g <g>" per element to a terminal written before,
//   then "nr_neigh <elements the node had>".
// A failed write of subres ends the run with a message naming the cell and
// the stream (status 1). The stream is a replacement that takes the old
// result's place only when subcontEnd closes it, so the previous result
// stays after any failure.
#pragma once
#include <cstdio>
#include <vector>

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
    bool underResolved;  // some tile of it has fewer elements across than the method needs
    node_t *node;        // null while open
    subcont_t *records;  // records of tiles not yet released
    contact_t *next, *prev;            // sorted contact list
    contact_t *groupNext, *groupPrev;  // group chain (circular)
};

// One terminal as the result holds it: its number (writing order), group,
// origin and conductance to the far side, its mutual conductances to
// terminals written before it (with that terminal's conductance to the far
// side), and the number of terminals it is coupled to.
struct coupling_t {
    int terminal;
    double g;
    double partnerG;
};
struct terminalRecord_t {
    int number, group, xl, yb;
    double g;
    std::vector<coupling_t> couplings;
    int neighbours;
};

// Where complete terminals go: by default the subres text; a sink with
// its context takes them instead (the mesh levels keep them in files).
struct terminalSink_t {
    void (*take)(void *context, const terminalRecord_t &terminal);
    void *context;
};
void subcontSetSink(const terminalSink_t *sink);  // null: the subres text
// Writes one terminal to the subres text.
void writeTerminalText(const terminalRecord_t &terminal);

// The result stream: opened before the first sweep, closed (and put in
// place) after the last one.
void subcontInit(DM_CELL *key);
void subcontEnd();
// The contact bookkeeping of one sweep over the cell: terminals are
// numbered from 1 in every sweep.
void subcontStartSweep();
void subcontEndSweep();
// Contacts with a tile that has fewer elements across than the method
// needs: the tile's record marks its contact, and the terminals written
// with such a mark in the last sweep are counted.
void markUnderResolved(subcont_t *record);
int underResolvedCount();
subcont_t *newTileRecord(tile_t *tile);
void joinContacts(tile_t *t1, tile_t *t2);
void groupContacts(contact_t *c1, contact_t *c2);
void releaseTileRecord(tile_t *tile);

void resetSubstrateStatistics();
int substrateTerminals();  // terminals written since the reset

// The node network (lumping): nodes, elements between two nodes found
// through a hash table on their id difference, and node merging.
int elementsHeld();  // elements currently held

node_t *newNode();
void disposeNode(node_t *node);
// Adds value to the element between two different nodes, making it when
// there is none.
void addElement(node_t *nodeX, node_t *nodeY, double value);
void deleteElement(element_t *el);
node_t *elementPartner(const element_t *el, const node_t *node);  // the other end
element_t *nextElement(const element_t *el, const node_t *node);  // next in node's list
// other goes into survivor: g summed, elements moved (the one between
// them dropped), other recycled.
void mergeNodes(node_t *survivor, node_t *other);
void resetLumpStatistics();
void printLumpStatistics(FILE *stream);
