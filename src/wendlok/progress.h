// Progress of the sweep on a terminal.
//
// When the standard error stream is a terminal, the strip driver reports
// every strip it finishes and this module keeps one line there up to date
// (share of the cell width swept, strips done, time since the start),
// rewriting it in place with a carriage return at most ten times a second.
// progressEnd blanks the line again, so that nothing of it stays between
// the program's messages. Redirected, the module writes nothing.
#pragma once

// The sweep has finished the strip that ends at x.
void progressStrip(int x);

// The sweep is over: the line is blanked.
void progressEnd();
