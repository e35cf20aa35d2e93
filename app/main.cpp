// duplicator: copies a video DVD into a folder or onto a blank disc. No command-line options: the
// program's own path gives the application directory.
#include "StartUp.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv);
}
