// Mesh refinement: faces that have come to lie left of the current strip
// are cut, longest side first, until they respect the element limits;
// optionally everything ends as triangles; then every element gets its
// centre spider.
#pragma once
#include "wendlok/mesh.h"

void refine();
void faceGeometry(face_t *face);
void pqInsert(face_t *face);
face_t *pqPop();
