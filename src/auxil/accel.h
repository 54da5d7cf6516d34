// Series acceleration and combinatorics for the image series.
//
// accelerate sums the terms of a series (k = 1 starts a new sum), through
// the Levin u-transform when the parameter accelerate_levin is on.
#pragma once

double accelerate(double term, int k);
// Whether accelerate uses the Levin transform (the setting, read at the first use).
bool levinAcceleration();
double levin(double term, int k);
int binom(int n, int k);
int multinom(int n, const int *powers, int count);
double factln(int n);
double gammaln(double x);
