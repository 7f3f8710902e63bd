/*
 * Rethrows the held exception to read its message; Fatal must not be null, which rethrow_exception
 * does not allow.
 */
#include "apps/dowser/SearchFailure.h"

#include <cstdio>

void ReportSearchFailure(std::exception_ptr Fatal) {
    try {
        std::rethrow_exception(Fatal);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "dowser: the search failed: %s\n", E.what());
    } catch (...) {
        std::fprintf(stderr, "dowser: the search failed\n");
    }
}
