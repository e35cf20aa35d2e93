// Starting an outside program (the Sarnet program, xdg-open) the safe way: directly, without a
// shell, with exactly one argument, waiting on the calling thread until it ends.
#ifndef DUPLICATOR_EXTERNALPROGRAM_H
#define DUPLICATOR_EXTERNALPROGRAM_H

#include <QString>

// Runs program with argument as its one argument and waits for it to end. A program name without
// a '/' is looked for on PATH. The exit status is ignored; a program that is missing or cannot be
// started is skipped without a report.
void RunProgramAndWait(const QString &program, const QString &argument);

#endif
