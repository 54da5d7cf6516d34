// Series acceleration and combinatorics for the image series.
//
// accelerate sums the terms of a series (k = 1 starts a new sum), through
// the Levin u-transform when asked to (the parameter accelerate_levin of
// the Green's functions). The caller keeps the partial sums of its series,
// so that several series can be summed at once, on several threads.
#pragma once

const int MAX_ACCELERATED_TERMS = 1000;  // partial sums kept for the transform

// The partial sums of one series: `plain` the running sum, partial[k] the
// sum of its first k terms (only those of the terms added so far are set).
struct seriesSums_t {
    double plain;
    double partial[MAX_ACCELERATED_TERMS + 1];
};

double accelerate(seriesSums_t &s, bool useLevin, double term, int k);
double levin(seriesSums_t &s, double term, int k);
int binom(int n, int k);
int multinom(int n, const int *powers, int count);
double factln(int n);
double gammaln(double x);
