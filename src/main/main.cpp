/*
 * Passes the command line to program_run and returns its result.
 */
#include "main/program.h"

int main(int argc, char** argv) {
    return kelvo::program_run(argc, argv);
}
