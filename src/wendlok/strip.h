// Strips: the mesh near the scanline, in five vertical strips of one
// window width whose roles rotate as the sweep advances. Each strip holds
// its spiders in horizontal buckets (chains sorted by decreasing x), its
// mesh edges, and a scratch file for its self-interaction values. Also the
// conversion of tiles into mesh: shared tile sides become mesh edges,
// finished coloured tiles become faces.
#pragma once
#include <cstdio>
#include <vector>

#include "wendlok/mesh.h"
#include "wendlok/run.h"
#include "wendlok/tile.h"

struct strip_t {
    spider_t **buckets;     // numBuckets chains
    int count;              // spiders that give a matrix row
    spiderEdge_t *edgeHead, *edgeTail;
    int xl, xr;             // x range, layout units
    int fileState;          // 1 when its self-interaction values are (being) stored
    FILE *fp;               // scratch file, or null
};

enum { STRIP_OLDEST, STRIP_PREV2, STRIP_PREV, STRIP_CURR, STRIP_NEXT, STRIP_ROLES };
extern strip_t *strips[STRIP_ROLES];  // the five strips by role

extern int bucketHeight;  // layout units
extern int numBuckets;
extern int bandBuckets;   // buckets spanned by one window height

// The strips of a sweep over the cell: the current one from stripLeft to
// stripRight, buckets of the given height, a band of one window height.
void stripsInit(const cellFrame_t &frame, int stripLeft, int stripRight, int bucketHeight, int windowWidth,
                int windowHeight);
void stripShift(int newLeft, int newRight);
void stripsEnd();
void stripInsertSpider(spider_t *spider);
void stripRemoveSpider(spider_t *spider);
// Files the spider under the bucket of another height (within its strip).
void stripMoveSpider(spider_t *spider, double bucketY);
spider_t *stripFindSpider(double x, double y);
void stripAddEdge(spiderEdge_t *edge);
bool faceReady(const face_t *face);

void meshPair(tile_t *t1, tile_t *t2, int orientation);  // orientation 'v' or 'h'
void meshTile(tile_t *tile);

// The spiders around a face, counter-clockwise from `start`; false when
// the loop of half-edges carrying the face does not close.
bool faceLoop(spider_t *start, const face_t *face, std::vector<spider_t *> *loop);
// A face that cannot be an element (it lies where two slanted edges cross
// between grid points and its loop is broken) is taken off its edges,
// which become boundary for the faces on their other side, and deleted.
void dropFace(face_t *face);
