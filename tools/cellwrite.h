// Writes the layout of one cell into a project through the database layer.
//
// The cell is replaced as a whole: an existing cell is emptied first (an
// old subres result goes with it), then its info stream gets the info3
// record (cell box and samples) and its cont_bln stream the contact edges
// as given, and each further text stream (name and text) its text; a new
// cell gets its line in the cell list at check-in. Every failure of the
// layer ends the command through its error hook.
#pragma once
#include "layouttext.h"

void writeCell(DM_PROJECT *project, const std::string &cell, const Box &box, int samples,
               const std::vector<GEO_CONT_BLN_REC> &edges,
               const std::vector<std::pair<std::string, std::string>> &textStreams = {});
