// The few BLAS and LAPACK routines of the blocked solver (OpenBLAS, the
// single-threaded build: results do not depend on how many threads the
// program runs). Fortran calling convention: every argument by address,
// matrices by columns, and the hidden lengths of character arguments last.
#pragma once
#include <cstddef>

extern "C" {
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, size_t);
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int *m, const int *n,
            const double *alpha, const double *a, const int *lda, double *b, const int *ldb, size_t, size_t, size_t,
            size_t);
void dsyrk_(const char *uplo, const char *trans, const int *n, const int *k, const double *alpha, const double *a,
            const int *lda, const double *beta, double *c, const int *ldc, size_t, size_t);
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc, size_t, size_t);
void dtplqt_(const int *m, const int *n, const int *l, const int *mb, double *a, const int *lda, double *b,
             const int *ldb, double *t, const int *ldt, double *work, int *info);
void dtpmlqt_(const char *side, const char *trans, const int *m, const int *n, const int *k, const int *l,
              const int *mb, const double *v, const int *ldv, const double *t, const int *ldt, double *a,
              const int *lda, double *b, const int *ldb, double *work, int *info, size_t, size_t);
}
