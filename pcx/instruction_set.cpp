/*
 * Answers with the processor's best set, asked anew on each call.
 */
#include "pcx/instruction_set.h"

InstructionSet ChosenInstructionSet() {
    return ProcessorInstructionSet();
}
