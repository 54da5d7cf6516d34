// Spider storage: mesh points come from blocks of 1000 records and are
// recycled through a free list linked by `next`.
#include <cmath>
#include <cstring>

#include "auxil/memory.h"
#include "green/element.h"
#include "wendlok/mesh.h"

namespace {

const int SPIDER_BLOCK = 1000;

spider_t *freeSpiders = nullptr;

// Pushing each record in front means the block's last record is handed out first; records stay
// uncleared until allocateSpider takes them.
void allocateSpiderBlock()
{
    spider_t *block = NEW(spider_t, SPIDER_BLOCK);
    for (int i = 0; i < SPIDER_BLOCK; i++) {
        block[i].next = freeSpiders;
        freeSpiders = &block[i];
    }
}

}  // namespace

spider_t *allocateSpider(mesh_t &m, double x, double y, double z, subcont_t *subcont, face_t *face, double bucketY)
{
    if (!freeSpiders) allocateSpiderBlock();
    spider_t *spider = freeSpiders;
    // The link must be read before memset wipes it; the wipe also leaves strip null, as fileSpider
    // asserts.
    freeSpiders = spider->next;
    memset(spider, 0, sizeof *spider);
    spider->act_x = x;
    spider->act_y = y;
    spider->act_z = z;
    spider->subcont = subcont;
    spider->face = face;
    spider->bucketY = bucketY;
    m.spiderCount++;
    return spider;
}

// The caller must unlink the spider from its bucket chain first, since next is reused here for the
// free list.
void disposeSpider(spider_t *spider)
{
    if (spider->mpole) releaseMpole(spider->mpole);
    spider->mpole = nullptr;
    spider->next = freeSpiders;
    freeSpiders = spider;
}

double spiderDistance(const spider_t *sp1, const spider_t *sp2)
{
    double dx = sp1->act_x - sp2->act_x;
    double dy = sp1->act_y - sp2->act_y;
    return sqrt(dx * dx + dy * dy);
}

// Strip row counts rise and fall by this test, so its answer must be the same at filing and at
// removal.
bool spiderGivesRow(const mesh_t &m, const spider_t *spider)
{
    return m.FeModePwl ? spider->face == nullptr : spider->face != nullptr;
}
