// Starting an outside program the safe way: directly, without a shell, with exactly one argument.
// The Sarnet program is waited for on the calling thread; the desktop's opener (xdg-open) is not,
// since it may stay until the program that it started is closed.
#ifndef DUPLICATOR_EXTERNALPROGRAM_H
#define DUPLICATOR_EXTERNALPROGRAM_H

#include <QString>

// Runs program with argument as its one argument and waits for it to end. A program name without
// a '/' is looked for on PATH. The exit status is ignored; a program that is missing or cannot be
// started is skipped without a report.
void RunProgramAndWait(const QString &program, const QString &argument);

// Starts xdg-open (looked for on PATH) with target, a folder, a web address or a page, as its one
// argument and returns at once. The calling thread's event loop collects its end, so no zombie is
// left; a start that fails, an exit status other than 0 or an end by a signal is written as one
// line to standard output.
void RunOpenCommand(const QString &target);

#endif
