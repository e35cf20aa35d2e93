// The library's log: one system log line per call (syslog, ident "Corvane"), also handed to a hook
// that a test may install to read the lines back.
#ifndef DUPLICATOR_CORVANELOG_H
#define DUPLICATOR_CORVANELOG_H

extern "C" {

// Receives each log line (without a trailing newline) on the thread that wrote it; it must not log.
typedef void (*CVLogHook)(const char *line, void *context);

// Installs hook (NULL removes it); returns once no call of the previous hook is still running.
void CVSetLogHook(CVLogHook hook, void *context);

} // extern "C"

// Writes one log line, printf-style; a line longer than 1,023 bytes is cut.
void CVLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
