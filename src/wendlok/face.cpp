// The face list: every face is appended at the tail when it is made and
// unlinked when it is deleted. The iterator walks the list from the head
// and yields only the faces that are ready for refinement.
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/mesh.h"

namespace {

face_t *readyFrom(mesh_t &m, face_t *f)
{
    while (f && !faceReady(m, f)) f = f->next;
    m.iterNext = f ? f->next : nullptr;
    return f;
}

}  // namespace

bool faceReady(const mesh_t &m, const face_t *face)
{
    if (!face->sp1 || !face->sp2 || !face->sp3 || face->type == 5) return false;
    int xl = m.strips[STRIP_CURR]->xl;
    const spider_t *corners[] = {face->sp1, face->sp2, face->sp3, face->sp4};
    for (const spider_t *sp : corners)
        if (sp && sp->act_x > xl) return false;
    return true;
}

face_t *newFace(mesh_t &m)
{
    face_t *&faceHead = m.faceHead, *&faceTail = m.faceTail;
    face_t *face = NEW(face_t, 1);
    *face = face_t{};
    face->prev = faceTail;
    if (faceTail)
        faceTail->next = face;
    else
        faceHead = face;
    faceTail = face;
    m.faceCount++;
    return face;
}

void deleteFace(mesh_t &m, face_t *f)
{
    face_t *&faceHead = m.faceHead, *&faceTail = m.faceTail;
    if (f->next) {
        f->next->prev = f->prev;
    } else {
        ASSERT(f == faceTail);
        faceTail = f->prev;
    }
    if (f->prev) {
        f->prev->next = f->next;
    } else {
        ASSERT(f == faceHead);
        faceHead = f->next;
    }
    ASSERT(faceHead == ((void *)0) || faceHead -> prev == ((void *)0));
    ASSERT(faceTail == ((void *)0) || faceTail -> next == ((void *)0));
    DISPOSE(f, sizeof *f);
}

void deleteAllFaces(mesh_t &m)
{
    while (m.faceHead) {
        face_t *f = m.faceHead;
        m.faceHead = f->next;
        DISPOSE(f, sizeof *f);
    }
    m.faceTail = m.iterNext = nullptr;
}

// A finished face lies wholly left of x (inclusive) once every corner does.
void deleteFinishedFacesUpTo(mesh_t &m, double x)
{
    face_t *next;
    for (face_t *f = m.faceHead; f; f = next) {
        next = f->next;
        if (f->type != 5) continue;
        const spider_t *corners[] = {f->sp1, f->sp2, f->sp3, f->sp4};
        bool left = true;
        for (const spider_t *sp : corners)
            if (sp && sp->act_x > x) left = false;
        if (left) deleteFace(m, f);
    }
}

face_t *firstReadyFace(mesh_t &m) { return readyFrom(m, m.faceHead); }

face_t *nextReadyFace(mesh_t &m) { return readyFrom(m, m.iterNext); }
