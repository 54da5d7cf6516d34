// The report of the counters of the Green's function evaluations.
#include "green/stats.h"

// Prints the counters as they stand and resets nothing, so a repeated call gives the same report.
// Each %d relies on its field being an int.
void writeGreenStatistics(FILE *stream, const greenStatistics_t &s)
{
    fprintf(stream, "overall green statistics:\n");
    fprintf(stream, "\tpoint greens         : %d\n", s.pointGreens);
    fprintf(stream, "\tcollocation greens   : %d\n", s.collocationGreens);
    fprintf(stream, "\tgalerkin greens      : %d\n", s.galerkinGreens);
    // The table method adds a whole list's length here, 40 for a list of 40 images, without
    // counting a group.
    fprintf(stream, "\timages evaluated     : %d\n", s.imagesEvaluated);
    fprintf(stream, "\timagegroups evaluated: %d\n", s.imagegroupsEvaluated);
    fprintf(stream, "\tmp images            : %d\n", s.mpImages);
    fprintf(stream, "\tmp images traditional: %d\n", s.mpImagesTraditional);
}
