#include "app/EntrySequence.h"

int main(int argc, char* argv[])
{
    return RunEntrySequence(argc, argv, ProgramEntrySteps());
}
