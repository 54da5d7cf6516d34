// Mesh topology: mesh points (spiders), edges stored as pairs of opposite
// half-edges, and faces (the boundary elements). All spiders lie in one
// horizontal plane; x and y are layout units. Every face is bounded
// counter-clockwise by the half-edges that carry it.
//
// The mesh of a sweep (mesh_t) is held near the scanline only: in five
// vertical strips of one window width whose roles rotate as the sweep
// advances (wendlok/strip.h). Every spider is filed, when it is made, in
// a horizontal bucket of the strip that its x falls in; every half-edge in
// the edge list of one strip; every face in the face list.
#pragma once
#include <cstdio>

#include "wendlok/run.h"

struct subcont_t;
struct mpole_t;
struct strip_t;
struct spiderEdge_t;
struct face_t;

struct spider_t {
    double act_z, act_x, act_y;
    subcont_t *subcont;    // contact record of the tile that made it
    spiderEdge_t *edges;   // half-edges starting here
    face_t *face;          // the element whose centre this is; null for a corner
    spider_t *next;        // strip bucket chain or free list
    strip_t *strip;        // the strip whose bucket holds it
    double bucketY;        // the height that chooses its bucket: act_y, or an anchor of its mesh level
    mpole_t *mpole;        // multipole data, null until computed
};

struct spiderEdge_t {
    spider_t *sp;            // start spider
    spiderEdge_t *next;      // next half-edge of sp
    spiderEdge_t *oh;        // opposite half-edge
    face_t *face;            // face on the left, null on the open side of a boundary
    spiderEdge_t *stripNext; // link in a strip's edge list
    int type;                // 1 between two coloured tiles, 2 on the mesh boundary
};

struct face_t {
    face_t *next, *prev;         // face list, in creation order
    subcont_t *subcont;
    spider_t *sp1, *sp2, *sp3, *sp4;  // corners counter-clockwise; sp4 null for a triangle
    float area, l_max, l_min;
    int pqIndex;                 // position in the refinement queue, 0 when not queued
    int type;                    // 3 triangle, 4 quadrilateral, 5 finished (has its centre)
    bool anchored;               // its centre's bucket is chosen by anchorY
    double anchorY;
};

struct strip_t {
    spider_t **buckets;     // numBuckets chains, each sorted by decreasing x
    int count;              // spiders that give a matrix row
    spiderEdge_t *edgeHead, *edgeTail;
    int xl, xr;             // x range, layout units
    int fileState;          // 1 when its self-interaction values are (being) stored
    FILE *fp;               // scratch file, or null
};

enum { STRIP_OLDEST, STRIP_PREV2, STRIP_PREV, STRIP_CURR, STRIP_NEXT, STRIP_ROLES };

struct mesh_t {
    strip_t *strips[STRIP_ROLES];  // the five strips by role
    strip_t records[STRIP_ROLES];
    int bucketHeight;              // layout units
    int numBuckets;
    int bandBuckets;               // buckets spanned by one window height
    cellFrame_t box;               // of the cell being swept
    FILE *scratchFile[2];          // the two scratch files, given in turn
    strip_t *scratchOwner[2];      // the strip each was last given to
    int scratchIndex;              // the one given last
    face_t *faceHead, *faceTail;   // the faces, in creation order
    face_t *iterNext;              // where the face iteration goes on
    int faceCount;                 // faces made since the counts were reset
    int spiderCount;               // spiders made since then
    double largestStripElements;   // the most one strip's refinement gave since reset (at every level)
    // The element mode: piecewise-linear elements, whose corner spiders
    // carry the matrix rows (else the centre spiders do).
    int FeModePwl;
};

face_t *newFace(mesh_t &m);
void deleteFace(mesh_t &m, face_t *face);
void deleteAllFaces(mesh_t &m);
// Deletes every finished face whose corners all lie at or left of x.
void deleteFinishedFacesUpTo(mesh_t &m, double x);
// Whether a face is ready for refinement: complete, not finished, and
// with every corner at or left of the current strip's left side.
bool faceReady(const mesh_t &m, const face_t *face);
face_t *firstReadyFace(mesh_t &m);  // face iteration over the faces that faceReady accepts
face_t *nextReadyFace(mesh_t &m);

// Spider storage: a spider with its place, contact record, face and
// bucket height, counted but not yet filed in a strip (wendlok/strip.h
// makes and files them), and its release.
spider_t *allocateSpider(mesh_t &m, double x, double y, double z, subcont_t *subcont, face_t *face,
                         double bucketY);
void disposeSpider(spider_t *spider);
double spiderDistance(const spider_t *sp1, const spider_t *sp2);

// Half-edge storage: a new pair of opposite halves (the first is returned,
// the second is its `oh`), and the release of one half.
spiderEdge_t *newHalfEdgePair();
void disposeHalfEdge(spiderEdge_t *edge);
// Whether the spider carries a matrix row: a centre point in piecewise-
// constant mode, a corner point in piecewise-linear mode.
bool spiderGivesRow(const mesh_t &m, const spider_t *spider);

spiderEdge_t *meshFindEdge(spider_t *sp1, spider_t *sp2);
void meshMakeEdge(mesh_t &m, spider_t *sp1, spider_t *sp2, int type);
void meshSetEdgeFace(spider_t *sp1, spider_t *sp2, face_t *face);
void meshSetEdgeFaces(spider_t *sp1, spider_t *sp2, face_t *face12, face_t *face21);
// The half-edge out of sp that carries face, or null.
spiderEdge_t *meshFaceEdge(spider_t *sp, const face_t *face);
spider_t *meshCcwAdjacent(spider_t *sp, face_t *face, face_t *newFace);
spider_t *meshCwAdjacent(spider_t *sp, face_t *face);
spider_t *meshSplitEdge(mesh_t &m, spider_t *sp1, spider_t *sp2, double x, double y, double z);
void meshSetFace(face_t *face, spider_t *sp1, spider_t *sp2, spider_t *sp3, spider_t *sp4);
int meshFaceBoundary(face_t *face);
