#include "app/CommandLine.h"
#include "app/EntrySequence.h"
#include "platform/ReturnFreeMemory.h"

int main(int argc, char* argv[])
{
    // --help and --version answer before any lock, settings file or display is touched.
    if (const auto exitCode = HandleCommandLine(argc, argv))
        return *exitCode;
    KeepLargeBlocksApart();
    return RunEntrySequence(argc, argv, ProgramEntrySteps());
}
