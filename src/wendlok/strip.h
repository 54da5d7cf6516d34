// Strips: the mesh near the scanline (mesh_t, wendlok/mesh.h), in five
// vertical strips of one window width whose roles rotate as the sweep
// advances. Each strip holds its spiders in horizontal buckets (chains
// sorted by decreasing x), its mesh edges, and a scratch file for its
// self-interaction values. Also the conversion of tiles into mesh: shared
// tile sides become mesh edges, finished coloured tiles become faces.
#pragma once
#include <cstdio>
#include <vector>

#include "wendlok/mesh.h"
#include "wendlok/run.h"
#include "wendlok/tile.h"

// The strips of a sweep over the cell: the current one from stripLeft to
// stripRight, buckets of the given height, a band of one window height.
void stripsInit(mesh_t &m, const cellFrame_t &frame, int stripLeft, int stripRight, int bucketHeight,
                int windowWidth, int windowHeight);
void stripShift(mesh_t &m, int newLeft, int newRight);
void stripsEnd(mesh_t &m);
// A new spider, filed in the bucket of its place in the strip its x falls in.
spider_t *newSpider(mesh_t &m, double x, double y, double z, subcont_t *subcont, face_t *face);
// A spider whose strip bucket is chosen by bucketY instead of y.
spider_t *newAnchoredSpider(mesh_t &m, double x, double y, double z, subcont_t *subcont, face_t *face,
                            double bucketY);
void stripRemoveSpider(mesh_t &m, spider_t *spider);
// Files the spider under the bucket of another height (within its strip).
void stripMoveSpider(mesh_t &m, spider_t *spider, double bucketY);
spider_t *stripFindSpider(mesh_t &m, double x, double y);
void stripAddEdge(mesh_t &m, spiderEdge_t *edge);

void meshPair(mesh_t &m, tile_t *t1, tile_t *t2, int orientation);  // orientation 'v' or 'h'
void meshTile(mesh_t &m, tile_t *tile);

// The spiders around a face, counter-clockwise from `start`; false when
// the loop of half-edges carrying the face does not close.
bool faceLoop(spider_t *start, const face_t *face, std::vector<spider_t *> *loop);
// A face that cannot be an element (it lies where two slanted edges cross
// between grid points and its loop is broken) is taken off its edges,
// which become boundary for the faces on their other side, and deleted.
void dropFace(mesh_t &m, face_t *face);
