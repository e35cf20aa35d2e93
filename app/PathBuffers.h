// The sizes of the program's fixed path and job-name buffers, wide and 8-bit alike: every path is
// held in, converted into or cut to a buffer of kPathBufferChars, every job name to one of
// kNameBufferChars.
#ifndef DUPLICATOR_PATHBUFFERS_H
#define DUPLICATOR_PATHBUFFERS_H

// A path buffer: the longest path and its terminator, in wide characters or in bytes.
constexpr int kPathBufferChars = 512;
// The longest path: wide characters, or bytes of its 8-bit form.
constexpr int kPathChars = kPathBufferChars - 1;

// A job-name buffer: the longest job name and its terminator, in wide characters.
constexpr int kNameBufferChars = 128;
// The most characters of a job name.
constexpr int kNameChars = kNameBufferChars - 1;

#endif
