// The face list: every face is appended at the tail when it is made and
// unlinked when it is deleted. The iterator walks the list from the head
// and yields only the faces that are ready for refinement.
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/mesh.h"
#include "wendlok/strip.h"

int faceCount = 0;

namespace {

face_t *faceHead = nullptr;
face_t *faceTail = nullptr;
face_t *iterNext = nullptr;  // where the face iteration goes on

face_t *readyFrom(face_t *f)
{
    while (f && !faceReady(f)) f = f->next;
    iterNext = f ? f->next : nullptr;
    return f;
}

}  // namespace

face_t *newFace()
{
    face_t *face = NEW(face_t, 1);
    *face = face_t{};
    face->prev = faceTail;
    if (faceTail)
        faceTail->next = face;
    else
        faceHead = face;
    faceTail = face;
    faceCount++;
    return face;
}

void deleteFace(face_t *f)
{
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

void deleteAllFaces()
{
    while (faceHead) {
        face_t *f = faceHead;
        faceHead = f->next;
        DISPOSE(f, sizeof *f);
    }
    faceTail = iterNext = nullptr;
}

// A finished face lies wholly left of x (inclusive) once every corner does.
void deleteFinishedFacesUpTo(double x)
{
    face_t *next;
    for (face_t *f = faceHead; f; f = next) {
        next = f->next;
        if (f->type != 5) continue;
        const spider_t *corners[] = {f->sp1, f->sp2, f->sp3, f->sp4};
        bool left = true;
        for (const spider_t *sp : corners)
            if (sp && sp->act_x > x) left = false;
        if (left) deleteFace(f);
    }
}

face_t *firstReadyFace() { return readyFrom(faceHead); }

face_t *nextReadyFace() { return readyFrom(iterNext); }
