// Every name that Corvane.h declares, listed by CorvaneExports.c, which is compiled as C.
#ifndef DUPLICATOR_TESTS_CORVANEEXPORTS_H
#define DUPLICATOR_TESTS_CORVANEEXPORTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where this program found the name (a function, or else a datum): taken so that the program links
// only when the library exports it.
typedef struct CorvaneExport {
    const char *name;
    void (*function)(void);
    const void *datum;
} CorvaneExport;

extern const CorvaneExport kCorvaneExports[];
extern const size_t kCorvaneExportCount;

#ifdef __cplusplus
} // extern "C"
#endif

#endif
